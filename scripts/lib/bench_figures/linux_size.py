# SPDX-License-Identifier: GPL-3.0-or-later
"""Linux: the size of kelvor-panel as built and stripped, against the empty
window and the floor."""

from __future__ import annotations

import argparse
import subprocess
import tempfile
from pathlib import Path

from bench_common import BYTES, Row, build

# What the runner prints while this figure is measured.
TITLE = "the Linux program's size"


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
            BYTES, note="linux_size"),
        Row("Linux: size of kelvor-panel, stripped", [program[1]], "empty window", [empty[1]], BYTES),
        Row("Linux: size of kelvor-panel, stripped, against the floor", [program[1]], "floor, stripped",
            [floor[1]], BYTES),
    ]
