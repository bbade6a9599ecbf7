#!/usr/bin/env bash
# Runs a Windows program under wine64 in the test run's Wine prefix; CTest
# uses it as the cross-compiling emulator of the 64-bit build.
set -euo pipefail
if [ -z "${KELVOR_WINE_STATE:-}" ] || [ ! -f "$KELVOR_WINE_STATE/env" ]; then
    echo "wine-run.sh: no Wine test prefix (KELVOR_WINE_STATE unset, or its fixture has not run)" >&2
    exit 2
fi
# shellcheck source=/dev/null
source "$KELVOR_WINE_STATE/env"
# KELVOR_WINE_NO_DISPLAY=1: no X display, so no window can be created.
if [ "${KELVOR_WINE_NO_DISPLAY:-}" = 1 ]; then unset DISPLAY; fi
exec /usr/lib/wine/wine64 "$@"
