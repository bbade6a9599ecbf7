# SPDX-License-Identifier: GPL-3.0-or-later
"""The size of each Windows build's kelvor-panel.exe, against the
empty window and the floor, and that no DLL lies beside it."""

from __future__ import annotations

import argparse

from bench_common import BYTES, Row, build, show

# What the runner prints while this figure is measured.
TITLE = "the Windows programs' sizes"


def measure(options: argparse.Namespace) -> list[Row]:
    rows = []
    limit = 256 * 1024
    for preset, arch in (("win64", "x64"), ("win32", "x86")):
        folder = build(preset)
        program = folder / "src" / "ui" / "win32"
        beside = sorted(p.name for p in program.iterdir() if p.name.lower().endswith(".dll"))
        size = [float((program / "kelvor-panel.exe").stat().st_size)]
        rows += [
            Row(f"Size of the {arch} kelvor-panel.exe (static, stripped)", size,
                f"empty Win32 window, {arch}", [float((folder / "bench" / "win32_empty_window.exe").stat().st_size)],
                BYTES, "≤ 256 KiB, no DLL beside it",
                lambda median, ratio, beside=beside: median <= limit and not beside,
                lambda median, ratio, beside=beside: "; ".join(
                    ([f"{show(median - limit, BYTES)} over"] if median > limit else [])
                    + ([f"beside it: {', '.join(beside)}"] if beside else [])),
                note="win32_size" if arch == "x64" else None),
            Row(f"Size of the {arch} kelvor-panel.exe, against the floor", size, f"floor, {arch}",
                [float((folder / "bench" / "win32_floor_window.exe").stat().st_size)], BYTES),
        ]
    return rows
