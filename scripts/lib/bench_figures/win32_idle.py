# SPDX-License-Identifier: GPL-3.0-or-later
"""Win32 under Wine: system calls and processor ticks of the program and of
Wine's own processes while it is left alone, against an empty window."""

from __future__ import annotations

import argparse
import statistics
from pathlib import Path

from bench_common import COUNT, TICKS, ZERO, Row, build
from bench_wine import IDLE_SECONDS, WineSession

# What the runner prints while this figure is measured.
TITLE = "the Win32 program idle under Wine"
PRESETS = ["win64"]


def measure(options: argparse.Namespace) -> list[Row]:
    folder = build("win64")
    exes = [folder / "src" / "ui" / "win32" / "kelvor-panel.exe", folder / "bench" / "win32_empty_window_stays.exe"]
    runs = max(3, options.repetitions // 3)
    own: dict[Path, list[tuple[int, int]]] = {exe: [] for exe in exes}
    wine: dict[Path, list[tuple[int, int]]] = {exe: [] for exe in exes}
    by_process: dict[Path, dict[str, list[tuple[int, int]]]] = {exe: {} for exe in exes}
    with WineSession() as session:
        for i in range(runs):
            for exe in (exes if i % 2 == 0 else reversed(exes)):
                counted, wine_own = session.idle(exe)
                own[exe].append(counted)
                wine[exe].append((sum(v[0] for v in wine_own.values()), sum(v[1] for v in wine_own.values())))
                for name, v in wine_own.items():
                    by_process[exe].setdefault(name, []).append(v)
    panel, empty = exes

    def medians(exe: Path, name: str) -> str:
        values = by_process[exe].get(name, [])
        if not values:
            return "not running"
        return (f"{statistics.median(v[0] for v in values):g} calls, "
                f"{statistics.median(v[1] for v in values):g} ticks")
    processes = "\n".join(f"  - `{name}`: {medians(panel, name)} (beside the empty window: {medians(empty, name)})"
                          for name in sorted(set(by_process[panel]) | set(by_process[empty])))
    base = "empty Win32 window, open"
    rows = []
    for whose, counts, goal, (met, miss) in (("the program's process", own, "0", ZERO),
                                             ("Wine's own processes", wine, "reported apart", (None, ZERO[1]))):
        for k, what in enumerate(("system calls", "processor ticks")):
            rows.append(Row(f"Win32 under Wine, idle {IDLE_SECONDS} s: {what} of {whose}",
                            [c[k] for c in counts[panel]], base, [c[k] for c in counts[empty]],
                            COUNT if k == 0 else TICKS, goal, met, miss, note=None if rows else "win32_idle",
                            fields={"seconds": IDLE_SECONDS, "runs": runs, "processes": processes}))
    return rows
