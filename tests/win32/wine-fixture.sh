#!/usr/bin/env bash
# The Wine environment that the Windows tests of one CTest run share: a fresh
# prefix under a temporary folder, its own Xvfb and wineserver, and two
# pseudo-terminals: one that the prefix maps to COM7, and one behind COM1, the
# port that the program opens as it starts. Every process started here is
# recorded by its pid and stopped by it.
#
#   wine-fixture.sh setup STATE_DIR     make it all; STATE_DIR/env describes it
#   wine-fixture.sh cleanup STATE_DIR   stop everything and remove the folder
set -euo pipefail

action=$1
state=$2
here=$(cd "$(dirname "$0")" && pwd)
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

# The COM port that leads to the tests' pseudo-terminal, and the one that
# start-up opens, behind a pseudo-terminal of its own; every other port of the
# list leads to a path that does not exist, so nothing depends on the
# machine's own serial ports.
PTY_PORT=COM7
START_PORT=COM1

stop_pid() {  # stop_pid PID: TERM, then KILL if it is still there after 5 s.
    local pid=$1 i
    kill -0 "$pid" 2>/dev/null || return 0
    kill "$pid" 2>/dev/null || true
    for i in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
}

start_wineserver() {
    "$WINESERVER" -f -p >>"$root/wineserver.log" 2>&1 &
    echo $! >"$state/wineserver.pid"
}

cleanup() {
    [ -f "$state/env" ] || return 0
    # shellcheck source=/dev/null
    source "$state/env"
    # Ends every Wine process of this prefix, and the prefix's server.
    if [ -d "${WINEPREFIX:-}" ]; then
        "$WINESERVER" -k 2>/dev/null || true
    fi
    local name
    for name in wineserver pty start-pty xvfb; do
        if [ -f "$state/$name.pid" ]; then
            stop_pid "$(cat "$state/$name.pid")"
            rm -f "$state/$name.pid"
        fi
    done
    case "${KELVOR_WINE_ROOT:-}" in
        */kelvor-wine.*) rm -rf "$KELVOR_WINE_ROOT" ;;
    esac
    rm -f "$state/env"
}

setup() {
    cleanup  # what an interrupted earlier run left behind
    mkdir -p "$state"
    root=$(mktemp -d "${TMPDIR:-/tmp}/kelvor-wine.XXXXXX")
    mkdir -p "$root/prefix"

    # Xvfb picks a free display number itself and writes it when ready.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$root/display" >"$root/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    local i
    for i in $(seq 100); do
        [ -s "$root/display" ] && break
        sleep 0.1
    done
    [ -s "$root/display" ] || { echo "Xvfb did not start"; cat "$root/xvfb.log"; exit 1; }

    # The pseudo-terminals; their holders keep both sides open for the run.
    local name
    for name in pty start-pty; do
        /usr/bin/python3 "$here/pty_holder.py" "$root/$name-path" >"$root/$name.log" 2>&1 &
        echo $! >"$state/$name.pid"
    done
    for name in pty start-pty; do
        for i in $(seq 100); do
            [ -s "$root/$name-path" ] && break
            sleep 0.1
        done
        [ -s "$root/$name-path" ] || { echo "no pseudo-terminal"; cat "$root/$name.log"; exit 1; }
    done

    cat >"$state/env" <<ENV
export KELVOR_WINE_ROOT=$root
export WINEPREFIX=$root/prefix
export DISPLAY=:$(cat "$root/display")
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export KELVOR_PTY_PATH=$(cat "$root/pty-path")
export KELVOR_PTY_PORT=$PTY_PORT
export KELVOR_START_PTY_PATH=$(cat "$root/start-pty-path")
export KELVOR_START_PORT=$START_PORT
ENV
    # shellcheck source=/dev/null
    source "$state/env"

    start_wineserver
    "$WINE" wineboot --init >>"$root/wineboot.log" 2>&1
    # No window manager runs: unmanaged windows close at once instead of
    # waiting for one. Times New Roman and Arial come from Liberation.
    local reg=("$WINE" reg add)
    "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
    "${reg[@]}" 'HKCU\Software\Wine\Fonts\Replacements' /v 'Times New Roman' /d 'Liberation Serif' /f >/dev/null
    "${reg[@]}" 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f >/dev/null
    local n
    for n in $(seq 20); do
        if [ "COM$n" = "$PTY_PORT" ]; then
            "${reg[@]}" 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$KELVOR_PTY_PATH" /f >/dev/null
        elif [ "COM$n" = "$START_PORT" ]; then
            "${reg[@]}" 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$KELVOR_START_PTY_PATH" /f >/dev/null
        else
            "${reg[@]}" 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$root/no-such-device-com$n" /f >/dev/null
        fi
    done
    # The ports are mapped when the prefix's services start: end this session
    # and start the one the tests use.
    "$WINESERVER" -k 2>/dev/null || true
    stop_pid "$(cat "$state/wineserver.pid")"
    start_wineserver
    "$WINE" wineboot >>"$root/wineboot.log" 2>&1
    local link port path
    for port in "$PTY_PORT=$KELVOR_PTY_PATH" "$START_PORT=$KELVOR_START_PTY_PATH"; do
        path=${port#*=}
        port=${port%%=*}
        link=$(readlink "$WINEPREFIX/dosdevices/${port,,}" || true)
        if [ "$link" != "$path" ]; then
            echo "Wine did not map $port to $path (found '$link')"
            exit 1
        fi
    done
    echo "Wine prefix $WINEPREFIX on display $DISPLAY, $PTY_PORT -> $KELVOR_PTY_PATH," \
         "$START_PORT -> $KELVOR_START_PTY_PATH"
}

case "$action" in
    setup) setup ;;
    cleanup) cleanup ;;
    *) echo "usage: $0 setup|cleanup STATE_DIR" >&2; exit 2 ;;
esac
