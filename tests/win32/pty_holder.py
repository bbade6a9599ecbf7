#!/usr/bin/env python3
"""Holds a pseudo-terminal open for a test run, writes its path to a file,
and keeps count of how often the terminal's device is opened (by Wine, for
the program's port openings) in PATH_FILE.opens, rewritten at each opening.

usage: pty_holder.py PATH_FILE
"""
import ctypes
import os
import pty
import signal
import struct
import sys

IN_OPEN = 0x20

master, slave = pty.openpty()
path = os.ttyname(slave)
libc = ctypes.CDLL(None, use_errno=True)
watch = libc.inotify_init()
if watch < 0 or libc.inotify_add_watch(watch, path.encode(), IN_OPEN) < 0:
    sys.exit(f"inotify on {path}: errno {ctypes.get_errno()}")


def write(name, text):
    with open(name + ".tmp", "w") as out:
        out.write(text)
    os.rename(name + ".tmp", name)


opens_file = sys.argv[1] + ".opens"
opens = 0
write(opens_file, "0")
write(sys.argv[1], path)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    data = os.read(watch, 4096)
    pos = 0
    while pos < len(data):
        _, mask, _, length = struct.unpack_from("iIII", data, pos)
        pos += 16 + length
        if mask & IN_OPEN:
            opens += 1
    write(opens_file, str(opens))
