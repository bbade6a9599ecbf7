# SPDX-License-Identifier: GPL-3.0-or-later
"""The termios port's opening at desktop scale.

The port layer refuses a terminal that another process holds by looking at
the descriptors of every process it can see, so its opening grows with the
machine. This figure measures the opening and the port selector's reopening
(bench/port_open_bench.cpp) and a port-list event of the Qt program to its
status line (bench/qt_port_event_bench.cpp) on the machine as it is and
beside crowds of processes that bench/port_open_crowd.cpp starts and stops,
each against the floor: the same system calls without the scan.
"""

from __future__ import annotations

import argparse
import os
import select
import subprocess
import sys
from pathlib import Path

import bench_common as bench

# (what the machine holds besides itself, processes, descriptors each, goal in ns or None, goal's text).
# The goal at 2 000 extra processes stands for 50 000 descriptors in all, which
# they hold with the machine's own.
SIZES = [
    ("the machine as it is", 0, 0, 2e6, "< 2 ms"),
    ("2 000 extra processes × 20 descriptors", 2000, 20, 16e6, "< 16 ms"),
    ("10 000 extra processes × 20 descriptors", 10000, 20, 100e6, "< 100 ms"),
    ("one extra process holding {held} descriptors", 1, 20000, None, None),
]
# What the runner prints while this figure is measured.
TITLE = "the Linux port's opening beside crowds of processes"

CROWD_DEADLINE_SECONDS = 900
READY_SECONDS = 120


class Crowd:
    """The crowd program's children, held while the block runs, then ended
    by the crowd by their ids; the crowd itself is ended by its own id."""

    def __init__(self, program: Path, processes: int, descriptors: int) -> None:
        self.command = [str(program), str(processes), str(descriptors), str(CROWD_DEADLINE_SECONDS)]
        self.processes = processes
        self.held = descriptors
        self.process: subprocess.Popen | None = None

    def __enter__(self) -> "Crowd":
        if self.processes == 0:
            return self
        self.process = subprocess.Popen(self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], READY_SECONDS)
        line = self.process.stdout.readline() if ready else ""
        if not line.startswith("ready"):
            self.__exit__()
            sys.exit(f"bench: the crowd of {self.processes} processes did not start ({line.strip() or 'no answer'})")
        self.held = int(line.split()[2])  # fewer where the limit of descriptors cannot be raised
        return self

    def __exit__(self, *_) -> None:
        if self.process is None:
            return
        self.process.stdin.close()  # the crowd ends its children by their ids, then itself
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()  # its children end on its death (PR_SET_PDEATHSIG)
            self.process.wait()
        self.process = None


def thousands(number: int) -> str:
    return f"{number:,}".replace(",", " ")


def seen() -> tuple[int, int]:
    """The processes and descriptors that /proc shows this process."""
    processes = descriptors = 0
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            descriptors += len(os.listdir(f"/proc/{name}/fd"))
            processes += 1
        except OSError:
            pass
    return processes, descriptors


def measure(options: argparse.Namespace) -> list:
    folder = bench.build("bench") / "bench"
    Row, TIME_NS = bench.Row, bench.TIME_NS
    result = []
    counts = []
    for label, processes, descriptors, limit, goal in SIZES:
        with Crowd(folder / "kelvor_port_open_crowd", processes, descriptors) as crowd:
            label = label.format(held=thousands(crowd.held))
            processes_seen, descriptors_seen = seen()
            counts.append(f"{label}: {thousands(processes_seen)} processes, "
                          f"{thousands(descriptors_seen)} descriptors")
            port = bench.google_benchmark(folder / "kelvor_port_open_bench",
                                          "^BM_(Port|Floor)(FirstOpening|Reopening)/", options.repetitions)
            program = bench.google_benchmark(folder / "kelvor_qt_port_event_bench",
                                             "^BM_(Floor)?ProgramPortEvent$", options.repetitions)
        met, miss = bench.under(limit, TIME_NS) if limit else (None, lambda median, ratio: "")
        floor = "floor: the same calls without the scan"
        # Google Benchmark names a benchmark timed by hand ".../manual_time".
        name = {key.split("/")[0]: value for key, value in port.items()}
        result += [
            Row(f"Linux port: first opening, {label}", name["BM_PortFirstOpening"], floor,
                name["BM_FloorFirstOpening"], TIME_NS, goal, met, miss),
            Row(f"Linux port: reopening of the port just held, {label}", name["BM_PortReopening"], floor,
                name["BM_FloorReopening"], TIME_NS),
            Row(f"Linux program: port-list event to its status line, {label}", program["BM_ProgramPortEvent"],
                floor, program["BM_FloorProgramPortEvent"], TIME_NS, goal, met, miss),
        ]
    result[0].note = "port_open"
    result[0].fields = {"counts": "; ".join(counts)}
    return result
