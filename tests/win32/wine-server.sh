# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# The wineserver of a test prefix: started in the foreground of a process of
# its own, so that it is stopped by its pid, and waited for until it takes
# connections, before any Wine program of the prefix starts.
#
# The wait matters in a new prefix. Debian's Wine keeps a prefix's server
# socket in a folder ${TMPDIR:-/tmp}/wine-XXXXXX that the prefix's first Wine
# process makes and names in the prefix's file `wineserver`; a server and a
# program starting at once in a new prefix can each make a folder of their
# own, and the program then waits in vain for the server's socket in its folder
# ("wine: chdir to /tmp/wine-…/server-…: No such file or directory"). Wine
# as its makers ship it keeps the socket in /tmp/.wine-UID instead.
#
# That folder outlives the server; wineserver_forget removes it with the
# prefix, so that the tests leave nothing of theirs in /tmp.

# wineserver_socket PREFIX: the socket at which the server of PREFIX takes
# connections.
wineserver_socket() {
    local prefix=$1 dev ino server
    read -r dev ino < <(stat -c '%d %i' "$prefix")
    server=$(printf 'server-%x-%x' "$dev" "$ino")
    if [ -s "$prefix/wineserver" ]; then
        echo "${TMPDIR:-/tmp}/$(cat "$prefix/wineserver")/$server/socket"
    else
        echo "/tmp/.wine-$(id -u)/$server/socket"
    fi
}

# wineserver_wait PID: waits up to 30 s until the server PID of $WINEPREFIX
# takes connections; status 1 when the server ends first (a process of its
# own that has ended counts as ended, though its parent has not yet collected
# its exit status), 2 when its socket does not come in time. Needs
# rig-processes.sh.
wineserver_wait() {
    local pid=$1 i
    for ((i = 0; i < 300; i++)); do
        if [ -S "$(wineserver_socket "$WINEPREFIX")" ]; then return 0; fi
        process_start_time "$pid" >/dev/null || return 1
        sleep 0.1
    done
    return 2
}

# wineserver_forget PREFIX: removes the socket folder that PREFIX names, once
# its server has ended.
wineserver_forget() {
    local prefix=$1 name
    [ -s "$prefix/wineserver" ] || return 0
    name=$(cat "$prefix/wineserver")
    if [[ "$name" =~ ^wine-[A-Za-z0-9]{6}$ ]]; then rm -rf "${TMPDIR:-/tmp}/${name:?}"; fi
}
