#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tests/support/own-ports as its callers use it: inside, every serial device
node of the machine is /dev/null, and COM1 (/dev/ttyS0) is the caller's
pseudo-terminal when one is given; outside, nothing changes, also while the
command runs; the command keeps own-ports' process id and its exit status.
Run as the test's user and, when that is root, as "nobody" too (who gets the
namespace inside a user namespace of its own).

    own_ports_test.py OWN-PORTS
"""

import glob
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

OWN_PORTS = ""
NOBODY = 65534
PATTERNS = ["/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyAMA*"]
DEADLINE = 60  # seconds for each command
# The command run inside: every serial node, with its device numbers.
LIST_NODES = ("for n in " + " ".join(PATTERNS) + "; do [ -c \"$n\" ] && stat -c '%n %t:%T' \"$n\"; done; "
              "echo uid $(id -u); true")


def device(path: str) -> str:
    """A character device's numbers as stat's %t:%T writes them."""
    rdev = os.stat(path).st_rdev
    return f"{os.major(rdev):x}:{os.minor(rdev):x}"


def machine_nodes() -> dict[str, str]:
    nodes = {}
    for pattern in PATTERNS:
        for node in glob.glob(pattern):
            if stat.S_ISCHR(os.stat(node).st_mode):
                nodes[node] = device(node)
    return nodes


def covering_mounts(nodes) -> list[str]:
    """The mounts of this process's namespace over any of the nodes (those
    of a namespace that the test itself runs in, as under scripts/test)."""
    with open("/proc/self/mountinfo") as mounts:
        return [line for line in mounts if any(f" {n} " in line for n in nodes)]


def as_nobody() -> None:
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class OwnPortsTest(unittest.TestCase):
    def setUp(self):
        self.master, slave = os.openpty()
        self.pty = os.ttyname(slave)
        os.fchmod(slave, 0o666)
        os.close(slave)  # the master keeps the terminal
        self.before = machine_nodes()
        self.mounts_before = covering_mounts(self.before)
        # A copy that "nobody" may run: the checkout may sit in a folder
        # that no other user can enter.
        self.folder = tempfile.mkdtemp(prefix="kelvor-own-ports-")
        os.chmod(self.folder, 0o755)
        self.own_ports = os.path.join(self.folder, "own-ports")
        shutil.copy(OWN_PORTS, self.own_ports)
        os.chmod(self.own_ports, 0o755)
        self.users = [("the test's user", None, os.geteuid())]
        if os.geteuid() == 0:
            self.users.append(("nobody", as_nobody, NOBODY))

    def tearDown(self):
        os.close(self.master)
        shutil.rmtree(self.folder)
        self.assertEqual(machine_nodes(), self.before, "the machine's serial nodes changed")

    def run_inside(self, arguments: list[str], user, **options) -> subprocess.CompletedProcess:
        return subprocess.run([self.own_ports, *arguments], preexec_fn=user, capture_output=True, text=True, cwd="/",
                              timeout=DEADLINE, env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}, **options)

    def test_every_serial_node_inside_is_null_or_the_given_terminal(self):
        null = device("/dev/null")
        for who, user, uid in self.users:
            for com1 in (None, self.pty):
                with self.subTest(user=who, com1=com1):
                    arguments = (["--com1", com1] if com1 else []) + ["--", "sh", "-c", LIST_NODES]
                    done = self.run_inside(arguments, user)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    lines = done.stdout.split("\n")
                    self.assertIn(f"uid {uid}", lines, "the command runs as its caller")
                    inside = dict(line.split(" ") for line in lines if line.startswith("/dev/"))
                    # Every node of the machine, and a COM1 where the machine has none.
                    expected = set(self.before) | ({"/dev/ttyS0"} if com1 else set())
                    self.assertEqual(sorted(inside), sorted(expected))
                    for node, numbers in inside.items():
                        wanted = device(com1) if com1 and node == "/dev/ttyS0" else null
                        self.assertEqual(numbers, wanted, node)

    def test_the_command_keeps_the_process_id_and_the_outside_is_untouched_meanwhile(self):
        for who, user, _ in self.users:
            with self.subTest(user=who):
                command = subprocess.Popen(
                    [self.own_ports, "--com1", self.pty, "--", "sh", "-c", "echo $$; read line; exit 7"],
                    preexec_fn=user, cwd="/", stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    text=True, env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})
                try:
                    pid = command.stdout.readline().strip()
                    self.assertEqual(pid, str(command.pid), command.stderr.read() if not pid else "")
                    self.assertEqual(machine_nodes(), self.before, "seen outside while the command runs")
                    self.assertEqual(covering_mounts(self.before), self.mounts_before,
                                     "a mount outside the namespace")
                    command.stdin.close()
                    self.assertEqual(command.wait(timeout=DEADLINE), 7, "the command's exit status")
                finally:
                    if command.poll() is None:
                        command.kill()
                        command.wait()
                    command.stdout.close()
                    command.stderr.close()

    def test_a_com1_that_is_no_character_device_runs_nothing(self):
        plain = os.path.join(self.folder, "not-a-terminal")
        open(plain, "w").close()
        for com1 in (plain, os.path.join(self.folder, "missing")):
            with self.subTest(com1=com1):
                done = self.run_inside(["--com1", com1, "--", "sh", "-c", "echo ran"], None)
                self.assertEqual(done.returncode, 125)
                self.assertEqual(done.stdout, "")
                self.assertIn("is not a character device", done.stderr)


if __name__ == "__main__":
    OWN_PORTS = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
