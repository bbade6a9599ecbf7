#!/usr/bin/env bash
# Runs a Windows program under Wine in the test run's Wine prefix (wine64 or
# the 32-bit Wine, as the fixture was made); CTest uses it as the
# cross-compiling emulator of both Windows builds.
#   KELVOR_WINE_DPI=N       in the fixture's copy of the prefix at N dpi
#   KELVOR_WINE_NO_DISPLAY=1  with no X display, so no window can be created
set -euo pipefail
if [ -z "${KELVOR_WINE_STATE:-}" ] || [ ! -f "$KELVOR_WINE_STATE/env" ]; then
    echo "wine-run.sh: no Wine test prefix (KELVOR_WINE_STATE unset, or its fixture has not run)" >&2
    exit 2
fi
env=$KELVOR_WINE_STATE/env
if [ -n "${KELVOR_WINE_DPI:-}" ] && [ "$KELVOR_WINE_DPI" != 96 ]; then env=$env-$KELVOR_WINE_DPI; fi
if [ ! -f "$env" ]; then
    echo "wine-run.sh: the fixture made no prefix at ${KELVOR_WINE_DPI} dpi" >&2
    exit 2
fi
# shellcheck source=/dev/null
source "$env"
if [ "${KELVOR_WINE_NO_DISPLAY:-}" = 1 ]; then unset DISPLAY; fi
exec "$KELVOR_WINE" "$@"
