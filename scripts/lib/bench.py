#!/usr/bin/env python3
"""The benchmark driver behind scripts/bench: measures every figure side by
side with its baseline, prints one Markdown table and writes docs/bench.md.

Each figure is one function decorated with @figure. It builds what it needs
(build(preset)), measures the figure and its baseline several times in the
same run, interleaved, and returns one or more Row objects holding the raw
samples. The table shows the median and the range (min-max) of each, the
ratio of the medians and whether the goal is met, so that one noisy sample
does not decide the result. To add a figure, write another such function:
nothing else needs to change.
"""

from __future__ import annotations

import argparse
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

ROOT = Path(__file__).resolve().parents[2]
OUTPUT = ROOT / "docs" / "bench.md"


# --- units -----------------------------------------------------------------

# Each unit is a list of (scale, suffix), from the smallest; a value is shown
# in the largest suffix it reaches.
TIME_NS = [(1.0, "ns"), (1e3, "µs"), (1e6, "ms"), (1e9, "s")]
BYTES = [(1.0, "B"), (1024.0, "KiB"), (1024.0**2, "MiB")]
COUNT = [(1.0, "")]


def show(value: float, unit: list[tuple[float, str]]) -> str:
    scale, suffix = unit[0]
    for s, x in unit:
        if abs(value) >= s:
            scale, suffix = s, x
    number = value / scale
    text = f"{number:.0f}" if abs(number) >= 100 else f"{number:.3g}"
    return f"{text} {suffix}".rstrip()


# --- rows ------------------------------------------------------------------

@dataclass
class Row:
    figure: str
    samples: list[float]
    baseline: str
    baseline_samples: list[float]
    unit: list[tuple[float, str]]
    goal: str
    # Decides the goal from the figure's median and the ratio of medians.
    met: Callable[[float, float], bool]
    # How far the goal was missed, for the table when it was.
    miss: Callable[[float, float], str] = lambda median, ratio: ""
    # What the figure and its baseline are, for the notes under the table;
    # rows of one figure give it once.
    notes: list[str] = field(default_factory=list)

    def cells(self) -> list[str]:
        median = statistics.median(self.samples)
        base = statistics.median(self.baseline_samples)
        ratio = median / base if base else float("inf")
        spread = f"{show(min(self.samples), self.unit)} – {show(max(self.samples), self.unit)}"
        base_text = (f"{self.baseline}: {show(base, self.unit)} "
                     f"({show(min(self.baseline_samples), self.unit)} – "
                     f"{show(max(self.baseline_samples), self.unit)})")
        if self.met(median, ratio):
            verdict = "yes"
        else:
            how = self.miss(median, ratio)
            verdict = f"no ({how})" if how else "no"
        return [self.figure, show(median, self.unit), spread, base_text, f"{ratio:.2f}",
                self.goal, verdict]


HEADER = ["Figure", "Median", "Range (min – max)", "Baseline: median (range)",
          "Ratio", "Goal", "Met?"]


def table(rows: list[Row]) -> str:
    lines = ["| " + " | ".join(HEADER) + " |", "|" + "|".join("---" for _ in HEADER) + "|"]
    for row in rows:
        lines.append("| " + " | ".join(c.replace("|", "\\|") for c in row.cells()) + " |")
    return "\n".join(lines)


# --- building and running --------------------------------------------------

_built: set[str] = set()


def build(preset: str) -> Path:
    """Configures and builds a CMake preset once per run; returns its build folder."""
    if preset not in _built:
        for command in (["cmake", "--preset", preset], ["cmake", "--build", "--preset", preset]):
            done = subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            if done.returncode != 0:
                sys.stderr.write(done.stdout)
                sys.exit(f"bench: '{' '.join(command)}' failed")
        _built.add(preset)
    return ROOT / "build" / preset


def google_benchmark(binary: Path, names: str, repetitions: int) -> dict[str, list[float]]:
    """Runs a Google Benchmark binary with its repetitions interleaved at
    random and returns the time per iteration (ns) of every repetition, by
    benchmark name."""
    done = subprocess.run(
        [str(binary), f"--benchmark_filter={names}",
         f"--benchmark_repetitions={repetitions}",
         "--benchmark_enable_random_interleaving=true",
         "--benchmark_min_time=0.1",
         "--benchmark_format=json"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        sys.exit(f"bench: {binary.name} failed")
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    samples: dict[str, list[float]] = {}
    for run in json.loads(done.stdout)["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        samples.setdefault(run["run_name"], []).append(run["real_time"] * scale[run["time_unit"]])
    return samples


# --- figures ---------------------------------------------------------------

FIGURES: list[Callable[[argparse.Namespace], list[Row]]] = []


def figure(function: Callable[[argparse.Namespace], list[Row]]):
    FIGURES.append(function)
    return function


def under(limit: float, unit: list[tuple[float, str]]):
    """The goal 'median under limit', and the text of how far it missed."""
    return (lambda median, ratio: median < limit,
            lambda median, ratio: f"{show(median - limit, unit)} over")


@figure
def core_pass(options: argparse.Namespace) -> list[Row]:
    folder = build("bench")
    runs = google_benchmark(folder / "bench" / "kelvor_core_bench",
                            "^BM_(PassAllNumbers|EmptyChainAllNumbers|PassOneNumber/.*)$",
                            options.repetitions)
    baseline = runs["BM_EmptyChainAllNumbers"]
    met, miss = under(1000.0, TIME_NS)
    one = {name: s for name, s in runs.items() if name.startswith("BM_PassOneNumber/")}
    dearest = max(one, key=lambda name: statistics.median(one[name]))
    chain = "11 do-nothing links"
    return [
        Row("Core: one pass of the handler chain, 27 gadget numbers in turn",
            runs["BM_PassAllNumbers"], chain, baseline, TIME_NS, "< 1 µs", met, miss,
            notes=[CORE_PASS_NOTE]),
        Row(f"Core: one pass for the dearest gadget number ({dearest.split('/')[1]})",
            one[dearest], chain, baseline, TIME_NS, "< 1 µs", met, miss),
    ]


CORE_PASS_NOTE = """\
Core pass: `kelvor::runHandlerChain` over gadgets and a serial port that do
  nothing (the message box of 110 and 111 returns at once), the gadget
  number going round the 21 event numbers (the Tab cycle) and six numbers that
  no link claims (a value box, a status text, the port status line, 0, -1,
  100000). The baseline is the same walk through a chain of eleven
  do-nothing links called through function pointers, as the real chain is
  called: the ratio is what the links' own work costs over the bare chain.
  The dearest gadget number is the one with the highest median among passes
  for each number alone."""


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


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=9,
                        help="samples of each figure and baseline (default 9)")
    parser.add_argument("--output", type=Path, default=OUTPUT,
                        help="the Markdown file to write (default docs/bench.md)")
    options = parser.parse_args()

    rows: list[Row] = []
    for measure in FIGURES:
        rows.extend(measure(options))
    text = table(rows)
    print(text)

    today = datetime.date.today().isoformat()
    options.output.parent.mkdir(parents=True, exist_ok=True)
    options.output.write_text(
        "# Benchmarks\n\n"
        f"Written by `scripts/bench` on {today}, on {machine()}.\n\n"
        f"{text}\n\n"
        f"Every figure and its baseline are measured in the same run, "
        f"{options.repetitions} times each, interleaved; the table shows the median "
        f"and the range of those samples, and the ratio of the two medians.\n\n"
        + "".join(f"- {note}\n" for row in rows for note in row.notes))


if __name__ == "__main__":
    main()
