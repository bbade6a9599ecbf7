#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program under Wine in the test run's Wine prefix (wine64 or
# the 32-bit Wine, as the fixture was made); CTest uses it as the
# cross-compiling emulator of both Windows builds. Wine runs with serial ports
# of its own (tests/support/own-ports): every serial device node of the
# machine is /dev/null to it.
#
#   wine-run.sh [--listing STATE_DIR win64|win32] PROGRAM [ARG...]
#
#   KELVOR_WINE_DPI=N       in the fixture's copy of the prefix at N dpi
#   KELVOR_WINE_COPY=plain  in its copy without font replacements (96 dpi)
#   KELVOR_WINE_NO_DISPLAY=1  with no X display, so no window can be created
#
# A program runs only while the fixture that made the prefix runs: its Xvfb
# and window manager, its helpers, the prefix's wineserver and the desktop
# with its keeper, each found by its recorded pid and start time. What a fixture of an
# earlier run left (a run that was killed) names a display, terminals and
# processes that may belong to others by now; no program is started there.
#
# With --listing, a run that only lists a GoogleTest program's tests
# (--gtest_list_tests) goes to a prefix made for listing, STATE_DIR/listing,
# with a wineserver of its own that is stopped again by its pid; CTest lists
# the tests before it runs any, so before the fixture of its run has made its
# prefix (the fixture's setup removes the listing prefix). Each step of a
# listing has a deadline within CTest's time for it, and one that fails says
# which step, with its exit status and the last lines of its log. The
# listing's output goes through a file, so that no process that the program
# leaves behind can hold CTest's pipe open.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
own_ports=$here/../support/own-ports
WINESERVER=/usr/lib/wine/wineserver
# shellcheck source=tests/win32/wine-server.sh
source "$here/wine-server.sh"
# shellcheck source=tests/win32/rig-processes.sh
source "$here/rig-processes.sh"

listing_state='' listing_arch=''
if [ "${1:-}" = --listing ]; then
    listing_state=$2
    listing_arch=$3
    shift 3
fi
state=${KELVOR_WINE_STATE:-$listing_state}

# The deadlines of a listing's steps, which together stay within CTest's
# DISCOVERY_TIMEOUT (tests/win32/CMakeLists.txt): the lock (another listing
# of the same build tree), the new prefix (wineboot takes a minute on a
# machine whose every processor is busy), the program's listing, the
# teardown.
LOCK_SECONDS=60
PREFIX_SECONDS=300
LISTING_SECONDS=120
TEARDOWN_SECONDS=30

listing_failed() {  # listing_failed MESSAGE [LOG...]
    local log
    echo "wine-run.sh: listing under Wine failed: $1" >&2
    shift
    for log in "$@"; do
        [ -s "$log" ] || continue
        echo "--- the last lines of $log:" >&2
        tail -n 30 "$log" >&2
    done
}

# bounded SECONDS LOG COMMAND...: COMMAND with its output in LOG, stopped
# after SECONDS; status 124 when it did not end in time, else its own.
bounded() {
    local seconds=$1 log=$2
    shift 2
    timeout -k 5 "$seconds" "$@" >>"$log" 2>&1 9>&-
}

list_tests() {  # list_tests PROGRAM ARG...: in the listing prefix
    local root=$listing_state/listing wine code=0
    case "$listing_arch" in
        win64) wine=/usr/lib/wine/wine64 ;;
        win32) wine=/usr/lib/wine/wine ;;
        *) echo "wine-run.sh: unknown Wine architecture '$listing_arch'" >&2; exit 2 ;;
    esac
    mkdir -p "$root/prefix"  # the wineserver starts in it
    # One listing at a time makes or uses the prefix. No process started
    # here inherits the lock.
    exec 9>"$root/lock"
    if ! flock -w "$LOCK_SECONDS" 9; then
        listing_failed "another listing held $root/lock for $LOCK_SECONDS s"
        return 1
    fi
    export WINEPREFIX=$root/prefix WINEARCH=$listing_arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY
    rm -f "$root/listing.out" "$root/listing.err"
    "$own_ports" -- "$WINESERVER" -f -p >>"$root/wineserver.log" 2>&1 9>&- &
    record_process "$root/wineserver.pid" $!
    wineserver_wait "$(recorded_pid "$root/wineserver.pid")" || code=$?
    case $code in
        0) ;;
        1) listing_failed "the listing prefix's wineserver ended before it took connections" "$root/wineserver.log" ;;
        *) listing_failed "the listing prefix's wineserver took no connections within 30 s" "$root/wineserver.log" ;;
    esac
    if [ $code -eq 0 ] && [ ! -f "$root/ready" ]; then
        bounded "$PREFIX_SECONDS" "$root/wineboot.log" "$own_ports" -- "$wine" wineboot --init || code=$?
        if [ $code -eq 0 ]; then
            touch "$root/ready"
        elif [ $code -eq 124 ]; then
            listing_failed "\`wineboot --init\` did not end within $PREFIX_SECONDS s" "$root/wineboot.log" \
                "$root/wineserver.log"
        else
            listing_failed "\`wineboot --init\` ended with exit status $code" "$root/wineboot.log" "$root/wineserver.log"
        fi
    fi
    if [ $code -eq 0 ]; then
        timeout -k 5 "$LISTING_SECONDS" "$own_ports" -- "$wine" "$@" >"$root/listing.out" 2>"$root/listing.err" 9>&- ||
            code=$?
        if [ $code -eq 124 ]; then
            listing_failed "\`$*\` did not end within $LISTING_SECONDS s" "$root/listing.err" "$root/wineserver.log"
        elif [ $code -ne 0 ]; then
            listing_failed "\`$*\` ended with exit status $code" "$root/listing.err" "$root/wineserver.log"
        fi
        cat "$root/listing.out"
        [ $code -ne 0 ] || cat "$root/listing.err" >&2
    fi
    # Every process of the prefix, then its server, whose end is waited for.
    timeout "$TEARDOWN_SECONDS" "$WINESERVER" -k 2>/dev/null 9>&- || true
    stop_recorded "$root/wineserver.pid"
    stop_prefix_strays "$WINEPREFIX" wine-run.sh
    return $code
}

if [ -n "$listing_state" ] && [[ " $* " == *" --gtest_list_tests "* ]]; then
    list_tests "$@"
    exit
fi
if [ -z "$state" ] || [ ! -f "$state/env" ]; then
    echo "wine-run.sh: no Wine test prefix (KELVOR_WINE_STATE unset, or its fixture has not run)" >&2
    exit 2
fi
env=$state/env
copy=''
if [ -n "${KELVOR_WINE_COPY:-}" ]; then
    copy=-$KELVOR_WINE_COPY
elif [ -n "${KELVOR_WINE_DPI:-}" ] && [ "$KELVOR_WINE_DPI" != 96 ]; then
    copy=-$KELVOR_WINE_DPI
fi
env=$env$copy
if [ ! -f "$env" ]; then
    echo "wine-run.sh: the fixture made no prefix ${KELVOR_WINE_COPY:-at ${KELVOR_WINE_DPI} dpi}" >&2
    exit 2
fi
for name in xvfb wm ptys xstates "wineserver$copy" "keeper$copy" "keeper$copy-desktop"; do
    if ! recorded_running "$state/$name.pid"; then
        echo "wine-run.sh: the fixture of $state does not run (its $name has ended): run its" \
             "wine_prefix_setup first, as CTest does for every test that needs it" >&2
        exit 2
    fi
done
# shellcheck source=/dev/null
source "$env"
export KELVOR_WINE_STATE=$state
if [ "${KELVOR_WINE_NO_DISPLAY:-}" = 1 ]; then unset DISPLAY; fi
exec "$own_ports" -- "$KELVOR_WINE" "$@"
