#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Holds COUNT pseudo-terminals open for a test run, one for each port of the
port list, and keeps count of how often each terminal's device is opened (by
Wine, for the program's port openings). For terminal k (1 to COUNT), DIR/pty-k
holds its path and DIR/pty-k.opens its count, rewritten at each opening;
DIR/ready appears once all of them are there.

The counts follow the openings a moment later, as this process gets to them.
A reader that needs every opening made so far in them writes a token of its
own into DIR/sync and waits until DIR/synced holds it: the token is written
there once every opening before it has been counted (the openings and the
token reach this process through one queue, in the order they happened).

usage: pty_holder.py DIR COUNT
"""
import ctypes
import os
import pty
import signal
import struct
import sys

IN_CLOSE_WRITE = 0x08
IN_OPEN = 0x20


def write(name, text):
    with open(name + ".tmp", "w") as out:
        out.write(text)
    os.rename(name + ".tmp", name)


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    libc = ctypes.CDLL(None, use_errno=True)
    watch = libc.inotify_init()
    if watch < 0:
        sys.exit(f"inotify: errno {ctypes.get_errno()}")
    terminals = []  # (master, slave) of each, kept open for the run
    by_watch = {}
    opens = {}
    for k in range(1, count + 1):
        master, slave = pty.openpty()
        terminals.append((master, slave))
        path = os.ttyname(slave)
        descriptor = libc.inotify_add_watch(watch, path.encode(), IN_OPEN)
        if descriptor < 0:
            sys.exit(f"inotify on {path}: errno {ctypes.get_errno()}")
        by_watch[descriptor] = k
        opens[k] = 0
        write(os.path.join(folder, f"pty-{k}.opens"), "0")
        write(os.path.join(folder, f"pty-{k}"), path)
    sync = os.path.join(folder, "sync")
    write(sync, "")
    sync_watch = libc.inotify_add_watch(watch, sync.encode(), IN_CLOSE_WRITE)
    if sync_watch < 0:
        sys.exit(f"inotify on {sync}: errno {ctypes.get_errno()}")
    write(os.path.join(folder, "ready"), str(count))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    changed = set()

    def write_counts():
        for k in changed:
            write(os.path.join(folder, f"pty-{k}.opens"), str(opens[k]))
        changed.clear()

    while True:
        data = os.read(watch, 4096)
        pos = 0
        while pos < len(data):
            descriptor, mask, _, length = struct.unpack_from("iIII", data, pos)
            pos += 16 + length
            if mask & IN_OPEN and descriptor in by_watch:
                opens[by_watch[descriptor]] += 1
                changed.add(by_watch[descriptor])
            elif mask & IN_CLOSE_WRITE and descriptor == sync_watch:
                write_counts()
                with open(sync) as request:
                    write(os.path.join(folder, "synced"), request.read())
        write_counts()


if __name__ == "__main__":
    main()
