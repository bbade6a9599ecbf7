#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The benchmark driver behind scripts/bench: measures every figure side by
side with its baselines, prints one Markdown table and writes docs/bench.md.

Each figure is one file of bench_figures/ beside this one, with a TITLE and
a measure(options) that builds what it needs (build(preset)), measures the
figure and its baselines several times in the same run, interleaved, and
returns Row objects holding the raw samples (bench_common.py has what the
figures share). The table shows the median and the range (min-max) of each,
the ratio of the medians and whether the goal is met, so that one noisy
sample does not decide the result. The notes under the table (what each
baseline is, why a goal is missed) are kept in bench_notes.md, one per
figure; a row names its note. To add a figure, write its file and its note
and name it in FIGURES below. While it runs, the runner says on standard
error which figure it is measuring and how long each took.
"""

from __future__ import annotations

import argparse
import datetime
import importlib
import os
import platform
import time
from pathlib import Path

from bench_common import NO_VALUE, OUTPUT, Row, progress, read_notes, table

# The figures in the order of the table: files of bench_figures/.
FIGURES = [
    "core_pass",
    "qt_gadget_event",
    "qt_startup",
    "qt_idle_and_memory",
    "linux_size",
    "port_open",
    "win32_startup",
    "win32_idle",
    "win32_size",
]


def machine() -> str:
    cpu = platform.processor() or platform.machine()
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{cpu}, {os.cpu_count()} logical processors, {platform.system()}"


def serial_ports() -> str:
    """Whether the machine's serial ports were covered by /dev/null for the
    run (tests/support/own-ports does that), in words for the notes."""
    null = os.stat("/dev/null").st_rdev
    nodes = [p for pattern in ("ttyS*", "ttyUSB*", "ttyACM*", "ttyAMA*") for p in Path("/dev").glob(pattern)]
    if all(p.stat().st_rdev == null for p in nodes):
        return ("Every serial port of the machine was /dev/null for this run (tests/support/own-ports), so "
                "the programs' COM1 opened no device and failed as a name that is no terminal does.")
    return "The machine's serial ports were not covered for this run: the programs opened its COM1."


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=9,
                        help="samples of each figure and baseline (default 9)")
    parser.add_argument("--idle-repetitions", type=int, default=3,
                        help="runs of the idle and memory figures (default 3)")
    parser.add_argument("--idle-seconds", type=float, default=10.0,
                        help="time left alone in each idle state (default 10)")
    parser.add_argument("--only", metavar="NAME", action="append",
                        help="measure only the figures whose name (file in bench_figures/) contains NAME")
    parser.add_argument("--output", type=Path, default=OUTPUT,
                        help="the Markdown file to write (default docs/bench.md)")
    options = parser.parse_args()

    notes = read_notes()
    load_start = os.getloadavg()[0]
    chosen = [name for name in FIGURES if not options.only or any(part in name for part in options.only)]
    rows: list[Row] = []
    started = time.monotonic()
    for k, name in enumerate(chosen, 1):
        figure = importlib.import_module(f"bench_figures.{name}")
        progress(f"{k}/{len(chosen)} {name}: {figure.TITLE} ...")
        begun = time.monotonic()
        rows.extend(figure.measure(options))
        progress(f"{k}/{len(chosen)} {name}: done in {time.monotonic() - begun:.0f} s")
    progress(f"all {len(chosen)} figures in {time.monotonic() - started:.0f} s")
    text = table(rows)
    print(text)

    if options.only and options.output == OUTPUT:
        return  # a partial table is not written over the whole one
    machine_note = notes["machine"].format(load_start=f"{load_start:.1f}", load_end=f"{os.getloadavg()[0]:.1f}",
                                           ports=serial_ports())
    today = datetime.date.today().isoformat()
    options.output.parent.mkdir(parents=True, exist_ok=True)
    options.output.write_text(
        "# Benchmarks\n\n"
        f"Written by `scripts/bench` on {today}, on {machine()}.\n\n"
        f"{text}\n\n"
        f"Every figure and its baselines are measured in the same run, "
        f"{options.repetitions} times each unless a note says otherwise, interleaved; the table shows "
        f"the median and the range of those samples, and the ratio of the two medians. "
        f"The goals of the toolkits' figures are set against their floor: the same gadgets built with "
        f"the same widgets or window classes, texts and fonts without the core (for the click, a plain "
        f"button and labels); the rows against an empty window are context and carry no goal. "
        f"{NO_VALUE} marks a cell without a value: no ratio where neither counted anything, "
        f"no goal, no verdict.\n\n"
        f"- {machine_note}\n"
        + "".join(f"- {notes[row.note].format(**row.fields)}\n" for row in rows if row.note))


if __name__ == "__main__":
    main()

