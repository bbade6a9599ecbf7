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
# With --listing, a run that only lists a GoogleTest program's tests
# (--gtest_list_tests) while the fixture of STATE_DIR has not made its prefix,
# as when CTest finds the tests before it runs any, goes to a prefix made for
# listing, STATE_DIR/listing, with a wineserver of its own that is stopped
# again by its pid; the fixture's setup removes that prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
own_ports=$here/../support/own-ports
# shellcheck source=tests/win32/wine-server.sh
source "$here/wine-server.sh"

listing_state='' listing_arch=''
if [ "${1:-}" = --listing ]; then
    listing_state=$2
    listing_arch=$3
    shift 3
fi
state=${KELVOR_WINE_STATE:-$listing_state}

list_tests() {  # list_tests PROGRAM ARG...: in the listing prefix
    local root=$listing_state/listing wine server
    case "$listing_arch" in
        win64) wine=/usr/lib/wine/wine64 ;;
        win32) wine=/usr/lib/wine/wine ;;
        *) echo "wine-run.sh: unknown Wine architecture '$listing_arch'" >&2; exit 2 ;;
    esac
    mkdir -p "$root/prefix"  # the wineserver starts in it
    # One listing at a time makes or uses the prefix.
    exec 9>"$root/lock"
    flock 9
    export WINEPREFIX=$root/prefix WINEARCH=$listing_arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY
    "$own_ports" -- /usr/lib/wine/wineserver -f -p >>"$root/wineserver.log" 2>&1 &
    server=$!
    local code=0
    wineserver_wait "$server" "$root/wineserver.log" || code=$?
    if [ $code -eq 0 ] && [ ! -f "$root/ready" ]; then
        "$own_ports" -- "$wine" wineboot --init >>"$root/wineboot.log" 2>&1 || code=$?
        [ $code -eq 0 ] && touch "$root/ready"
    fi
    [ $code -ne 0 ] || "$own_ports" -- "$wine" "$@" || code=$?
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    [ $code -eq 0 ] || { echo "wine-run.sh: listing under Wine failed ($code)" >&2; cat "$root/wineboot.log" >&2; }
    return $code
}

if [ -z "$state" ] || [ ! -f "$state/env" ]; then
    if [ -n "$listing_state" ] && [[ " $* " == *" --gtest_list_tests "* ]]; then
        list_tests "$@"
        exit
    fi
    echo "wine-run.sh: no Wine test prefix (KELVOR_WINE_STATE unset, or its fixture has not run)" >&2
    exit 2
fi
env=$state/env
if [ -n "${KELVOR_WINE_COPY:-}" ]; then
    env=$env-$KELVOR_WINE_COPY
elif [ -n "${KELVOR_WINE_DPI:-}" ] && [ "$KELVOR_WINE_DPI" != 96 ]; then
    env=$env-$KELVOR_WINE_DPI
fi
if [ ! -f "$env" ]; then
    echo "wine-run.sh: the fixture made no prefix ${KELVOR_WINE_COPY:-at ${KELVOR_WINE_DPI} dpi}" >&2
    exit 2
fi
# shellcheck source=/dev/null
source "$env"
export KELVOR_WINE_STATE=$state
if [ "${KELVOR_WINE_NO_DISPLAY:-}" = 1 ]; then unset DISPLAY; fi
exec "$own_ports" -- "$KELVOR_WINE" "$@"
