#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""scripts/lib/serial_watch.py, the second guard of the test command: it
fails the run when a process of the run opens a watched node, and only then.
Watched here is a pseudo-terminal of the test's own, never a port of the
machine. A "run" is a process that the test starts as the run's root; its
children and grandchildren (one of them left to init) belong to it, the
test's other processes do not. Each opener that ends at once is made to end
before the watcher can look it up: the watcher is stopped (SIGSTOP) while it
opens and ends, and continued after.

    serial_watch_test.py SERIAL_WATCH_PY

Needs root (fanotify) and the kernel's process events, which only the
first process-id namespace gets (a Debian root of scripts/test-in-root has a
namespace of its own); skipped otherwise (exit code 77).
"""

import os
import signal
import subprocess
import sys
import tempfile
import importlib.util
import time
import unittest

WATCH = ""
DEADLINE = 30  # seconds for each wait
# Forks of a storm, each with its exit: 16 000 events, far more than a queue
# held to a fresh Debian's net.core.rmem_max holds (208 KiB, some 500), and
# more than one of 4 MiB does (some 10 000).
STORM_FORKS = 8000

# The run's root: forks on each line of its input a child that opens the
# node and either ends at once or stays until the root's input ends; "far"
# makes a grandchild whose parent ends first, so that init adopts it.
ROOT = r"""
import os, sys, time
node = sys.argv[1]
def opener(stay):
    with open(node, "rb", buffering=0):
        if stay:
            sys.stdin.read()
    os._exit(0)
for line in sys.stdin:
    kind = line.strip()
    pid = os.fork()
    if pid == 0:
        if kind == "far":
            if os.fork() == 0:
                opener(False)
            os._exit(0)
        opener(kind == "stay")
    if kind != "stay":
        os.waitpid(pid, 0)
    print("done", flush=True)
"""


class Watch:
    """The watcher over one node for the run whose root is `root`."""

    def __init__(self, node: str, root: int):
        self.folder = tempfile.TemporaryDirectory(prefix="kelvor-watch-test-")
        ready = os.path.join(self.folder.name, "ready")
        os.mkfifo(ready)
        # In a session of its own: the tests stop it (SIGSTOP), and a stopped
        # process in a group that its last outside link leaves (the shell
        # that started the test run ending while the run goes on) is sent
        # SIGHUP by the kernel, which would end it before its report.
        self.process = subprocess.Popen([sys.executable, WATCH, "--ready", ready, "--run", "no-such-run",
                                         "--root", str(root), node], stderr=subprocess.PIPE, text=True,
                                        start_new_session=True)
        # Opened for reading and writing, so that the opening does not wait
        # for a watcher that never comes; the wait has its deadline.
        with os.fdopen(os.open(ready, os.O_RDWR | os.O_NONBLOCK), "r") as f:
            deadline, line = time.monotonic() + DEADLINE, ""
            while not line and time.monotonic() < deadline and self.process.poll() is None:
                time.sleep(0.05)
                line = f.readline()
        if line.strip() != "ready":
            self.process.kill()
            raise AssertionError(f"the watcher did not start: {self.process.stderr.read()}")

    def while_stopped(self, action) -> None:
        """Runs `action` with the watcher stopped, so that a process that
        opens and ends in it has gone before the watcher reads the event."""
        os.kill(self.process.pid, signal.SIGSTOP)
        try:
            action()
        finally:
            os.kill(self.process.pid, signal.SIGCONT)

    def report(self) -> tuple[int, str]:
        time.sleep(0.5)  # the last events read
        self.process.terminate()
        _, err = self.process.communicate(timeout=DEADLINE)
        self.folder.cleanup()
        return self.process.returncode, err


class SerialWatchTest(unittest.TestCase):
    def setUp(self):
        self.master, slave = os.openpty()
        self.node = os.ttyname(slave)
        os.close(slave)
        self.root = subprocess.Popen([sys.executable, "-c", ROOT, self.node], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.watch = Watch(self.node, self.root.pid)

    def tearDown(self):
        self.root.stdin.close()
        self.root.wait(timeout=DEADLINE)
        self.root.stdout.close()
        if self.watch.process.poll() is None:
            self.watch.process.kill()
            self.watch.process.wait()
        os.close(self.master)

    def run_opener(self, kind: str) -> None:
        """A process of the run opens the node (see ROOT)."""
        self.root.stdin.write(kind + "\n")
        self.root.stdin.flush()
        self.assertEqual(self.root.stdout.readline().strip(), "done")

    def outside_opener(self) -> None:
        """A process that is not of the run opens the node and ends."""
        subprocess.run([sys.executable, "-c", f"open({self.node!r}, 'rb', buffering=0)"], check=True,
                       timeout=DEADLINE)

    def test_outsiders_do_not_fail_the_run_even_when_gone_before_named(self):
        self.watch.while_stopped(self.outside_opener)
        stays = subprocess.Popen([sys.executable, "-c", f"f = open({self.node!r}, 'rb', buffering=0); input()"],
                                 stdin=subprocess.PIPE)
        time.sleep(0.5)
        stays.communicate(b"\n", timeout=DEADLINE)
        code, err = self.watch.report()
        self.assertEqual(code, 0, err)
        self.assertEqual(err.count("a process outside this test run"), 2, err)
        self.assertNotIn("FAILED", err)

    def test_a_storm_of_forks_while_the_watcher_waits_loses_no_process_event(self):
        # A busy machine forks thousands of processes a second; meanwhile
        # the watcher may wait for a processor. Every fork and exit of them
        # stays queued for it, so the outsider that opens the node and ends
        # among them is still known as one.
        def storm_and_outsider():
            for _ in range(STORM_FORKS):
                pid = os.fork()
                if pid == 0:
                    os._exit(0)
                os.waitpid(pid, 0)
            self.outside_opener()
        self.watch.while_stopped(storm_and_outsider)
        code, err = self.watch.report()
        self.assertEqual(code, 0, err)
        self.assertIn("a process outside this test run", err)
        self.assertNotIn("dropped", err)

    def test_a_run_process_gone_before_named_fails_the_run(self):
        self.watch.while_stopped(lambda: self.run_opener("now"))
        code, err = self.watch.report()
        self.assertEqual(code, 1, err)
        self.assertIn("a process of this test run", err)

    def test_a_run_process_adopted_by_init_fails_the_run(self):
        self.watch.while_stopped(lambda: (self.run_opener("far"), time.sleep(0.5)))
        code, err = self.watch.report()
        self.assertEqual(code, 1, err)
        self.assertIn("a process of this test run", err)

    def test_a_living_run_process_fails_the_run_beside_an_outsider(self):
        self.outside_opener()
        self.run_opener("stay")
        time.sleep(0.5)
        code, err = self.watch.report()
        self.assertEqual(code, 1, err)
        self.assertIn("a process of this test run", err)
        self.assertIn("a process outside this test run", err)


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("serial_watch_test: fanotify needs root; skipped")
        sys.exit(77)
    WATCH = sys.argv.pop(1)
    found = importlib.util.spec_from_file_location("serial_watch", WATCH)
    serial_watch = importlib.util.module_from_spec(found)
    found.loader.exec_module(serial_watch)
    if serial_watch.RunProcesses(os.getpid()).socket is None:
        print("serial_watch_test: no process events in this process-id namespace, so no opener that "
              "ends at once can be placed; skipped")
        sys.exit(77)
    unittest.main(verbosity=2)
