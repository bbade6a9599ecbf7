#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The rig's sweep of a prefix's strays (rig-processes.sh): a process started
# in the prefix, whose parent has gone, is killed and named; one started in
# a prefix whose name only begins the same, or in none, is left alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/win32/rig-processes.sh
source "$here/rig-processes.sh"
work=$(mktemp -d)
pids=()
trap 'kill -KILL "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
prefix=$work/listing/prefix

# start_detached PIDFILE [NAME=VALUE...]: a sleep with that environment,
# reparented to init as a stray is (its starter ends at once).
start_detached() {
    local file=$1
    shift
    (env "$@" setsid sleep 300 </dev/null >/dev/null 2>&1 & echo $! >"$file")
    pids+=("$(cat "$file")")
}
start_detached "$work/stray" "WINEPREFIX=$prefix"
start_detached "$work/longer" "WINEPREFIX=${prefix}2"
start_detached "$work/none"
stray=$(cat "$work/stray")

# The environment is read from /proc: wait (with a deadline) until each
# sleep has been exec'd with it.
for ((i = 0; i < 100; i++)); do
    grep -qzxF -- "WINEPREFIX=$prefix" "/proc/$stray/environ" 2>/dev/null && break
    sleep 0.05
done
said=$(stop_prefix_strays "$prefix" rig-test 2>&1)
echo "$said"
for ((i = 0; i < 100; i++)); do
    process_start_time "$stray" >/dev/null || break
    sleep 0.05
done
fail=0
if process_start_time "$stray" >/dev/null; then echo "FAILED: the stray $stray still runs"; fail=1; fi
[[ $said == *"rig-test: killed process $stray (sleep 300 ), left running in $prefix after"* ]] ||
    { echo "FAILED: the stray was not named as expected"; fail=1; }
for name in longer none; do
    process_start_time "$(cat "$work/$name")" >/dev/null || { echo "FAILED: the process '$name' was killed"; fail=1; }
done
[ "$fail" -eq 0 ] && echo "the stray killed and named; the others left alone"
exit "$fail"
