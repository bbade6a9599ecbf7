# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# The long-lived processes of the Windows tests' rig (Xvfb, the window
# manager, the pseudo-terminals' holder, the wineservers and the desktop
# keepers), each recorded in a file of its own by its process id and its
# start time. A process id alone is not enough: on a busy machine ids come
# round again within minutes, and a record that outlived its process (a run
# that was killed) would otherwise name some other program, which the next
# cleanup would stop and the next test would take for the rig's. So a
# recorded process counts as running only while that id still has that start
# time.

# process_start_time PID: the start time of process PID (clock ticks after
# boot, field 22 of /proc/PID/stat); fails when there is no such process, or
# only its exit status is left (a zombie).
process_start_time() {
    local line fields
    read -r line 2>/dev/null </proc/"$1"/stat || return 1
    # The name in parentheses may hold spaces and parentheses of its own.
    read -ra fields <<<"${line##*) }"
    [ "${fields[0]}" != Z ] || return 1
    echo "${fields[19]}"
}

# record_process FILE PID: FILE names process PID from now on.
record_process() {
    local started
    started=$(process_start_time "$2") || started=gone
    echo "$2 $started" >"$1"
}

# recorded_pid FILE: the process id that FILE records.
recorded_pid() {
    local pid _
    read -r pid _ <"$1"
    echo "$pid"
}

# recorded_running FILE: whether the process that FILE records still runs.
recorded_running() {
    local pid started now
    [ -f "$1" ] || return 1
    read -r pid started <"$1" || return 1
    now=$(process_start_time "$pid") || return 1
    [ "$now" = "$started" ]
}

# stop_recorded FILE: TERM to the process that FILE records, if it still
# runs, then KILL if it is still there after 5 s; FILE goes.
stop_recorded() {
    local file=$1 pid i
    [ -f "$file" ] || return 0
    if recorded_running "$file"; then
        pid=$(recorded_pid "$file")
        kill "$pid" 2>/dev/null || true
        for ((i = 0; i < 50; i++)); do
            recorded_running "$file" || break
            sleep 0.1
        done
        if recorded_running "$file"; then kill -9 "$pid" 2>/dev/null || true; fi
    fi
    rm -f "$file"
}

# stop_prefix_strays PREFIX WHO: every process that still runs in the Wine
# prefix PREFIX (started with WINEPREFIX=PREFIX) after the prefix's
# wineserver has ended its programs and itself, each named on standard error
# as WHO's and killed by its id. A Wine program that was starting just as the
# server went (a service that services.exe had begun to start) is no client
# of that server, so `wineserver -k` does not end it; it then waits for a new
# server forever, its parent gone.
stop_prefix_strays() {
    local environ pid
    for environ in $(grep -lzxF -- "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [ "$pid" != $$ ] && [ "$pid" != "$BASHPID" ] || continue
        echo "$2: killed process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)), left running in $1 after its wineserver had ended" >&2
        kill -KILL "$pid" 2>/dev/null || true
    done
}
