# SPDX-License-Identifier: GPL-3.0-or-later
"""The size of each Windows build's kelvor-panel.exe, against the
empty window and the floor, and that no DLL lies beside it."""

from __future__ import annotations

import argparse

from bench_common import BYTES, Row, build, show

# What the runner prints while this figure is measured.
TITLE = "the Windows programs' sizes"
# Sizes do not depend on the machine's load, which is not looked at for them.
TIMED = False
PRESETS = ["win64", "win32"]
# The goal, and why it is what it is (written under the table too).
GOAL_RATIO = 1.3
GOAL_REASON = (f"Goal: at most {GOAL_RATIO:g} times the floor's size, and no DLL beside the program. When the "
               f"goal was set the programs were 1.21 (x64) and 1.15 (x86) times the floor, the panel's own code "
               f"20 and 24 KiB over the toolkit's and the run-times'; the goal lets that code grow by about half "
               f"(x64) before it fails.")


def measure(options: argparse.Namespace) -> list[Row]:
    rows = []
    for preset, arch in (("win64", "x64"), ("win32", "x86")):
        folder = build(preset)
        program = folder / "src" / "ui" / "win32"
        beside = sorted(p.name for p in program.iterdir() if p.name.lower().endswith(".dll"))
        size = [float((program / "kelvor-panel.exe").stat().st_size)]
        floor = [float((folder / "bench" / "win32_floor_window.exe").stat().st_size)]
        limit = GOAL_RATIO * floor[0]
        rows += [
            Row(f"Size of the {arch} kelvor-panel.exe (static, stripped)", size, f"floor, {arch}", floor,
                BYTES, f"≤ {GOAL_RATIO:g} × floor, no DLL beside it",
                lambda median, ratio, beside=beside: ratio <= GOAL_RATIO and not beside,
                lambda median, ratio, beside=beside, limit=limit: "; ".join(
                    ([f"{show(median - limit, BYTES)} over"] if median > limit else [])
                    + ([f"beside it: {', '.join(beside)}"] if beside else [])),
                note="win32_size" if arch == "x64" else None, fields={"goal": GOAL_REASON}),
            Row(f"Size of the {arch} kelvor-panel.exe, against an empty window", size,
                f"empty Win32 window, {arch}", [float((folder / "bench" / "win32_empty_window.exe").stat().st_size)],
                BYTES),
        ]
    return rows
