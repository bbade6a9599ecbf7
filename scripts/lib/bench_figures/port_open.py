# SPDX-License-Identifier: GPL-3.0-or-later
"""The termios port's opening at desktop scale, against the scan's floor.

The port layer refuses a terminal that another process holds by looking at
the descriptors of every process it can see, so its opening grows with the
machine. This figure measures the opening and the port selector's reopening
(bench/port_open_bench.cpp) and a port-list event of the Qt program to its
status line (bench/qt_port_event_bench.cpp) on the machine as it is and
beside crowds of processes that bench/port_open_crowd.cpp starts and stops.
Each is measured, interleaved in the same binary, against the floor: the
scan's floor (bench/scan_floor.h, the least that the guarantee needs, with
the same threads) followed by the bare opening; and, beside it, against the
bare opening alone (bench/floor_serial_port.h).
"""

from __future__ import annotations

import argparse
import select
import statistics
import subprocess
import sys
from pathlib import Path

import bench_common as bench

# What the machine holds besides itself: (label, processes, descriptors each,
# samples as many times the run's repetitions). One table of 20 000 is shared
# out slice by slice as the threads wake, so its times spread most (a standard
# deviation of about 6 % on a quiet machine, in the scan and its floor alike):
# the median of 9 samples then lands 15 % over the floor's in one run of
# three, and 27 samples keep that row as steady as the others.
SIZES = [
    ("the machine as it is", 0, 0, 1),
    ("2 000 extra processes × 20 descriptors", 2000, 20, 1),
    ("10 000 extra processes × 20 descriptors", 10000, 20, 1),
    ("one extra process holding {held} descriptors", 1, 20000, 3),
]
# The goal, and why it is what it is (written under the table too).
GOAL_RATIO = 1.15
GOAL_REASON = (f"Goal: at most {GOAL_RATIO:g} times the floor at every size, for the first opening, the "
               f"reopening and the program's port-list event: what the port layer adds to the kernel's work "
               f"(its bookkeeping, the lookup of the program's own terminals) with the same threads woken the "
               f"same way. At a load average of 5 (on 15 processors) the medians on the machine as it was "
               f"(260 processes) were 1.05 (first opening) and 1.06 (reopening) times the floor; under loads of "
               f"50 to 200 they ranged from 0.65 to 1.19 over all sizes. The goal leaves about three times the "
               f"port layer's own share.")

# What the runner prints while this figure is measured.
TITLE = "the Linux port's opening beside crowds of processes, against the scan's floor"
PRESETS = ["bench"]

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


def thousands(number: float) -> str:
    return f"{round(number):,}".replace(",", " ")


def by_name(runs: dict[str, list[float]]) -> dict[str, list[float]]:
    # Google Benchmark names a benchmark timed by hand ".../manual_time".
    return {key.split("/")[0]: value for key, value in runs.items()}


def measure(options: argparse.Namespace) -> list:
    folder = bench.build("bench") / "bench"
    Row, TIME_NS = bench.Row, bench.TIME_NS
    met, miss = bench.at_most_ratio(GOAL_RATIO, points=True)
    goal = f"≤ {GOAL_RATIO:g} × floor"
    floor = "floor: the scan's floor, then the bare opening"
    bare = "the bare opening without a scan"
    result = []
    for label, processes, descriptors, times in SIZES:
        with Crowd(folder / "kelvor_port_open_crowd", processes, descriptors) as crowd:
            label = label.format(held=thousands(crowd.held))
            counters: dict[str, list[float]] = {}
            port = by_name(bench.google_benchmark(
                folder / "kelvor_port_open_bench", "^BM_(Port|ScanFloor|Bare)(FirstOpening|Reopening)/",
                options.repetitions * times, counters=("processes", "descriptors"), counted=counters))
            program = by_name(bench.google_benchmark(
                folder / "kelvor_qt_port_event_bench", "^BM_(|ScanFloor|Bare)ProgramPortEvent$",
                options.repetitions * times))
        seen = (f"{thousands(statistics.median(counters['processes']))} processes, "
                f"{thousands(statistics.median(counters['descriptors']))} descriptors")
        for what, name in (("first opening", "FirstOpening"), ("reopening of the port just held", "Reopening")):
            result.append(Row(f"Linux port: {what}, {label} ({seen})", port[f"BM_Port{name}"], floor,
                              port[f"BM_ScanFloor{name}"], TIME_NS, goal, met, miss,
                              also=(bare, port[f"BM_Bare{name}"])))
        result.append(Row(f"Linux program: port-list event to its status line, {label} ({seen})",
                          program["BM_ProgramPortEvent"], "floor: the same with the scan's floor",
                          program["BM_ScanFloorProgramPortEvent"], TIME_NS, goal, met, miss,
                          also=("with the bare opening", program["BM_BareProgramPortEvent"])))
    result[0].note = "port_open"
    result[0].fields = {"work": bench.scan_floor_work(), "goal": GOAL_REASON}
    return result
