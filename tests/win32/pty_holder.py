#!/usr/bin/env python3
"""Holds a pseudo-terminal open for a test run and writes its path to a file."""
import os
import pty
import signal
import sys

master, slave = pty.openpty()
path = os.ttyname(slave)
with open(sys.argv[1] + ".tmp", "w") as out:
    out.write(path)
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    signal.pause()
