# SPDX-License-Identifier: GPL-3.0-or-later
"""Win32 under Wine: start-up to the first complete paint of all gadgets, then
exit, against the floor and an empty window."""

from __future__ import annotations

import argparse

from bench_common import TIME_NS, Row, at_most_ratio, build, check_frames, held_frame, interleaved
from bench_wine import WINE, WineSession

# What the runner prints while this figure is measured.
TITLE = "Win32 start-up under Wine"
PRESETS = ["win64"]
# The goal, and why it is what it is (written under the table too).
GOAL_RATIO = 1.2
GOAL_REASON = (f"Goal: at most {GOAL_RATIO:g} times the floor. Two runs on a quiet machine (load averages under 3, on "
               f"15 processors) gave medians of 0.81 and 1.00 times it, earlier runs 0.78 to 1.13 under load "
               f"averages of 6 to 30 and 1.18 under one of 200 (they spread with Wine's own work); the goal fails a start-up that takes a fifth longer than the toolkit's own for this "
               f"screen.")


def measure(options: argparse.Namespace) -> list[Row]:
    folder = build("win64") / "bench"
    exes = {"the panel's": folder / "win32_startup_probe.exe", "the floor's": folder / "win32_floor_window.exe",
            "the empty window": folder / "win32_empty_window.exe"}
    with WineSession() as wine:
        frames = check_frames({name: held_frame([WINE, str(exe)], wine.env) for name, exe in exes.items()},
                              "the empty window", [("the panel's", "the floor's")])
        samples = interleaved(exes, options.repetitions, wine.run)
    met, miss = at_most_ratio(GOAL_RATIO, points=True)
    panel = samples["the panel's"]
    return [
        Row("Win32 under Wine: start-up to the first complete paint of all gadgets, then exit", panel,
            "floor: the same gadgets without the core", samples["the floor's"], TIME_NS, f"≤ {GOAL_RATIO:g} × floor",
            met, miss, note="win32_startup", fields={"runs": options.repetitions, "frames": frames,
                                                          "goal": GOAL_REASON}),
        Row("Win32 under Wine: the same, against an empty window", panel, "empty Win32 window",
            samples["the empty window"], TIME_NS),
    ]
