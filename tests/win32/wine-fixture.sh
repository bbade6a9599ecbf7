#!/usr/bin/env bash
# The Wine environment that the Windows tests of one CTest run share: a fresh
# prefix under a temporary folder, its own Xvfb with a window manager on it
# (Openbox, which activates, minimises and restores windows as a desktop
# does), its own wineserver, and two
# pseudo-terminals: one that the prefix maps to COM7, and one behind COM1, the
# port that the program opens as it starts. For each further resolution asked
# for, a copy of the prefix whose display has that many dots per inch, with a
# wineserver of its own. Every process started here is recorded by its pid and
# stopped by it.
#
#   wine-fixture.sh setup STATE_DIR win64|win32 [DPI...]
#       make it all; STATE_DIR/env describes the prefix at 96 dpi, and
#       STATE_DIR/env-DPI each copy. win64 is wine64 in a 64-bit prefix, win32
#       the 32-bit Wine in a 32-bit prefix.
#   wine-fixture.sh cleanup STATE_DIR
#       stop everything and remove the folder
set -euo pipefail

action=$1
state=$2
arch=${3:-win64}
dpis=("${@:4}")
here=$(cd "$(dirname "$0")" && pwd)
case "$arch" in
    win64) WINE=/usr/lib/wine/wine64 ;;
    win32) WINE=/usr/lib/wine/wine ;;
    *) echo "unknown Wine architecture '$arch'" >&2; exit 2 ;;
esac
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

start_wineserver() {  # start_wineserver NAME: for the current WINEPREFIX
    "$WINESERVER" -f -p >>"$root/$1.log" 2>&1 &
    echo $! >"$state/$1.pid"
}

stop_wineserver() {  # stop_wineserver NAME: ends the prefix's processes and server
    "$WINESERVER" -k 2>/dev/null || true
    if [ -f "$state/$1.pid" ]; then
        stop_pid "$(cat "$state/$1.pid")"
        rm -f "$state/$1.pid"
    fi
}

cleanup() {
    [ -f "$state/env" ] || return 0
    local env name
    # Every Wine process of each prefix, and the prefix's server.
    for env in "$state"/env-* "$state/env"; do
        [ -f "$env" ] || continue
        # shellcheck source=/dev/null
        source "$env"
        if [ -d "${WINEPREFIX:-}" ]; then "$WINESERVER" -k 2>/dev/null || true; fi
        name=wineserver${env#"$state/env"}
        if [ -f "$state/$name.pid" ]; then
            stop_pid "$(cat "$state/$name.pid")"
            rm -f "$state/$name.pid"
        fi
        [ "$env" = "$state/env" ] || rm -f "$env"
    done
    for name in pty start-pty wm xvfb; do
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

    # The window manager, with the tests' own configuration and nothing of
    # the user's; it runs the command given to --startup once it manages the
    # screen.
    mkdir -p "$root/xdg-config" "$root/xdg-cache"
    DISPLAY=:$(cat "$root/display") XDG_CONFIG_HOME=$root/xdg-config XDG_CACHE_HOME=$root/xdg-cache \
        openbox --sm-disable --config-file "$here/openbox-rc.xml" --startup "touch $root/wm-ready" \
        >"$root/wm.log" 2>&1 &
    echo $! >"$state/wm.pid"
    for i in $(seq 100); do
        [ -e "$root/wm-ready" ] && break
        sleep 0.1
    done
    [ -e "$root/wm-ready" ] || { echo "the window manager did not start"; cat "$root/wm.log"; exit 1; }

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
export WINEARCH=$arch
export KELVOR_WINE=$WINE
export KELVOR_WINE_DPI=96
export KELVOR_PTY_PATH=$(cat "$root/pty-path")
export KELVOR_PTY_PORT=$PTY_PORT
export KELVOR_PTY_OPENS=$root/pty-path.opens
export KELVOR_START_PTY_PATH=$(cat "$root/start-pty-path")
export KELVOR_START_PTY_OPENS=$root/start-pty-path.opens
export KELVOR_START_PORT=$START_PORT
ENV
    # shellcheck source=/dev/null
    source "$state/env"

    start_wineserver wineserver
    "$WINE" wineboot --init >>"$root/wineboot.log" 2>&1
    # Wine's windows are the window manager's to activate, minimise and
    # restore, as on a desktop; Wine draws their frames itself, as Windows
    # does, so each window's place and size are the program's own. Times New
    # Roman and Arial come from Liberation.
    local reg=("$WINE" reg add)
    "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Managed /d Y /f >/dev/null
    "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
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
    stop_wineserver wineserver
    start_wineserver wineserver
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
    echo "Wine prefix $WINEPREFIX ($arch) on display $DISPLAY, $PTY_PORT -> $KELVOR_PTY_PATH," \
         "$START_PORT -> $KELVOR_START_PTY_PATH"

    # The copies at other resolutions. The resolution is read when the
    # prefix's server starts.
    local dpi
    for dpi in "${dpis[@]}"; do
        cp -a "$root/prefix" "$root/prefix-$dpi"
        sed -e "s|^export WINEPREFIX=.*|export WINEPREFIX=$root/prefix-$dpi|" \
            -e "s|^export KELVOR_WINE_DPI=.*|export KELVOR_WINE_DPI=$dpi|" "$state/env" >"$state/env-$dpi"
        (
            # shellcheck source=/dev/null
            source "$state/env-$dpi"
            start_wineserver "wineserver-$dpi"
            "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
            stop_wineserver "wineserver-$dpi"
            start_wineserver "wineserver-$dpi"
            "$WINE" wineboot >>"$root/wineboot-$dpi.log" 2>&1
            echo "Wine prefix $WINEPREFIX at $dpi dpi"
        )
    done
}

case "$action" in
    setup) setup ;;
    cleanup) cleanup ;;
    *) echo "usage: $0 setup|cleanup STATE_DIR" >&2; exit 2 ;;
esac
