#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The runner of scripts/soak: the test suites run again and again, two copies
at a time in build trees of their own, each inside tests/support/own-ports,
beside a load of the soak's own; then, for each test, how often it failed out
of how many runs, with the output of its first failure kept.

The load: a busy loop on every processor, a crowd of idle processes each
holding descriptors (as a busy desktop has, and which every port opening of
the tests looks through), and pseudo-terminals opened and closed without a
pause, so that the tests' own terminals get numbers that others had a moment
before.

Every process that the soak starts it stops by its process id (a suite's run
by its process group, whose id is its own); every wait has a deadline.
"""

import argparse
import os
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
OWN_PORTS = ROOT / "tests" / "support" / "own-ports"
SUITES = {"linux": ["linux-ci"], "windows": ["win64-ci", "win32-ci"]}
COPIES = 2
STOP_GRACE = 10  # seconds between SIGTERM and SIGKILL


def say(text: str) -> None:
    print(f"soak: {text}", flush=True)


# The load's parts, each one program run by the Python that runs the soak.
BUSY_LOOP = "while True: pass"
# A crowd of COUNT idle processes, each holding FDS descriptors of /dev/null.
# Each one waits to read a pipe whose writing end only the crowd's first
# process holds, so the whole crowd ends when that one does, however it ends.
CROWD = r"""
import os, sys, time
count, fds = int(sys.argv[1]), int(sys.argv[2])
read_end, write_end = os.pipe()
for _ in range(count):
    if os.fork() == 0:
        os.close(write_end)
        held = [os.open("/dev/null", os.O_RDONLY) for _ in range(fds)]
        os.read(read_end, 1)
        os._exit(0)
os.close(read_end)
print("ready", flush=True)
while True:
    try:
        os.waitpid(-1, 0)
    except ChildProcessError:
        time.sleep(3600)
"""
# Pseudo-terminal pairs opened and closed one after another.
PTYS = r"""
import os, time
print("ready", flush=True)
while True:
    master, slave = os.openpty()
    os.close(slave)
    os.close(master)
    time.sleep(0.001)
"""


def end_with_the_soak() -> None:
    """In a child of the soak: killed when the soak ends, however it ends."""
    import ctypes
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Load:
    """The soak's own load, started and stopped as one."""

    def __init__(self, busy: int, crowd: int, crowd_fds: int, ptys: bool):
        self.processes: list[subprocess.Popen] = []
        self.busy, self.crowd, self.crowd_fds, self.ptys = busy, crowd, crowd_fds, ptys

    def _start(self, program: str, *args: str, wait_ready: bool = False) -> None:
        process = subprocess.Popen([sys.executable, "-c", program, *args], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE if wait_ready else subprocess.DEVNULL,
                                   preexec_fn=end_with_the_soak)
        self.processes.append(process)
        if wait_ready:
            # The crowd takes a few seconds to gather on a busy machine.
            os.set_blocking(process.stdout.fileno(), False)
            deadline = time.monotonic() + 120
            line = b""
            while b"\n" not in line and time.monotonic() < deadline and process.poll() is None:
                line += process.stdout.read() or b""
                time.sleep(0.1)
            if line.strip() != b"ready":
                raise RuntimeError(f"a part of the load did not start: {program.strip().splitlines()[1]}")

    def start(self) -> None:
        for _ in range(self.busy):
            self._start(BUSY_LOOP)
        if self.crowd > 0:
            self._start(CROWD, str(self.crowd), str(self.crowd_fds), wait_ready=True)
        if self.ptys:
            self._start(PTYS, wait_ready=True)
        say(f"load: {self.busy} busy loops, a crowd of {self.crowd} processes with {self.crowd_fds} "
            f"descriptors each, {'pseudo-terminals opened and closed' if self.ptys else 'no pseudo-terminals'}")

    def stop(self) -> None:
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=STOP_GRACE)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=STOP_GRACE)
        self.processes.clear()


class Run:
    """One copy of one suite: ctest in its build tree, inside own-ports, in a
    process group of its own."""

    def __init__(self, tree: Path, jobs: int, test_timeout: int, log: Path, junit: Path):
        self.tree, self.log, self.junit = tree, log, junit
        self.junit.unlink(missing_ok=True)
        self.started = time.monotonic()
        command = [str(OWN_PORTS), "--", "ctest", "--test-dir", str(tree), "-j", str(jobs), "--timeout",
                   str(test_timeout), "--output-on-failure", "--output-junit", str(junit)]
        with open(log, "wb") as out:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.STDOUT, start_new_session=True, cwd=ROOT)

    def wait(self, deadline: float) -> str:
        """Waits until the deadline; an empty string once ctest has ended,
        else what went wrong (the run is stopped then)."""
        try:
            self.process.wait(timeout=max(0.0, deadline - time.monotonic()))
            return ""
        except subprocess.TimeoutExpired:
            self.stop()
            return f"still running after {int(time.monotonic() - self.started)} s (stopped)"

    def stop(self) -> None:
        if self.process.poll() is not None:
            return
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.process.pid, sig)
            except ProcessLookupError:
                return
            try:
                self.process.wait(timeout=STOP_GRACE)
                return
            except subprocess.TimeoutExpired:
                continue

    def results(self) -> dict[str, tuple[bool, str]]:
        """Every test of the run: whether it passed (a skipped test counts as
        passed), and its output."""
        found: dict[str, tuple[bool, str]] = {}
        if not self.junit.exists():
            return found
        for case in ElementTree.parse(self.junit).getroot().iter("testcase"):
            # A parameterised test's name without GoogleTest's note of its parameter.
            name = case.get("name", "?").split("  # GetParam() = ")[0]
            if case.get("status") == "disabled":
                continue
            failed = case.find("failure") is not None or case.get("status") == "fail"
            output = case.findtext("system-out") or ""
            found[name] = (not failed, output)
        return found


class Tally:
    """How often each test ran and failed, and where its first failure is kept."""

    def __init__(self, kept: Path):
        self.kept = kept
        self.runs: dict[str, int] = {}
        self.failures: dict[str, int] = {}
        self.first: dict[str, Path] = {}

    def add(self, suite: str, name: str, passed: bool, output: str) -> None:
        key = f"{suite}: {name}"
        self.runs[key] = self.runs.get(key, 0) + 1
        if passed:
            return
        self.failures[key] = self.failures.get(key, 0) + 1
        if key not in self.first:
            path = self.kept / suite / (name.replace("/", "_") + ".log")
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(output)
            self.first[key] = path

    def report(self) -> str:
        lines = ["failed  runs  test"]
        for key in sorted(self.runs, key=lambda k: (-self.failures.get(k, 0), k)):
            line = f"{self.failures.get(key, 0):>6}  {self.runs[key]:>4}  {key}"
            if key in self.first:
                line += f"  (first failure: {self.first[key].relative_to(ROOT)})"
            lines.append(line)
        return "\n".join(lines)


def machine() -> str:
    load = os.getloadavg()[0]
    processes = sum(1 for name in os.listdir("/proc") if name.isdigit())
    return f"load average {load:.1f}, {processes} processes"


def build(presets: list[str], trees: list[Path], jobs: int) -> None:
    environment = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=str(jobs))
    for tree_root in trees:
        for preset in presets:
            tree = tree_root / preset
            say(f"building {tree.relative_to(ROOT)}")
            for command in (["cmake", "--preset", preset, "-B", str(tree)], ["cmake", "--build", str(tree)]):
                done = subprocess.run(command, cwd=ROOT, env=environment, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=3600, check=False)
                if done.returncode != 0:
                    sys.stdout.write(done.stdout.decode(errors="replace")[-4000:])
                    raise RuntimeError(f"{' '.join(command)} failed with exit status {done.returncode}")


def main() -> int:
    summary = __doc__.split("\n\n")[0].replace("The runner of scripts/soak: the", "The")
    parser = argparse.ArgumentParser(prog="scripts/soak", description=summary)
    parser.add_argument("rounds", nargs="?", type=int, default=10, help="rounds (default 10)")
    parser.add_argument("--windows", action="store_true",
                        help="the Windows suites too (win64-ci and win32-ci under Wine)")
    parser.add_argument("--no-linux", action="store_true", help="leave out the Linux suite")
    parser.add_argument("--jobs", type=int, default=4, help="ctest -j and build jobs of each copy (default 4)")
    parser.add_argument("--busy", type=int, default=os.cpu_count(),
                        help="busy loops (default: one for each processor)")
    parser.add_argument("--crowd", type=int, default=3000, help="idle processes in the crowd (default 3000)")
    parser.add_argument("--crowd-fds", type=int, default=16, help="descriptors each of them holds (default 16)")
    parser.add_argument("--no-ptys", action="store_true", help="no pseudo-terminals opened and closed")
    parser.add_argument("--deadline", type=int, default=3600,
                        help="seconds that a suite's run may take before it is stopped (default 3600)")
    parser.add_argument("--test-timeout", type=int, default=900,
                        help="seconds that one test may take (ctest --timeout, default 900)")
    parser.add_argument("--no-build", action="store_true", help="use the build trees as they are")
    options = parser.parse_args()
    if options.rounds < 1:
        parser.error("ROUNDS must be 1 or more")

    suites = ([] if options.no_linux else SUITES["linux"]) + (SUITES["windows"] if options.windows else [])
    if not suites:
        parser.error("no suite to run")
    soak = ROOT / "build" / "soak"
    trees = [soak / f"tree-{copy}" for copy in range(1, COPIES + 1)]
    logs = soak / "logs"
    logs.mkdir(parents=True, exist_ok=True)
    tally = Tally(soak / "first-failures")
    if tally.kept.exists():
        for old in sorted(tally.kept.rglob("*"), reverse=True):
            old.unlink() if old.is_file() else old.rmdir()
    if not options.no_build:
        build(suites, trees, options.jobs)

    load = Load(options.busy, options.crowd, options.crowd_fds, not options.no_ptys)
    runs: list[Run] = []

    def stopped(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")

    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stopped)
    started = time.monotonic()
    try:
        load.start()
        for round_number in range(1, options.rounds + 1):
            for suite in suites:
                say(f"round {round_number} of {options.rounds}: {suite}, {COPIES} copies at once ({machine()})")
                runs = [Run(tree / suite, options.jobs, options.test_timeout,
                            logs / f"{suite}-round{round_number}-copy{copy}.log",
                            logs / f"{suite}-copy{copy}.xml") for copy, tree in enumerate(trees, 1)]
                deadline = time.monotonic() + options.deadline
                for copy, run in enumerate(runs, 1):
                    trouble = run.wait(deadline)
                    results = run.results()
                    failed = sorted(name for name, (passed, _) in results.items() if not passed)
                    for name, (passed, output) in results.items():
                        tally.add(suite, name, passed, output)
                    if trouble or not results:
                        why = trouble or f"ctest ended with exit status {run.process.returncode} and no results"
                        tally.add(suite, "(the run as a whole)", False,
                                  why + "\n" + run.log.read_text(errors="replace")[-8000:])
                        failed.append(f"(the run: {why})")
                    elif run.process.returncode not in (0, 8):
                        # 8: ctest's status for failed tests, counted above
                        tally.add(suite, "(the run as a whole)", False,
                                  f"ctest ended with exit status {run.process.returncode}\n" +
                                  run.log.read_text(errors="replace")[-8000:])
                        failed.append(f"(the run: exit status {run.process.returncode})")
                    else:
                        tally.add(suite, "(the run as a whole)", True, "")
                    seconds = int(time.monotonic() - run.started)
                    say(f"  copy {copy}: {len(results)} tests in {seconds} s, "
                        + (f"failed: {', '.join(failed)}" if failed else "no failure"))
                runs = []
    except KeyboardInterrupt:
        say("stopped; what ran so far:")
    finally:
        for run in runs:
            run.stop()
        load.stop()

    report = tally.report()
    (soak / "report.txt").write_text(report + "\n")
    print(report)
    failing = sum(1 for key in tally.failures)
    say(f"{len(tally.runs)} tests, {failing} of them failed at least once; {int(time.monotonic() - started)} s; "
        f"this report is kept in {(soak / 'report.txt').relative_to(ROOT)}, every run's log in "
        f"{logs.relative_to(ROOT)}")
    if os.geteuid() != 0:
        say("as a user who is not root the held-port tests ran blind to every process outside each run "
            "(see held_port_tests_see_every_process)")
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
