#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Wine environment that the Windows tests of one CTest run share: a fresh
# prefix under a temporary folder, its own Xvfb with a window manager on it
# (Openbox, which activates, minimises and restores windows as a desktop
# does), its own wineserver, and a pseudo-terminal behind each of the twenty
# ports of the port list, COM1 to COM20, each counting how often it is opened
# (pty_holder.py): COM1 is the port that the program opens as it starts, COM7
# the one that port_mapping_test.py reads the line settings of; and a helper
# that reads what the window manager has made of a window (x_window_states.py).
# For each
# further resolution asked for, a copy of the prefix whose display has that
# many dots per inch, with a wineserver of its own; and a copy without the
# replacements for Times New Roman and Arial (env-plain). Every process
# started here is recorded by its pid and start time (rig-processes.sh) and
# stopped by them.
#
# Each prefix keeps its desktop for the whole run, as a Windows session has
# its shell: Wine ends a desktop's process (explorer.exe) one second after
# the last program on that desktop has ended, and a program starting in that
# moment is left on a desktop that goes away under it (its CreateWindowEx
# fails, or its window is destroyed with the desktop's). So an idle console
# (cmd.exe reading a pipe that never ends) stays on each desktop; the desktop's
# process is started by the keeper's own program, so that it writes into the
# keeper's log and holds no test's output open.
#
# The copies share the files that Wine installed into the prefix and never
# writes (its programs, libraries and tables) by hard links; everything else,
# the registry first, is copied (a wineserver writes a registry file that has
# more than one link in place, which the copies must not share).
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
# A setup that fails says which step failed: the command, its exit status (or
# that it did not end in time, or that the process it needed ended under it)
# and how long it ran, the last lines of its log, and which of the setup's
# long-lived processes (Xvfb, the window manager, the pseudo-terminals'
# holder, the wineservers, the desktop keepers) have ended, with the last
# lines of their logs. No wait outlasts the process it waits for. A setup that
# did not finish (failed, or ended by CTest's time-out) leaves its logs for
# the cleanup, which keeps them in STATE_DIR/failed-setup-logs, prints where,
# and removes only the rest.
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
# shellcheck source=tests/win32/rig-processes.sh
source "$here/rig-processes.sh"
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
IMAGE_OPTIONS='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Image File Execution Options'
# The numbers of the ports that Wine maps from HKLM\Software\Wine\Ports, and
# the one after them, where it puts the first serial device of the machine.
LAST_MAPPED_PORT=255
MACHINE_PORT=256

# How long the setup waits for Xvfb's display, the window manager, the
# pseudo-terminals, a wineserver's socket and a desktop; and for each Wine
# command (a new prefix's wineboot is the longest: a minute on a machine
# whose every processor is busy). Each wait ends at once when the process
# it waits on has ended; these bound only a process that hangs, well inside
# CTest's time for the whole setup. KELVOR_WINE_STEP_SECONDS sets another
# bound for the Wine commands, to see what a hang would say.
READY_SECONDS=60
STEP_SECONDS=${KELVOR_WINE_STEP_SECONDS:-180}
# What Wine says in the setup's logs: its errors, not its notes on what it
# has not made yet.
SETUP_WINEDEBUG=fixme-all

# tail_of LOG: the last lines of LOG, under its name.
tail_of() {
    if [ -s "$1" ]; then
        echo "--- the last lines of ${1##*/}:"
        tail -n 30 "$1"
    else
        echo "--- ${1##*/}: empty or missing"
    fi
}

# setup_failed MESSAGE [LOG...]: says what failed, with the last lines of each
# LOG (those of the process that failed), then which of the setup's
# long-lived processes have ended, each with the last lines of its log; and
# ends the setup. The cleanup keeps the logs (setup-unfinished names them).
setup_failed() {
    trap - ERR
    local message=$1 record name log
    shift
    echo "wine-fixture: setup failed: $message"
    for log in "$@"; do tail_of "$log"; done
    for record in "$state"/*.pid; do
        [ -f "$record" ] || continue
        name=${record##*/}
        name=${name%.pid}
        if recorded_running "$record"; then
            echo "wine-fixture: $name (process $(recorded_pid "$record")) runs"
        else
            echo "wine-fixture: $name (process $(recorded_pid "$record")) has ended"
            [[ " $* " == *" ${root:-}/$name.log "* ]] || tail_of "${root:-}/$name.log"
        fi
    done
    exit 1
}

# start_process NAME COMMAND...: COMMAND in the background, recorded as NAME,
# its output in the log NAME.log.
start_process() {
    local name=$1
    shift
    "$@" >>"$root/$name.log" 2>&1 &
    record_process "$state/$name.pid" $!
}

# wait_until WHAT NAME CONDITION...: waits until CONDITION holds, for
# READY_SECONDS at most; fails at once when the process NAME ends first.
wait_until() {
    local what=$1 name=$2 i
    shift 2
    for ((i = 0; i < READY_SECONDS * 10; i++)); do
        if "$@"; then return 0; fi
        recorded_running "$state/$name.pid" ||
            setup_failed "$what: $name ended before it was ready" "$root/$name.log"
        sleep 0.1
    done
    setup_failed "$what: not ready within $READY_SECONDS s" "$root/$name.log"
}

# step WHAT SERVER COMMAND...: runs the Wine command COMMAND in the prefix
# whose wineserver is recorded as SERVER, with its output in that prefix's
# log of Wine commands; fails when it fails, when it has not ended after
# STEP_SECONDS, or at once when the wineserver ends under it.
step() {
    local what=$1 server=$2 log pid status=0 started=$SECONDS
    shift 2
    log=$root/wine${server#wineserver}.log
    echo "--- $what: $*" >>"$log"
    WINEDEBUG=$SETUP_WINEDEBUG "$@" >>"$log" 2>&1 &
    pid=$!
    while process_start_time "$pid" >/dev/null; do
        if ! recorded_running "$state/$server.pid"; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            setup_failed "$what: the wineserver ended while \`$*\` ran (after $((SECONDS - started)) s)" \
                "$log" "$root/$server.log"
        fi
        if ((SECONDS - started >= STEP_SECONDS)); then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            setup_failed "$what: \`$*\` did not end within $STEP_SECONDS s" "$log" "$root/$server.log"
        fi
        sleep 0.1
    done
    wait "$pid" || status=$?
    echo "--- $what: exit status $status after $((SECONDS - started)) s" >>"$log"
    [ "$status" -eq 0 ] ||
        setup_failed "$what: \`$*\` ended with exit status $status after $((SECONDS - started)) s" \
            "$log" "$root/$server.log"
}

start_wineserver() {  # start_wineserver NAME: for the current WINEPREFIX, taking connections
    local status=0
    start_process "$1" "$WINESERVER" -f -p
    wineserver_wait "$(recorded_pid "$state/$1.pid")" || status=$?
    case $status in
        0) ;;
        1) setup_failed "$1 of $WINEPREFIX ended before it took connections" "$root/$1.log" ;;
        *) setup_failed "$1 of $WINEPREFIX took no connections within 30 s (no $(wineserver_socket "$WINEPREFIX"))" \
               "$root/$1.log" ;;
    esac
}

forget_prefixes() {  # forget_prefixes ROOT: the socket folders of ROOT's prefixes
    local prefix
    for prefix in "$1"/prefix*; do
        if [ -d "$prefix" ]; then wineserver_forget "$prefix"; fi
    done
}

stop_wineserver() {  # stop_wineserver NAME: ends the prefix's processes and server
    timeout 30 "$WINESERVER" -k 2>/dev/null || true
    stop_recorded "$state/$1.pid"
}

# import_settings WHAT SERVER FILE: the registry file FILE (REGEDIT4) into the
# current prefix.
import_settings() {
    step "$1" "$2" "$WINE" regedit /S "Z:${3//\//\\}"
}

# check_ports NAME: every COM port of the current prefix leads, as its
# wineserver NAME sees it, to the pseudo-terminal it is meant for or to
# /dev/null; and Wine has mapped each port up to LAST_MAPPED_PORT, and none
# beyond MACHINE_PORT. Every link and device is read by a few commands in
# all, not a few for each of the 256 ports.
check_ports() {
    local server n entry link want place device
    local -A links=() seen=() meant=()
    server=$(recorded_pid "$state/$1.pid")
    while IFS=' ' read -r entry link; do
        n=${entry#com}
        if ! [[ "$n" =~ ^[1-9][0-9]*$ ]] || [ "$n" -gt "$MACHINE_PORT" ]; then
            setup_failed "Wine made a port $WINEPREFIX/dosdevices/$entry beyond those checked"
        fi
        links[$n]=$link
    done < <(find "$WINEPREFIX/dosdevices" -mindepth 1 -maxdepth 1 -name 'com*' -printf '%f %l\n')
    # The device behind each place, as the wineserver finds it and as it is meant.
    while IFS=' ' read -r device place; do
        seen[${place#"/proc/$server/root"}]=$device
    done < <(printf "/proc/$server/root%s\n" "${links[@]}" | sort -u | tr '\n' '\0' |
        xargs -0 stat -L -c '%t:%T %n' 2>/dev/null || true)
    while IFS=' ' read -r device place; do
        meant[$place]=$device
    done < <(stat -L -c '%t:%T %n' /dev/null "${pty_paths[@]}" 2>/dev/null || true)
    for ((n = 1; n <= MACHINE_PORT; n++)); do
        want=/dev/null
        ((n > LISTED_PORTS)) || want=${pty_paths[n - 1]}
        link=${links[$n]:-}
        if [ -z "$link" ]; then
            # A machine without serial devices leaves COM256 unmapped.
            ((n == MACHINE_PORT)) && continue
            setup_failed "Wine did not map COM$n"
        fi
        if ((n <= LAST_MAPPED_PORT)) && [ "$link" != "$want" ]; then
            setup_failed "Wine mapped COM$n to '$link', not to $want"
        fi
        if [ -z "${meant[$want]:-}" ]; then
            setup_failed "COM$n is meant to lead to $want, which is no device"
        fi
        if [ "${seen[$link]:-}" != "${meant[$want]}" ]; then
            setup_failed "COM$n leads to $link, which is device '${seen[$link]:-}' to the wineserver, not $want"
        fi
    done
}

# copy_prefix FROM TO: TO made as a copy of the prefix FROM whose installed
# programs, libraries and tables are hard links to FROM's, and whose every
# other file (the registry, the ini files, the links of dosdevices) is a
# copy of its own.
copy_prefix() {
    /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import os, shutil, sys
source, target = sys.argv[1], sys.argv[2]
shared = (".dll", ".exe", ".drv", ".sys", ".ocx", ".cpl", ".acm", ".ax", ".tlb", ".ds", ".nls",
          ".msstyles", ".com", ".vxd", ".tsp", ".mod", ".dll16", ".exe16", ".drv16", ".mod16")
for folder, subfolders, files in os.walk(source):
    into = os.path.join(target, os.path.relpath(folder, source))
    os.makedirs(into, exist_ok=True)
    shutil.copystat(folder, into)
    for name in files + [s for s in subfolders if os.path.islink(os.path.join(folder, s))]:
        path, copy = os.path.join(folder, name), os.path.join(into, name)
        if os.path.islink(path):
            os.symlink(os.readlink(path), copy)
        elif name.lower().endswith(shared):
            os.link(path, copy)
        else:
            shutil.copy2(path, copy)
PYTHON
}

# start_keeper NAME: the desktop keeper of the current prefix, recorded as
# NAME, with the prefix's desktop up and its process recorded as NAME-desktop.
# The keeper, cmd.exe, reads commands from a pipe that it holds open for
# writing too, so its input never ends; it starts a program that makes a
# window (rundll32.exe makes one before it calls anything), which starts the
# desktop's process and waits until it takes input, and then says so.
start_keeper() {
    local name=$1 in=$root/$1.in
    mkfifo "$in"
    (cd "$root" && WINEDEBUG=$SETUP_WINEDEBUG exec "$WINE" cmd.exe) <>"$in" >>"$root/$name.log" 2>&1 &
    record_process "$state/$name.pid" $!
    # One line: cmd.exe reads what the pipe holds at once and keeps only its
    # first line.
    printf 'start "" /wait rundll32.exe kernel32.dll,GetCurrentProcessId & echo %s\r\n' \
        "desktop of the keeper up" >"$in"
    wait_until "the desktop of $WINEPREFIX" "$name" grep -qs "desktop of the keeper up" "$root/$name.log"
}

# desktop_process: the process of the current prefix's desktop (its
# explorer.exe /desktop), by its environment.
desktop_process() {
    local cmdline pid
    for cmdline in $(grep -lsz '[\]explorer\.exe$' /proc/[0-9]*/cmdline || true); do
        pid=${cmdline#/proc/}
        pid=${pid%/cmdline}
        if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            echo "$pid"
            return 0
        fi
    done
    return 1
}

# check_desktop NAME: the desktop that the keeper NAME holds is still there a
# moment after the program that started it has ended (Wine would have closed
# it after a second without a program of its own on it).
check_desktop() {
    local pid
    pid=$(desktop_process) || setup_failed "no desktop process for $WINEPREFIX" "$root/$1.log"
    record_process "$state/$1-desktop.pid" "$pid"
}

# keep_desktops NAME...: a keeper for each prefix, its env file named by
# NAME (env or env-X), all started at once, and their desktops checked
# 1.5 s later, when Wine would have closed any that no keeper holds.
keep_desktops() {
    local env suffix jobs=()
    for env in "$@"; do
        suffix=${env#env}
        (
            # shellcheck source=/dev/null
            source "$state/$env"
            start_keeper "keeper$suffix"
        ) &
        jobs+=($!)
    done
    wait_all "the desktop keepers" "${jobs[@]}"
    sleep 1.5
    for env in "$@"; do
        suffix=${env#env}
        (
            # shellcheck source=/dev/null
            source "$state/$env"
            recorded_running "$state/keeper$suffix.pid" ||
                setup_failed "the desktop keeper of $WINEPREFIX ended" "$root/keeper$suffix.log"
            check_desktop "keeper$suffix"
        ) || exit 1
    done
}

# wait_all WHAT PID...: waits for the setup's background jobs PID; when one
# fails, the others are stopped and the setup fails (each job has said why).
wait_all() {
    local what=$1 status done_pid
    shift
    local -a pending=("$@")
    while [ ${#pending[@]} -gt 0 ]; do
        status=0
        wait -n -p done_pid "${pending[@]}" || status=$?
        if [ "$status" -ne 0 ]; then
            kill "${pending[@]}" 2>/dev/null || true
            wait "${pending[@]}" 2>/dev/null || true
            trap - ERR
            echo "wine-fixture: setup failed: $what (see above)"
            exit 1
        fi
        local -a left=()
        local pid
        for pid in "${pending[@]}"; do [ "$pid" = "$done_pid" ] || left+=("$pid"); done
        pending=("${left[@]}")
    done
}

# make_copy NAME REGISTRY: the copy prefix-NAME of the prefix, with its own
# wineserver, the settings of the registry file REGISTRY imported, its
# services started, and its ports checked. Runs in a subshell of its own.
make_copy() {
    local name=$1 settings=$2 started=$SECONDS
    local env=$state/env-$name prefix=$root/prefix-$name
    copy_prefix "$root/prefix" "$prefix"
    sed -e "s|^export WINEPREFIX=.*|export WINEPREFIX=$prefix|" \
        -e "s|^export KELVOR_WINE_DPI=.*|export KELVOR_WINE_DPI=${name/plain/96}|" "$state/env" >"$env"
    # shellcheck source=/dev/null
    source "$env"
    start_wineserver "wineserver-$name"
    import_settings "the copy's settings" "wineserver-$name" "$settings"
    # Read when the prefix's server starts: a session of its own.
    stop_wineserver "wineserver-$name"
    start_wineserver "wineserver-$name"
    step "the copy's services" "wineserver-$name" "$WINE" wineboot
    check_ports "wineserver-$name"
    echo "Wine prefix $WINEPREFIX ($name) made in $((SECONDS - started)) s"
}

cleanup() {
    stop_prefix_strays "$state/listing/prefix" wine-fixture
    forget_prefixes "$state/listing"
    rm -rf "$state/listing"  # the prefix in which CTest listed the tests
    local env name record
    # Every Wine process of each prefix, and the prefix's server; then the
    # keepers and desktops, should any still be there.
    for env in "$state"/env-* "$state/env"; do
        [ -f "$env" ] || continue
        # shellcheck source=/dev/null
        source "$env"
        if [ -d "${WINEPREFIX:-}" ]; then timeout 30 "$WINESERVER" -k 2>/dev/null || true; fi
        name=${env#"$state/env"}
        stop_recorded "$state/wineserver$name.pid"
        if [ -n "${WINEPREFIX:-}" ]; then stop_prefix_strays "$WINEPREFIX" wine-fixture; fi
        [ "$env" = "$state/env" ] || rm -f "$env"
    done
    for record in "$state"/keeper*.pid "$state"/wineserver*.pid; do
        [ -f "$record" ] && stop_recorded "$record"
    done
    # The pseudo-terminals only once no Wine process can open them any more.
    for name in ptys xstates wm xvfb; do stop_recorded "$state/$name.pid"; done
    keep_failed_setup_logs
    case "${KELVOR_WINE_ROOT:-}" in
        */kelvor-wine.*) forget_prefixes "$KELVOR_WINE_ROOT"; rm -rf "$KELVOR_WINE_ROOT" ;;
    esac
    rm -f "$state/env"
}

# keep_failed_setup_logs: the logs of a setup that did not finish, out of the
# folder that the cleanup removes.
keep_failed_setup_logs() {
    [ -f "$state/setup-unfinished" ] || return 0
    local failed kept=$state/failed-setup-logs log
    failed=$(cat "$state/setup-unfinished")
    rm -rf "$kept"
    mkdir -p "$kept"
    if [ -d "$failed" ]; then cp "$failed"/*.log "$kept"/ 2>/dev/null || true; fi
    echo "wine-fixture: the setup did not finish; its logs are kept in $kept"
    for log in "$kept"/*.log; do [ -f "$log" ] && tail_of "$log"; done
    rm -f "$state/setup-unfinished"
    case "$failed" in
        */kelvor-wine.*) forget_prefixes "$failed"; rm -rf "$failed" ;;
    esac
}

setup() {
    cleanup  # what an interrupted earlier run left behind
    mkdir -p "$state"
    root=$(mktemp -d "${TMPDIR:-/tmp}/kelvor-wine.XXXXXX")
    echo "$root" >"$state/setup-unfinished"
    trap 'setup_failed "line $LINENO: $BASH_COMMAND (exit status $?)" "$root"/*.log' ERR
    local started=$SECONDS
    mkdir -p "$root/prefix"

    # Xvfb picks a free display number itself and writes it when ready.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$root/display" >>"$root/xvfb.log" 2>&1 &
    record_process "$state/xvfb.pid" $!
    wait_until "Xvfb's display" xvfb test -s "$root/display"
    local display
    read -r display <"$root/display"

    # The window manager, with the tests' own configuration and nothing of
    # the user's; it runs the command given to --startup once it manages the
    # screen.
    mkdir -p "$root/xdg-config" "$root/xdg-cache"
    start_process wm env DISPLAY=":$display" XDG_CONFIG_HOME="$root/xdg-config" XDG_CACHE_HOME="$root/xdg-cache" \
        openbox --sm-disable --config-file "$here/openbox-rc.xml" --startup "touch $root/wm-ready"
    wait_until "the window manager" wm test -e "$root/wm-ready"
    # What the window manager has made of each window, for the tests that
    # must wait for it (x_window_states.py).
    mkdir "$root/x-states"
    start_process xstates env DISPLAY=":$display" /usr/bin/python3 "$here/x_window_states.py" "$root/x-states"
    wait_until "the window states' helper" xstates test -e "$root/x-states/ready"

    # The pseudo-terminals; their holder keeps both sides open for the run.
    mkdir "$root/ptys"
    start_process ptys /usr/bin/python3 "$here/pty_holder.py" "$root/ptys" "$LISTED_PORTS"
    wait_until "the pseudo-terminals" ptys test -e "$root/ptys/ready"
    local k path
    pty_paths=()
    for ((k = 1; k <= LISTED_PORTS; k++)); do
        path=''
        read -r path <"$root/ptys/pty-$k" || [ -n "$path" ] || setup_failed "no path in $root/ptys/pty-$k" "$root/ptys.log"
        pty_paths+=("$path")
    done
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
export DISPLAY=:$display
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=$arch
export KELVOR_WINE=$WINE
export KELVOR_WINE_DPI=96
export KELVOR_PTY_DIR=$root/ptys
export KELVOR_X_STATES_DIR=$root/x-states
export KELVOR_LISTED_PORTS=$LISTED_PORTS
export KELVOR_PTY_PATH=${pty_paths[pty_number - 1]}
export KELVOR_PTY_PORT=$PTY_PORT
export KELVOR_PTY_OPENS=$root/ptys/pty-$pty_number.opens
export KELVOR_START_PTY_PATH=${pty_paths[start_number - 1]}
export KELVOR_START_PTY_OPENS=$root/ptys/pty-$start_number.opens
export KELVOR_START_PORT=$START_PORT
ENV
    # shellcheck source=/dev/null
    source "$state/env"

    start_wineserver wineserver
    step "a new prefix" wineserver "$WINE" wineboot --init
    # Wine's own fonts (fonts-wine: Marlett, which draws the caption buttons,
    # Tahoma and the bitmap fonts) where Wine looks first, the prefix's Fonts
    # folder. Debian's Wine 8 looks for them in its data folder's ../fonts,
    # not in /usr/share/wine/fonts where fonts-wine puts them, and without
    # them it draws the caption buttons as the letters 0, 1 and r.
    if ! compgen -G "$WINE_FONTS/marlett.ttf" >/dev/null; then
        setup_failed "no $WINE_FONTS/marlett.ttf: install fonts-wine (scripts/lib/packages.sh)"
    fi
    ln -sf "$WINE_FONTS"/*.ttf "$WINE_FONTS"/*.fon "$WINEPREFIX/drive_c/windows/Fonts/"
    # Wine's windows are the window manager's to activate, minimise and
    # restore, as on a desktop; Wine draws their frames itself, as Windows
    # does, so each window's place and size are the program's own. Times New
    # Roman and Arial come from Liberation. And the ports.
    local n
    {
        printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="Y"\n"Decorated"="N"\n\n'
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n'
        printf '"Times New Roman"="Liberation Serif"\n"Arial"="Liberation Sans"\n\n'
        printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
        for ((n = 1; n <= LAST_MAPPED_PORT; n++)); do
            path=/dev/null
            ((n > LISTED_PORTS)) || path=${pty_paths[n - 1]}
            printf '"COM%s"="%s"\n' "$n" "$path"
        done
    } >"$root/settings.reg"
    import_settings "the prefix's settings" wineserver "$root/settings.reg"
    # The ports are mapped when the prefix's services start: end this session
    # and start the one the tests use.
    stop_wineserver wineserver
    start_wineserver wineserver
    step "the prefix's services" wineserver "$WINE" wineboot
    check_ports wineserver
    echo "Wine prefix $WINEPREFIX ($arch) on display $DISPLAY, COM1 to COM$LISTED_PORTS each to a" \
         "pseudo-terminal ($START_PORT -> $KELVOR_START_PTY_PATH), every other COM port -> /dev/null" \
         "(made in $((SECONDS - started)) s)"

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
    # And a copy at 96 dpi whose Times New Roman and Arial are whatever Wine
    # finds for them, as in a prefix of a user's own: no replacements. The
    # copies are made at once, each with its own wineserver.
    local dpi program copies=() jobs=()
    for dpi in "${dpis[@]}"; do
        {
            printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' "$dpi"
            for program in "${DPI_PROGRAMS[@]}"; do
                printf '\n[%s\\%s]\n"dpiAwareness"=dword:00000001\n' "$IMAGE_OPTIONS" "$program"
            done
        } >"$root/settings-$dpi.reg"
        make_copy "$dpi" "$root/settings-$dpi.reg" &
        jobs+=($!)
        copies+=("env-$dpi")
    done
    printf 'REGEDIT4\n\n[-HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n' >"$root/settings-plain.reg"
    make_copy plain "$root/settings-plain.reg" &
    jobs+=($!)
    copies+=(env-plain)
    wait_all "a copy of the prefix" "${jobs[@]}"

    keep_desktops env "${copies[@]}"
    trap - ERR
    rm -f "$state/setup-unfinished"
    echo "Wine prefixes and their desktops ready in $((SECONDS - started)) s"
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
