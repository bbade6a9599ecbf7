#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Watches the machine's serial device nodes while the tests run and tells
at the end which process opened one.

    serial_watch.py --ready FIFO --run TOKEN [NODE...]

NODE defaults to every /dev/ttyS*, ttyUSB*, ttyACM* and ttyAMA*. Once every
node is watched, "ready" is written to FIFO. On SIGTERM or SIGINT the watcher
reports and exits: 0 when no process of the test run opened a node, 1 when
one did (or an opener could not be named), 2 when nothing could be watched.

As root, fanotify names the opener of each node: a process of the test run
is one that descends from the run's root process (--root, by default the
process that started the watcher), or has KELVOR_TEST_RUN=TOKEN in its
environment; an opening by any other process is reported as such and not
counted against the run. Which process descends from the root is followed
from the kernel's process events (the proc connector) as the processes are
made, so that an opener that has ended before it could be looked up in /proc
is still told apart: one the run made counts, one it did not make does not. fanotify is used in its
file-handle mode, in which the listener gets no descriptor of the file: a
descriptor of a terminal would be one more opening of the port. Without
fanotify, inotify sees the openings but not who made them.

The watcher itself only looks the nodes up; it opens none of them.
"""

import argparse
import ctypes
import glob
import os
import select
import signal
import socket
import struct
import sys
import time

FAN_CLASS_NOTIF = 0x0
FAN_CLOEXEC = 0x1
FAN_NONBLOCK = 0x2
FAN_REPORT_FID = 0x200
FAN_MARK_ADD = 0x1
FAN_OPEN = 0x20
FAN_Q_OVERFLOW = 0x4000
AT_FDCWD = -100
EVENT_HEADER = struct.Struct("IBBHQii")  # event_len, vers, reserved, metadata_len, mask, fd, pid

IN_OPEN = 0x20
IN_Q_OVERFLOW = 0x4000
IN_CLOEXEC = 0o2000000
IN_NONBLOCK = 0o4000
INOTIFY_HEADER = struct.Struct("iIII")  # wd, mask, cookie, len

PATTERNS = ["/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyAMA*"]

# The proc connector: a netlink socket on which the kernel reports every
# fork and exit, so that the run's processes are known as they are made.
NETLINK_CONNECTOR = 11
CN_IDX_PROC = 1
PROC_CN_MCAST_LISTEN = 1
PROC_EVENT_FORK = 0x1
NLMSG_HEADER = struct.Struct("=IHHII")  # len, type, flags, seq, pid
CN_MSG_HEADER = struct.Struct("=IIIIHH")  # idx, val, seq, ack, len, flags
PROC_EVENT_HEADER = struct.Struct("=IIQ")  # what, cpu, timestamp_ns
FORK_EVENT = struct.Struct("=IIII")  # parent pid, parent tgid, child pid, child tgid
SO_RCVBUFFORCE = 33
# The queue of process events: some 150 000 of them, many seconds of a busy
# machine's forks and exits (the kernel takes what a queued event uses, only
# while it is queued).
EVENT_QUEUE_BYTES = 64 << 20

libc = ctypes.CDLL(None, use_errno=True)
libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]
libc.inotify_add_watch.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32]


def say(text: str) -> None:
    print(f"serial-watch: {text}", file=sys.stderr, flush=True)


def read_proc(pid: int, name: str) -> bytes:
    try:
        with open(f"/proc/{pid}/{name}", "rb") as f:
            return f.read()
    except OSError:
        return b""


def parent_of(pid: int) -> int:
    stat = read_proc(pid, "stat")
    fields = stat.rsplit(b")", 1)[-1].split()
    return int(fields[1]) if len(fields) > 1 else 0


def descendants_of(root: int) -> set[int]:
    """The root and every process now below it, from /proc."""
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            children.setdefault(parent_of(int(entry)), []).append(int(entry))
    found, todo = set(), [root]
    while todo:
        pid = todo.pop()
        if pid not in found:
            found.add(pid)
            todo.extend(children.get(pid, []))
    return found


class RunProcesses:
    """Which processes belong to the test run: the root and everything
    forked below it, followed through the proc connector's fork events.
    An entry stays after its process ends, so that a late lookup still finds
    it; a new process with the same number replaces it."""

    def __init__(self, root: int):
        self.root = root
        self.socket = None
        self.lost = False  # events were dropped: the record has gaps
        try:
            sock = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, NETLINK_CONNECTOR)
            sock.bind((0, CN_IDX_PROC))
            listen = struct.pack("=I", PROC_CN_MCAST_LISTEN)
            header = CN_MSG_HEADER.pack(CN_IDX_PROC, 1, 0, 0, len(listen), 0)
            sock.send(NLMSG_HEADER.pack(NLMSG_HEADER.size + len(header) + len(listen), 3, 0, 0, os.getpid())
                      + header + listen)
            sock.setblocking(False)
            # Every fork, exec and exit of the machine comes through here,
            # thousands a second on a busy one, and while the watcher waits
            # for a processor they queue up; a queue that runs full drops
            # them. SO_RCVBUF is held to net.core.rmem_max (208 KiB on a
            # fresh Debian, some 500 events); root may set more.
            try:
                sock.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, EVENT_QUEUE_BYTES)
            except OSError:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, EVENT_QUEUE_BYTES)
            self.socket = sock
            if not self.sees_own_fork():
                self.socket = None
                sock.close()
                # In a process-id namespace of its own the kernel reports
                # forks by the first namespace's ids, which name other
                # processes here or none.
                raise OSError(0, "forks are reported by ids of another process-id namespace")
        except OSError as error:
            say(f"no process events ({error.strerror}): an opener that ends before it is named "
                "cannot be placed")
        # Listening first, then the processes that are already there, so
        # that none made in between is missed.
        self.of_run: dict[int, bool] = {pid: True for pid in descendants_of(root)}

    def sees_own_fork(self) -> bool:
        """Whether the fork events name processes as this process sees them:
        a child of its own, made and looked for within two seconds."""
        me = os.getpid()
        child = os.fork()
        if child == 0:
            os._exit(0)
        os.waitpid(child, 0)
        self.of_run = {me: True}
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            self.take_events()
            if self.of_run.get(child):
                return True
            select.select([self.socket], [], [], 0.1)
        return False

    def fileno(self) -> int:
        return self.socket.fileno()

    def take_events(self) -> None:
        """Every fork reported so far: a child of a run process is one too."""
        while self.socket is not None:
            try:
                data = self.socket.recv(65536)
            except BlockingIOError:
                return
            except OSError:  # ENOBUFS: the kernel dropped events
                self.lost = True
                continue
            offset = 0
            while offset + NLMSG_HEADER.size <= len(data):
                length = NLMSG_HEADER.unpack_from(data, offset)[0]
                event = offset + NLMSG_HEADER.size + CN_MSG_HEADER.size
                if length < NLMSG_HEADER.size or event + PROC_EVENT_HEADER.size > len(data):
                    break
                what = PROC_EVENT_HEADER.unpack_from(data, event)[0]
                if what == PROC_EVENT_FORK:
                    _, parent, child_pid, child = FORK_EVENT.unpack_from(data, event + PROC_EVENT_HEADER.size)
                    if child_pid == child:  # a new process, not a thread
                        self.of_run[child] = self.of_run.get(parent, False)
                offset += (length + 3) & ~3

    def knows(self, pid: int) -> bool:
        """Whether the record can say of `pid` whether it is the run's."""
        return self.socket is not None and not self.lost

    def belongs(self, pid: int) -> bool:
        # A process the record has not seen made was there before the watch
        # began and is no descendant of the root, or was made by such a one.
        return self.of_run.get(pid, False)


class Opener:
    """What could be learnt of a process at the moment it opened a node."""

    def __init__(self, pid: int, run_token: str, run: RunProcesses):
        self.pid = pid
        command = read_proc(pid, "cmdline").replace(b"\0", b" ").strip() or read_proc(pid, "comm").strip()
        self.command = command.decode(errors="replace")
        self.named = bool(self.command) or bool(read_proc(pid, "stat"))
        marker = f"KELVOR_TEST_RUN={run_token}".encode()
        in_environment = marker in read_proc(pid, "environ").split(b"\0")
        # Known: from the process events, whether or not the process is
        # still there; otherwise only a living process can be placed.
        self.known = run.knows(pid) or self.named
        self.of_run = in_environment or run.belongs(pid)
        ancestor, hops = pid, 0
        while not self.of_run and not run.knows(pid) and ancestor > 1 and hops < 256:
            ancestor, hops = parent_of(ancestor), hops + 1
            self.of_run = ancestor == run.root

    def describe(self) -> str:
        if not self.known:
            return (f"pid {self.pid}, which ended before it could be named (whether it belongs to this "
                    "test run is not known)")
        whose = "a process of this test run" if self.of_run else "a process outside this test run"
        name = self.command or "ended before it could be named"
        return f"pid {self.pid} ({name}), {whose}"


def watch_with_fanotify(nodes: list[str]) -> dict[int, str]:
    groups = {}
    for node in nodes:
        fd = libc.fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_FID, os.O_RDONLY)
        if fd < 0:
            for other in groups:
                os.close(other)
            return {}
        if libc.fanotify_mark(fd, FAN_MARK_ADD, FAN_OPEN, AT_FDCWD, node.encode()) != 0:
            error = ctypes.get_errno()
            os.close(fd)
            for other in groups:
                os.close(other)
            say(f"fanotify cannot watch {node}: {os.strerror(error)}")
            return {}
        groups[fd] = node
    return groups


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True, help="a FIFO to which 'ready' is written")
    parser.add_argument("--run", required=True, help="the test run's KELVOR_TEST_RUN token")
    parser.add_argument("--root", type=int, default=os.getppid(),
                        help="the run's root process (default: the watcher's parent)")
    parser.add_argument("nodes", nargs="*")
    options = parser.parse_args()
    nodes = options.nodes or sorted({n for p in PATTERNS for n in glob.glob(p)})
    run = RunProcesses(options.root) if os.geteuid() == 0 else None

    # Until it is watching, a signal ends the watcher at once (the caller
    # may have given up waiting for it); from then on it reports first.
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: sys.exit(2))

    groups = watch_with_fanotify(nodes) if os.geteuid() == 0 and nodes else {}
    inotify, watches = -1, {}
    if nodes and not groups:
        inotify = libc.inotify_init1(IN_CLOEXEC | IN_NONBLOCK)
        for node in nodes:
            wd = libc.inotify_add_watch(inotify, node.encode(), IN_OPEN)
            if wd < 0:
                say(f"cannot watch {node}: {os.strerror(ctypes.get_errno())}")
                return 2
            watches[wd] = node
    how = "fanotify" if groups else "inotify, which cannot name the opener" if watches else "nothing to watch"
    say(f"watching {', '.join(nodes) or 'no serial device node'} ({how})")
    wake_read, wake_write = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
    signal.set_wakeup_fd(wake_write)
    with open(options.ready, "w") as ready:
        ready.write("ready\n")
    stop = []
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: stop.append(True))

    openings: list[tuple[str, Opener | None]] = []
    overflowed = False
    sources = [wake_read, *groups] + ([inotify] if inotify >= 0 else [])
    if run is not None and run.socket is not None:
        sources.append(run.fileno())
    # Once asked to stop, one more look at every source without waiting, so
    # that an opening queued meanwhile (while the watcher waited for a
    # processor, or read a long backlog of process events) is counted too.
    last_look = False
    while True:
        readable, _, _ = select.select(sources, [], [], 0 if last_look else None)
        # Forks happen before the openings they lead to: the record is
        # brought up to date before any opening is placed.
        if run is not None:
            run.take_events()
        for fd in readable:
            if run is not None and run.socket is not None and fd == run.fileno():
                continue
            if fd == wake_read:
                while True:
                    try:
                        os.read(wake_read, 64)
                    except BlockingIOError:
                        break
                continue
            data = b""
            while True:  # everything queued, so that the last look misses nothing
                try:
                    more = os.read(fd, 65536)
                except BlockingIOError:
                    break
                data += more
                if not more or not last_look:
                    break
            if not data:
                continue
            if fd == inotify:
                offset = 0
                while offset < len(data):
                    wd, mask, _, length = INOTIFY_HEADER.unpack_from(data, offset)
                    offset += INOTIFY_HEADER.size + length
                    if mask & IN_Q_OVERFLOW:
                        overflowed = True
                    elif mask & IN_OPEN:
                        openings.append((watches[wd], None))
                continue
            offset = 0
            while offset + EVENT_HEADER.size <= len(data):
                length, _, _, _, mask, event_fd, pid = EVENT_HEADER.unpack_from(data, offset)
                offset += length
                if event_fd >= 0:
                    os.close(event_fd)
                if mask & FAN_Q_OVERFLOW:
                    overflowed = True
                elif mask & FAN_OPEN:
                    openings.append((groups[fd], Opener(pid, options.run, run)))
        if last_look:
            break
        last_look = bool(stop)

    failed = overflowed
    if run is not None and run.lost:
        queue = run.socket.getsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF) // 2
        say(f"the kernel dropped process events (their queue of {queue >> 10} KiB ran full): an opener "
            "that ended before it was named cannot be placed")
    if overflowed:
        say("FAILED: more openings than the kernel could queue; some were not seen")
    for node, opener in openings:
        if opener is None:
            say(f"FAILED: {node} was opened during the test run (inotify cannot name the opener; "
                "run as root to have it named)")
            failed = True
        elif opener.of_run or not opener.known:
            say(f"FAILED: {node} was opened by {opener.describe()}")
            failed = True
        else:
            say(f"note: {node} was opened by {opener.describe()}; not counted against the tests")
    if not failed:
        say(f"no serial port of the machine was opened by the test run ({len(nodes)} watched)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
