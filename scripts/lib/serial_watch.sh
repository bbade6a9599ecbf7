# SPDX-License-Identifier: GPL-3.0-or-later
# A watch over the machine's serial device nodes for the length of a test run
# (scripts/lib/serial_watch.py): no test may open a port of the machine it
# runs on. Sourced by scripts/test, which runs the tests themselves inside
# tests/support/own-ports; the watch stays outside, on the real nodes.
#   start_serial_watch    before the tests: starts the watcher with this shell
#                         as the run's root, and marks every process of the
#                         run with KELVOR_TEST_RUN
#   finish_serial_watch   after them: the watcher's report; fails when a
#                         process of the run opened one of the nodes (other
#                         programs of the machine may, and are only named)

serial_watch_pid='' serial_watch_dir=''

stop_serial_watch() {
    if [ -n "$serial_watch_pid" ]; then
        kill "$serial_watch_pid" 2>/dev/null || true
        wait "$serial_watch_pid" 2>/dev/null || true
        serial_watch_pid=''
    fi
    if [ -n "$serial_watch_dir" ]; then rm -rf "$serial_watch_dir"; fi
    serial_watch_dir=''
}

start_serial_watch() {
    serial_watch_dir=$(mktemp -d)
    KELVOR_TEST_RUN="$$-$(date +%s%N)"
    export KELVOR_TEST_RUN
    mkfifo "$serial_watch_dir/ready"
    python3 scripts/lib/serial_watch.py --ready "$serial_watch_dir/ready" --run "$KELVOR_TEST_RUN" --root $$ &
    serial_watch_pid=$!
    trap stop_serial_watch EXIT
    # Opened for reading and writing, so that the opening does not wait for
    # a watcher that never comes; the read has its deadline.
    local ready line=''
    exec {ready}<>"$serial_watch_dir/ready"
    read -r -t 30 -u "$ready" line || true
    exec {ready}<&-
    if [ "$line" != ready ]; then
        echo "test: the serial port watcher did not start" >&2
        exit 1
    fi
}

finish_serial_watch() {
    local status=0
    kill -TERM "$serial_watch_pid"
    wait "$serial_watch_pid" || status=$?
    serial_watch_pid=''
    stop_serial_watch
    if [ "$status" -ne 0 ]; then
        echo "test: FAILED: the test run opened a serial port of this machine (see above)" >&2
        exit 1
    fi
}
