# SPDX-License-Identifier: GPL-3.0-or-later
"""How busy the machine was around each figure of scripts/bench, so that a
reader can tell a regression from a neighbour's load.

Before and after each figure, when none of the benchmark's programs runs, the
runner looks at the machine for two seconds: the load averages, and twenty
times the number of runnable tasks (the fourth field of /proc/loadavg, less
the one reading it), which are then all the neighbours'. While the figure
runs, the processor time that the whole machine spent (/proc/stat) less the
benchmark's own (its children's, which it waits for, and the Wine processes
of its own prefixes, counted before they end) gives what the neighbours took
in processors' worth, and the processor time that the host took away from
this virtual machine (steal) is shown beside it. A figure is marked busy when
the neighbours kept at least BUSY_PROCESSORS processors' worth runnable at
either end on average, or took as much processor time while it ran."""

from __future__ import annotations

import os
import statistics
import time
from dataclasses import dataclass
from pathlib import Path

# A neighbour's load of one processor's worth already takes a processor from
# the scan's threads (one for each processor) and shares caches and memory
# with every other figure.
BUSY_PROCESSORS = 1.0
BUSY_TEXT = "one processor's worth"
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")

# Processor ticks of the benchmark's own processes that it does not wait for
# (the Wine processes of its prefixes), added by whoever ends them.
_unwaited_ticks = 0


def count_own_ticks(ticks: int) -> None:
    global _unwaited_ticks
    _unwaited_ticks += ticks


@dataclass
class Moment:
    load1: float
    load5: float
    runnable: float  # neighbours' runnable tasks, mean of the samples
    runnable_most: int

    def text(self) -> str:
        return (f"load {self.load1:.2f} / {self.load5:.2f}, neighbours' runnable tasks "
                f"{self.runnable:.1f} (at most {self.runnable_most})")


def moment(seconds: float = 2.0, samples: int = 20) -> Moment:
    """The machine while none of the benchmark's programs runs."""
    counts = []
    for k in range(samples):
        fields = Path("/proc/loadavg").read_text().split()
        counts.append(max(0, int(fields[3].split("/")[0]) - 1))  # less this process
        if k + 1 < samples:
            time.sleep(seconds / samples)
    load1, load5 = os.getloadavg()[:2]
    return Moment(load1, load5, statistics.mean(counts), max(counts))


def _machine_ticks() -> tuple[int, int]:
    """Busy and stolen ticks of all processors since boot."""
    fields = [int(v) for v in Path("/proc/stat").read_text().splitlines()[0].split()[1:]]
    user, nice, system, _idle, _iowait, irq, softirq, steal = fields[:8]
    return user + nice + system + irq + softirq, steal


def _own_ticks() -> float:
    t = os.times()
    return (t.user + t.system + t.children_user + t.children_system) * TICKS_PER_SECOND + _unwaited_ticks


@dataclass
class During:
    neighbours: float  # processors' worth of the neighbours' processor time
    stolen: float      # processors' worth taken by the host

    def text(self) -> str:
        return f"neighbours {self.neighbours:.1f} processors, host's steal {self.stolen:.1f}"


class Meter:
    """The neighbours' processor time while a figure runs."""

    def __enter__(self) -> "Meter":
        self.started = time.monotonic()
        self.busy, self.steal = _machine_ticks()
        self.own = _own_ticks()
        return self

    def __exit__(self, *_) -> None:
        seconds = max(time.monotonic() - self.started, 1e-3)
        busy, steal = _machine_ticks()
        own = _own_ticks() - self.own
        ticks = seconds * TICKS_PER_SECOND
        self.during = During(max(0.0, (busy - self.busy - own) / ticks), (steal - self.steal) / ticks)


@dataclass
class Load:
    before: Moment
    after: Moment
    during: During

    @property
    def busy(self) -> bool:
        return (max(self.before.runnable, self.after.runnable) >= BUSY_PROCESSORS
                or self.during.neighbours >= BUSY_PROCESSORS)

    def verdict(self) -> str:
        return "busy" if self.busy else "quiet"
