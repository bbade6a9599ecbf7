#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures every benchmark figure of kelvor-panel side by side with its
baselines, prints one Markdown table and writes it, with its notes, to
docs/bench.md.

Each figure and its baselines are measured several times in the same run,
interleaved, and the table shows the median and the range of each, the
ratio of the medians and whether the goal is met. Before and after each
figure the machine's load is looked at, and a figure measured while
neighbours kept at least one processor busy is marked busy, so that a
reader can tell a regression from a neighbour. The run builds the presets it
needs (bench, win64, win32) first, and runs inside tests/support/own-ports
(scripts/bench starts it there), so that no program of it opens a serial port
of the machine. While it runs it says on standard error which figure it is
measuring, how long each took and how busy the machine was.

Each figure is one file of bench_figures/ beside this one, with a TITLE and
a measure(options) that builds what it needs (build(preset)) and returns Row
objects holding the raw samples (bench_common.py has what the figures share,
bench_load.py the machine's load). The notes under the table (what each
baseline is, why a goal is missed) are kept in bench_notes.md, one per
figure; a row names its note. To add a figure, write its file and its note
and name it in FIGURES below.
"""

from __future__ import annotations

import argparse
import datetime
import importlib
import os
import platform
import subprocess
import time
from pathlib import Path

import bench_load
from bench_common import NO_VALUE, OUTPUT, ROOT, Row, build, progress, read_notes, table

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
    return f"{cpu}, {os.cpu_count()} logical processors, {platform.system()} {platform.release()}"


def source() -> str:
    """The commit measured, and whether the tree differed from it."""
    def git(*arguments: str) -> str:
        return subprocess.run(["git", *arguments], cwd=ROOT, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout.strip()
    commit = git("rev-parse", "--short=12", "HEAD") or "an unknown commit"
    changed = git("status", "--porcelain", "--untracked-files=no", "--", ".", ":!docs/bench.md")
    return f"commit {commit}" + (" with changes not committed" if changed else "")


def processes_and_descriptors() -> str:
    """The processes that /proc lists, and those of them that this run could
    look into with the descriptors they hold: what a holder scan of one of
    its programs could see."""
    listed = processes = descriptors = 0
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        listed += 1
        try:
            descriptors += len(os.listdir(f"/proc/{name}/fd"))
            processes += 1
        except OSError:
            pass
    def count(number: int) -> str:
        return f"{number:,}".replace(",", " ")
    return (f"{count(listed)} processes, of which it could look into {count(processes)}, holding "
            f"{count(descriptors)} descriptors")


def sight() -> str:
    """What the scans of this run could see, where it was less than the
    machine: tests/support/own-ports gives a user other than root a user
    namespace of its own, from which no process outside it can be looked
    into."""
    if os.geteuid() == 0:
        return ""
    return ("This run was not made by root, so tests/support/own-ports put it in a user namespace of its "
            "own, from which no process outside it can be looked into: the scans of the port's and the "
            "start-up's figures saw the benchmark's own processes and crowds only, not the machine's. Run "
            "scripts/bench as root for figures of the machine as it is.")


def serial_ports() -> str:
    """Whether the machine's serial ports were covered by /dev/null for the
    run (tests/support/own-ports does that), in words for the notes."""
    null = os.stat("/dev/null").st_rdev
    nodes = [p for pattern in ("ttyS*", "ttyUSB*", "ttyACM*", "ttyAMA*") for p in Path("/dev").glob(pattern)]
    if all(p.stat().st_rdev == null for p in nodes):
        return ("The run was inside tests/support/own-ports, in which every serial port of the machine "
                "is /dev/null: no program of it opened a port of the machine. Where a figure gives "
                "kelvor-panel a terminal as COM1, it is a pseudo-terminal of the benchmark's own; under "
                "Wine every COM port of the port list is a pseudo-terminal of the Wine fixture.")
    return "The machine's serial ports were not covered for this run: the programs opened its COM1."


def load_table(loads: list[tuple[str, bench_load.Load]]) -> str:
    lines = ["| Figure | Before | While it ran | After | Machine |", "|---|---|---|---|---|"]
    for name, load in loads:
        lines.append(f"| {name} | {load.before.text()} | {load.during.text()} | {load.after.text()} "
                     f"| {load.verdict()} |")
    return "\n".join(lines)


def main() -> None:
    # The help is the description above, without the part for developers.
    parser = argparse.ArgumentParser(prog="scripts/bench", description=__doc__.split("\n\nEach figure is one")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repetitions", type=int, default=9,
                        help="samples of each figure and baseline (default 9)")
    parser.add_argument("--idle-repetitions", type=int, default=3,
                        help="runs of the idle and memory figures (default 3)")
    parser.add_argument("--idle-seconds", type=float, default=10.0,
                        help="time left alone in each idle state (default 10)")
    parser.add_argument("--only", metavar="NAME", action="append",
                        help="measure only the figures whose name (file in bench_figures/) contains NAME; "
                             "the table is then printed, and docs/bench.md is left as it is")
    parser.add_argument("--output", type=Path, default=OUTPUT,
                        help="the Markdown file to write (default docs/bench.md)")
    options = parser.parse_args()

    notes = read_notes()
    measured = source()
    if sight():
        progress(sight())
    seen_start = processes_and_descriptors()
    chosen = [name for name in FIGURES if not options.only or any(part in name for part in options.only)]
    figures = {name: importlib.import_module(f"bench_figures.{name}") for name in chosen}
    # Everything is built before the first figure, so that no build runs
    # between a figure's look at the machine and its measurements.
    for preset in dict.fromkeys(p for figure in figures.values() for p in figure.PRESETS):
        build(preset)
    rows: list[Row] = []
    loads: list[tuple[str, bench_load.Load]] = []
    started = time.monotonic()
    for k, name in enumerate(chosen, 1):
        figure = figures[name]
        if not getattr(figure, "TIMED", True):
            progress(f"{k}/{len(chosen)} {name}: {figure.TITLE} ...")
            rows.extend(figure.measure(options))
            continue
        before = bench_load.moment()
        progress(f"{k}/{len(chosen)} {name}: {figure.TITLE} ({before.text()}) ...")
        begun = time.monotonic()
        with bench_load.Meter() as meter:
            figure_rows = figure.measure(options)
        load = bench_load.Load(before, bench_load.moment(), meter.during)
        for row in figure_rows:
            row.machine = load.verdict()
        rows.extend(figure_rows)
        loads.append((name, load))
        progress(f"{k}/{len(chosen)} {name}: done in {time.monotonic() - begun:.0f} s; while it ran "
                 f"{load.during.text()}; after it {load.after.text()}: {load.verdict()}")
    elapsed = time.monotonic() - started
    progress(f"all {len(chosen)} figures in {elapsed:.0f} s")
    text = table(rows)
    print(text)
    print()
    print(load_table(loads))

    if options.only and options.output == OUTPUT:
        return  # a partial table is not written over the whole one
    busy = [name for name, load in loads if load.busy]
    machine_note = notes["machine"].format(
        seen_start=seen_start, seen_end=processes_and_descriptors(), ports=serial_ports(), sight=sight(),
        busy=(f"Measured on a busy machine, so marked busy in the tables: {', '.join(busy)}." if busy
              else "No figure was measured on a busy machine."),
        threshold=bench_load.BUSY_TEXT)
    today = datetime.date.today().isoformat()
    options.output.parent.mkdir(parents=True, exist_ok=True)
    options.output.write_text(
        "# Benchmarks\n\n"
        f"Written by `scripts/bench` on {today} in {elapsed / 60:.0f} minutes, measuring {measured}, on "
        f"{machine()}.\n\n"
        f"{text}\n\n"
        f"Every figure and its baselines are measured in the same run, "
        f"{options.repetitions} times each unless a note says otherwise, interleaved; the table shows "
        f"the median and the range of those samples, and the ratio of the two medians. "
        f"The goals of the toolkits' figures are set against their floor: the same gadgets built with "
        f"the same widgets or window classes, texts and fonts without the core (for the click, a plain "
        f"button and labels); the port's opening against the least that its guarantee needs. Each goal's "
        f"note says what it was set from and with what margin. The rows against an empty window are "
        f"context and carry no goal. {NO_VALUE} marks a cell without a value: no ratio where neither counted "
        f"anything, no goal, no verdict; the sizes are not timed, so the machine's load is not looked at "
        f"for them.\n\n"
        "How busy the machine was around each figure (bench_load.py): the load averages over one and "
        "five minutes and the runnable tasks of other programs before and after it, and the processor "
        "time that other programs took while it ran.\n\n"
        f"{load_table(loads)}\n\n"
        f"- {machine_note}\n"
        + "".join(f"- {notes[row.note].format(**row.fields)}\n" for row in rows if row.note))


if __name__ == "__main__":
    main()
