#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Wine environment that the Windows tests of one CTest run share: a fresh
# prefix under a temporary folder, its own Xvfb with a window manager on it
# (Openbox, which activates, minimises and restores windows as a desktop
# does), its own wineserver, and a pseudo-terminal behind each of the twenty
# ports of the port list, COM1 to COM20, each counting how often it is opened
# (pty_holder.py): COM1 is the port that the program opens as it starts, COM7
# the one that port_mapping_test.py reads the line settings of. For each
# further resolution asked for, a copy of the prefix whose display has that
# many dots per inch, with a wineserver of its own; and a copy without the
# replacements for Times New Roman and Arial (env-plain). Every process
# started here is recorded by its pid and stopped by it.
#
# No port of the machine is ever opened: every other COMn that Wine takes from
# its registry (COM21 to COM255) leads to /dev/null, so that naming one fails
# as a port that is no terminal does; and everything here runs with serial
# ports of its own (tests/support/own-ports), so that COM256, where Wine puts
# the first serial device it finds on the machine itself, is /dev/null too for
# the wineservers, which open the devices. The setup reads every mapping back
# as each wineserver sees it and fails on any other.
#
#   wine-fixture.sh setup STATE_DIR win64|win32 [DPI...]
#       make it all; STATE_DIR/env describes the prefix at 96 dpi,
#       STATE_DIR/env-DPI each copy, STATE_DIR/env-plain the one without
#       font replacements. win64 is wine64 in a 64-bit prefix, win32
#       the 32-bit Wine in a 32-bit prefix.
#   wine-fixture.sh cleanup STATE_DIR
#       stop everything and remove the folder
#
# A setup that fails says which step failed and prints the last lines of
# every log it wrote; one that did not finish (failed, or ended by CTest's
# time-out) leaves its logs for the cleanup, which keeps them in
# STATE_DIR/failed-setup-logs, prints where, and removes only the rest.
set -eEuo pipefail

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
# shellcheck source=tests/win32/wine-server.sh
source "$here/wine-server.sh"
WINE_FONTS=/usr/share/wine/fonts

# The ports of the port list, each behind a pseudo-terminal of its own; the
# one whose line settings port_mapping_test.py reads, and the one that
# start-up opens.
LISTED_PORTS=20
PTY_PORT=COM7
START_PORT=COM1
# The programs that run in the copies of the prefix at other resolutions:
# the program itself, the end-to-end driver, which measures its window, and
# the font and paint tests, which build the window in their own process.
DPI_PROGRAMS=(kelvor-panel.exe panel_end_to_end_tests.exe kelvor_win32_window_fonts_tests.exe
              kelvor_win32_window_paint_tests.exe)
IMAGE_OPTIONS='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Image File Execution Options'
# The numbers of the ports that Wine maps from HKLM\Software\Wine\Ports, and
# the one after them, where it puts the first serial device of the machine.
LAST_MAPPED_PORT=255
MACHINE_PORT=256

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

start_wineserver() {  # start_wineserver NAME: for the current WINEPREFIX, taking connections
    "$WINESERVER" -f -p >>"$root/$1.log" 2>&1 &
    echo $! >"$state/$1.pid"
    wineserver_wait "$!" "$root/$1.log"
}

forget_prefixes() {  # forget_prefixes ROOT: the socket folders of ROOT's prefixes
    local prefix
    for prefix in "$1"/prefix*; do
        if [ -d "$prefix" ]; then wineserver_forget "$prefix"; fi
    done
}

stop_wineserver() {  # stop_wineserver NAME: ends the prefix's processes and server
    "$WINESERVER" -k 2>/dev/null || true
    if [ -f "$state/$1.pid" ]; then
        stop_pid "$(cat "$state/$1.pid")"
        rm -f "$state/$1.pid"
    fi
}

# check_ports NAME: every COM port of the current prefix leads, as its
# wineserver NAME sees it, to the pseudo-terminal it is meant for or to
# /dev/null; and Wine has mapped each port up to LAST_MAPPED_PORT, and none
# beyond MACHINE_PORT.
check_ports() {
    local server n link want seen entry
    server=$(cat "$state/$1.pid")
    for n in $(seq "$MACHINE_PORT"); do
        link=$(readlink "$WINEPREFIX/dosdevices/com$n" || true)
        want=/dev/null
        [ "$n" -gt "$LISTED_PORTS" ] || want=$(cat "$KELVOR_PTY_DIR/pty-$n")
        if [ -z "$link" ]; then
            # A machine without serial devices leaves COM256 unmapped.
            [ "$n" -eq "$MACHINE_PORT" ] && continue
            echo "Wine did not map COM$n"
            exit 1
        fi
        if [ "$n" -le "$LAST_MAPPED_PORT" ] && [ "$link" != "$want" ]; then
            echo "Wine mapped COM$n to '$link', not to $want"
            exit 1
        fi
        # The device as the wineserver, which opens it, finds it.
        seen=$(stat -L -c %t:%T "/proc/$server/root$link" 2>/dev/null || true)
        if [ "$seen" != "$(stat -L -c %t:%T "$want")" ]; then
            echo "COM$n leads to $link, which is device '$seen' to the wineserver, not $want"
            exit 1
        fi
    done
    for entry in "$WINEPREFIX"/dosdevices/com*; do
        n=${entry##*/com}
        if ! [[ "$n" =~ ^[0-9]+$ ]] || [ "$n" -lt 1 ] || [ "$n" -gt "$MACHINE_PORT" ]; then
            echo "Wine made a port $entry beyond those checked"
            exit 1
        fi
    done
}

# print_log_tails DIR: the last lines of every log in DIR.
print_log_tails() {
    local log
    for log in "$1"/*.log; do
        [ -f "$log" ] || continue
        echo "--- the last lines of ${log##*/}:"
        tail -n 30 "$log"
    done
}

# setup_failed MESSAGE: says so with the logs' tails, and ends the setup; the
# cleanup keeps the logs (setup-unfinished names them).
setup_failed() {
    trap - ERR
    echo "wine-fixture: setup failed: $1"
    if [ -n "${root:-}" ]; then print_log_tails "$root"; fi
    exit 1
}

# keep_failed_setup_logs: the logs of a setup that did not finish, out of the
# folder that the cleanup removes.
keep_failed_setup_logs() {
    [ -f "$state/setup-unfinished" ] || return 0
    local failed kept=$state/failed-setup-logs
    failed=$(cat "$state/setup-unfinished")
    rm -rf "$kept"
    mkdir -p "$kept"
    if [ -d "$failed" ]; then cp "$failed"/*.log "$kept"/ 2>/dev/null || true; fi
    echo "wine-fixture: the setup did not finish; its logs are kept in $kept"
    print_log_tails "$kept"
    rm -f "$state/setup-unfinished"
    case "$failed" in
        */kelvor-wine.*) forget_prefixes "$failed"; rm -rf "$failed" ;;
    esac
}

cleanup() {
    forget_prefixes "$state/listing"
    rm -rf "$state/listing"  # the prefix in which CTest listed the tests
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
    for name in ptys wm xvfb; do
        if [ -f "$state/$name.pid" ]; then
            stop_pid "$(cat "$state/$name.pid")"
            rm -f "$state/$name.pid"
        fi
    done
    keep_failed_setup_logs
    case "${KELVOR_WINE_ROOT:-}" in
        */kelvor-wine.*) forget_prefixes "$KELVOR_WINE_ROOT"; rm -rf "$KELVOR_WINE_ROOT" ;;
    esac
    rm -f "$state/env"
}

setup() {
    cleanup  # what an interrupted earlier run left behind
    mkdir -p "$state"
    root=$(mktemp -d "${TMPDIR:-/tmp}/kelvor-wine.XXXXXX")
    echo "$root" >"$state/setup-unfinished"
    trap 'setup_failed "line $LINENO: $BASH_COMMAND (exit status $?)"' ERR
    mkdir -p "$root/prefix"

    # Xvfb picks a free display number itself and writes it when ready.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$root/display" >"$root/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    local i
    for i in $(seq 100); do
        [ -s "$root/display" ] && break
        sleep 0.1
    done
    [ -s "$root/display" ] || setup_failed "Xvfb did not start"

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
    [ -e "$root/wm-ready" ] || setup_failed "the window manager did not start"

    # The pseudo-terminals; their holder keeps both sides open for the run.
    mkdir "$root/ptys"
    /usr/bin/python3 "$here/pty_holder.py" "$root/ptys" "$LISTED_PORTS" >"$root/ptys.log" 2>&1 &
    echo $! >"$state/ptys.pid"
    for i in $(seq 100); do
        [ -e "$root/ptys/ready" ] && break
        sleep 0.1
    done
    [ -e "$root/ptys/ready" ] || setup_failed "no pseudo-terminals"
    local pty_number=${PTY_PORT#COM} start_number=${START_PORT#COM}

    # Wine hands the X server the window's caption in the character set of
    # the Unix locale: in the C locale of a fresh machine (LANG unset) that is
    # question marks, and no window manager or test finds the caption. So the
    # Windows programs run in a UTF-8 locale there.
    local unix_locale=''
    [ "$(locale charmap 2>/dev/null)" = UTF-8 ] || unix_locale='export LC_ALL=C.UTF-8'

    cat >"$state/env" <<ENV
$unix_locale
export KELVOR_WINE_ROOT=$root
export WINEPREFIX=$root/prefix
export DISPLAY=:$(cat "$root/display")
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=$arch
export KELVOR_WINE=$WINE
export KELVOR_WINE_DPI=96
export KELVOR_PTY_DIR=$root/ptys
export KELVOR_LISTED_PORTS=$LISTED_PORTS
export KELVOR_PTY_PATH=$(cat "$root/ptys/pty-$pty_number")
export KELVOR_PTY_PORT=$PTY_PORT
export KELVOR_PTY_OPENS=$root/ptys/pty-$pty_number.opens
export KELVOR_START_PTY_PATH=$(cat "$root/ptys/pty-$start_number")
export KELVOR_START_PTY_OPENS=$root/ptys/pty-$start_number.opens
export KELVOR_START_PORT=$START_PORT
ENV
    # shellcheck source=/dev/null
    source "$state/env"

    start_wineserver wineserver
    "$WINE" wineboot --init >>"$root/wineboot.log" 2>&1
    # Wine's own fonts (fonts-wine: Marlett, which draws the caption buttons,
    # Tahoma and the bitmap fonts) where Wine looks first, the prefix's Fonts
    # folder. Debian's Wine 8 looks for them in its data folder's ../fonts,
    # not in /usr/share/wine/fonts where fonts-wine puts them, and without
    # them it draws the caption buttons as the letters 0, 1 and r.
    if ! compgen -G "$WINE_FONTS/marlett.ttf" >/dev/null; then
        echo "no $WINE_FONTS/marlett.ttf: install fonts-wine (scripts/lib/packages.sh)"
        exit 1
    fi
    ln -sf "$WINE_FONTS"/*.ttf "$WINE_FONTS"/*.fon "$WINEPREFIX/drive_c/windows/Fonts/"
    # Wine's windows are the window manager's to activate, minimise and
    # restore, as on a desktop; Wine draws their frames itself, as Windows
    # does, so each window's place and size are the program's own. Times New
    # Roman and Arial come from Liberation.
    local reg=("$WINE" reg add)
    "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Managed /d Y /f >/dev/null
    "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
    "${reg[@]}" 'HKCU\Software\Wine\Fonts\Replacements' /v 'Times New Roman' /d 'Liberation Serif' /f >/dev/null
    "${reg[@]}" 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f >/dev/null
    local n path
    {
        printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
        for n in $(seq "$LAST_MAPPED_PORT"); do
            path=/dev/null
            [ "$n" -gt "$LISTED_PORTS" ] || path=$(cat "$KELVOR_PTY_DIR/pty-$n")
            printf '"COM%s"="%s"\n' "$n" "$path"
        done
    } >"$root/ports.reg"
    "$WINE" regedit /S "Z:${root//\//\\}\\ports.reg"
    # The ports are mapped when the prefix's services start: end this session
    # and start the one the tests use.
    stop_wineserver wineserver
    start_wineserver wineserver
    "$WINE" wineboot >>"$root/wineboot.log" 2>&1
    check_ports wineserver
    echo "Wine prefix $WINEPREFIX ($arch) on display $DISPLAY, COM1 to COM$LISTED_PORTS each to a" \
         "pseudo-terminal ($START_PORT -> $KELVOR_START_PTY_PATH), every other COM port -> /dev/null"

    # The copies at other resolutions, as a Windows 7 with XP-style scaling
    # shows them: a program that declares no DPI awareness, as this one,
    # sees the display's resolution and draws at it, unscaled. Wine up to
    # version 8 does the same; Wine 10, like Windows 8.1 and later, hands such
    # a program 96 dpi and scales its windows itself. Wine reads no
    # compatibility flags of a program (AppCompatFlags\Layers, HIGHDPIAWARE),
    # but it takes a program's awareness from its Image File Execution
    # Options (dpiAwareness, by the program's file name; 1 is system aware):
    # there the programs that run in the copies are aware of the system's
    # resolution, so that every Wine shows them as Windows 7 does. The
    # resolution is read when the prefix's server starts.
    local dpi program
    for dpi in "${dpis[@]}"; do
        cp -a "$root/prefix" "$root/prefix-$dpi"
        sed -e "s|^export WINEPREFIX=.*|export WINEPREFIX=$root/prefix-$dpi|" \
            -e "s|^export KELVOR_WINE_DPI=.*|export KELVOR_WINE_DPI=$dpi|" "$state/env" >"$state/env-$dpi"
        (
            # shellcheck source=/dev/null
            source "$state/env-$dpi"
            start_wineserver "wineserver-$dpi"
            "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
            for program in "${DPI_PROGRAMS[@]}"; do
                "$WINE" reg add "$IMAGE_OPTIONS\\$program" /v dpiAwareness /t REG_DWORD /d 1 /f >/dev/null
            done
            stop_wineserver "wineserver-$dpi"
            start_wineserver "wineserver-$dpi"
            "$WINE" wineboot >>"$root/wineboot-$dpi.log" 2>&1
            check_ports "wineserver-$dpi"
            echo "Wine prefix $WINEPREFIX at $dpi dpi"
        )
    done

    # A copy at 96 dpi whose Times New Roman and Arial are whatever Wine finds
    # for them, as in a prefix of a user's own: no replacements.
    cp -a "$root/prefix" "$root/prefix-plain"
    sed -e "s|^export WINEPREFIX=.*|export WINEPREFIX=$root/prefix-plain|" "$state/env" >"$state/env-plain"
    (
        # shellcheck source=/dev/null
        source "$state/env-plain"
        start_wineserver wineserver-plain
        "$WINE" reg delete 'HKCU\Software\Wine\Fonts\Replacements' /f >/dev/null
        stop_wineserver wineserver-plain
        start_wineserver wineserver-plain
        "$WINE" wineboot >>"$root/wineboot-plain.log" 2>&1
        check_ports wineserver-plain
        echo "Wine prefix $WINEPREFIX without font replacements"
    )
    trap - ERR
    rm -f "$state/setup-unfinished"
}

case "$action" in
    setup)
        # Everything the setup starts runs with serial ports of its own.
        if [ -z "${KELVOR_FIXTURE_OWN_PORTS:-}" ]; then
            KELVOR_FIXTURE_OWN_PORTS=1 exec "$here/../support/own-ports" -- bash "$0" "$@"
        fi
        setup
        ;;
    cleanup) cleanup ;;
    *) echo "usage: $0 setup|cleanup STATE_DIR" >&2; exit 2 ;;
esac
