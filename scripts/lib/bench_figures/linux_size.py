# SPDX-License-Identifier: GPL-3.0-or-later
"""Linux: the size of kelvor-panel as built and stripped, against the empty
window and the floor."""

from __future__ import annotations

import argparse
import subprocess
import tempfile
from pathlib import Path

from bench_common import BYTES, Row, at_most, build, show

# What the runner prints while this figure is measured.
TITLE = "the Linux program's size"
# Sizes do not depend on the machine's load, which is not looked at for them.
TIMED = False
PRESETS = ["bench"]
# The goal, and why it is what it is (written under the table too).
GOAL_STRIPPED_BYTES = 176 * 1024
GOAL_REASON = (f"Goal: stripped, at most {show(GOAL_STRIPPED_BYTES, BYTES)}. When the goal was set it was "
               f"141 KiB (the floor, which has no core, port layer or scan, 31 KiB); the goal allows a quarter "
               f"more.")


def measure(options: argparse.Namespace) -> list[Row]:
    folder = build("bench")
    with tempfile.TemporaryDirectory(prefix="kelvor-strip-") as scratch:
        def sizes(binary: Path) -> tuple[float, float]:
            stripped = Path(scratch) / binary.name
            subprocess.run(["strip", "-o", str(stripped), str(binary)], check=True)
            return float(binary.stat().st_size), float(stripped.stat().st_size)
        program = sizes(folder / "src" / "ui" / "qt" / "kelvor-panel")
        empty = sizes(folder / "bench" / "kelvor_qt_empty_window")
        floor = sizes(folder / "bench" / "kelvor_qt_floor_window")
    return [
        Row("Linux: size of kelvor-panel, as built (Release)", [program[0]], "empty window", [empty[0]],
            BYTES, note="linux_size", fields={"goal": GOAL_REASON}),
        Row("Linux: size of kelvor-panel, stripped", [program[1]], "empty window", [empty[1]], BYTES,
            f"≤ {show(GOAL_STRIPPED_BYTES, BYTES)}", *at_most(GOAL_STRIPPED_BYTES, BYTES)),
        Row("Linux: size of kelvor-panel, stripped, against the floor", [program[1]], "floor, stripped",
            [floor[1]], BYTES),
    ]
