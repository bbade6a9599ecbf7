# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows figures' Wine environment: the prefix, Xvfb and wineserver of
the Windows tests' fixture, kept for one figure."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from bench_common import ROOT, idle_counts, process_ticks, settle
from bench_load import count_own_ticks
from wine_state import fixture_env

# --- the Windows program under Wine ----------------------------------------
# Start-up, idle and size of the Windows builds. The Wine figures share one
# environment: the prefix, Xvfb and wineserver of the Windows tests' fixture
# (tests/win32/wine-fixture.sh), made under a temporary folder for the figure
# and removed after it, with every process it started stopped by its pid.

WINE = "/usr/lib/wine/wine64"
WINE_FIXTURE = ROOT / "tests" / "win32" / "wine-fixture.sh"
IDLE_SECONDS = 10
# The processes of the idle console that keeps the desktop up between runs.
KEEPER_NAMES = {"cmd.exe", "start.exe", "conhost.exe"}


def recorded_pid(record: Path) -> int | None:
    """The process id that a record of the fixture holds ("PID START", as
    tests/win32/rig-processes.sh writes it), None where there is none."""
    try:
        fields = record.read_text().split()
    except OSError:
        return None
    return int(fields[0]) if fields and fields[0].isdigit() else None


def _ticks_if_there(pid: int) -> int:
    try:
        return process_ticks(pid)
    except (OSError, IndexError):
        return 0


class WineSession:
    """The fixture's Wine prefix, kept for one figure. Its wineserver runs
    throughout; one idle console process (cmd.exe reading a pipe) keeps the
    prefix's desktop process running between runs too, so that no run pays
    for Wine's own start. Managed = "N" there: no window waits for a window
    manager."""

    def __enter__(self) -> "WineSession":
        self.state = Path(tempfile.mkdtemp(prefix="kelvor-bench-wine."))
        done = subprocess.run(["bash", str(WINE_FIXTURE), "setup", str(self.state)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            sys.stderr.write(done.stdout)
            self._remove()
            sys.exit("bench: the Wine prefix could not be made")
        self.env = dict(os.environ, **fixture_env(self.state))
        self.prefix = self.env["WINEPREFIX"]
        self.keeper = subprocess.Popen([WINE, "cmd.exe"], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       env=self.env)
        return self

    def __exit__(self, *exc) -> None:
        # The processor time of the prefix's processes that the benchmark does
        # not wait for (its X server, window manager, wineserver and Wine's
        # own services) is the benchmark's, not a neighbour's.
        recorded = {pid for f in self.state.glob("*.pid") if (pid := recorded_pid(f)) is not None}
        count_own_ticks(sum(_ticks_if_there(pid) for pid in (recorded | set(self.processes())) - {self.keeper.pid}))
        self.keeper.stdin.close()
        try:
            self.keeper.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.keeper.kill()
            self.keeper.wait()
        self._remove()

    def _remove(self) -> None:
        subprocess.run(["bash", str(WINE_FIXTURE), "cleanup", str(self.state)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.state, ignore_errors=True)

    def run(self, exe: Path) -> float:
        """Runs a program to its end; the time from its start (ns)."""
        start = time.perf_counter_ns()
        done = subprocess.run([WINE, str(exe)], env=self.env, timeout=120,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter_ns() - start
        if done.returncode != 0:
            sys.exit(f"bench: {exe.name} under Wine ended with {done.returncode}")
        return float(elapsed)

    def processes(self) -> dict[int, str]:
        """Every process of this prefix, by pid, with its name: the Wine
        processes whose environment names the prefix, and its wineserver."""
        found: dict[int, str] = {}
        marker = f"WINEPREFIX={self.prefix}\0".encode()
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if marker not in (entry / "environ").read_bytes() + b"\0":
                    continue
                command = (entry / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            found[int(entry.name)] = command.replace("\\", "/").rsplit("/", 1)[-1] or "?"
        server = recorded_pid(self.state / "wineserver.pid")
        if server is not None:
            found[server] = "wineserver"
        return found

    def windows_pid(self, unix_pid: int) -> int:
        """The Windows process id that Wine gave the process of a Unix pid."""
        done = subprocess.run([WINE, "tasklist"], env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, timeout=60)
        try:
            name = Path(f"/proc/{unix_pid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
        except OSError:
            return -1
        name = name.replace("\\", "/").rsplit("/", 1)[-1].lower()
        for line in done.stdout.splitlines():
            fields = line.split()
            if len(fields) >= 2 and fields[0].lower() == name and fields[1].isdigit():
                return int(fields[1])
        return -1

    def idle(self, exe: Path) -> tuple[tuple[int, int], dict[str, tuple[int, int]]]:
        """Starts a program, lets it settle, then counts for IDLE_SECONDS the
        system calls and ticks of its process and of each of Wine's own
        processes; closes it. Returns ((calls, ticks), {Wine process:
        (calls, ticks)})."""
        program = subprocess.Popen([WINE, str(exe)], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            settle(program.pid)
            others = {pid: name for pid, name in self.processes().items()
                      if pid not in (program.pid, self.keeper.pid) and name not in KEEPER_NAMES}
            counted = idle_counts([program.pid, *others], IDLE_SECONDS)
            wine_own: dict[str, tuple[int, int]] = {}
            for pid, name in others.items():
                c, t = wine_own.get(name, (0, 0))
                wine_own[name] = (c + counted[pid][0], t + counted[pid][1])
            return counted[program.pid], wine_own
        finally:
            # Closed as a user would close it; ended by its pid if it does not end.
            if program.poll() is None:
                subprocess.run([WINE, "taskkill", "/pid", str(self.windows_pid(program.pid))], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            try:
                program.wait(timeout=15)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
