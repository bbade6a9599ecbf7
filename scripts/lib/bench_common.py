# SPDX-License-Identifier: GPL-3.0-or-later
"""What every figure of scripts/bench uses: units, the rows of the table and
their notes, building a preset, Google Benchmark runs, interleaved samples,
the processes' ticks and system calls, frames on the screen, the Xvfb server
and the X programs started on it (bench.py is the runner; bench_figures/ has
one file per figure)."""

from __future__ import annotations

import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

import gadget_table

ROOT = Path(__file__).resolve().parents[2]
OWN_PORTS = ROOT / "tests" / "support" / "own-ports"
OUTPUT = ROOT / "docs" / "bench.md"
NOTES = Path(__file__).with_name("bench_notes.md")

# The one mark of a cell that has no value: no ratio, no goal, no verdict.
NO_VALUE = "—"


# --- units -----------------------------------------------------------------

# Each unit is a list of (scale, suffix), from the smallest; a value is shown
# in the largest suffix it reaches.
TIME_NS = [(1.0, "ns"), (1e3, "µs"), (1e6, "ms"), (1e9, "s")]
BYTES = [(1.0, "B"), (1024.0, "KiB"), (1024.0**2, "MiB")]
COUNT = [(1.0, "")]
TICKS = [(1.0, "ticks")]
MIB = 1024.0**2


def show(value: float, unit: list[tuple[float, str]]) -> str:
    scale, suffix = unit[0]
    for s, x in unit:
        if abs(value) >= s:
            scale, suffix = s, x
    number = value / scale
    text = f"{number:.0f}" if abs(number) >= 100 else f"{number:.3g}"
    return f"{text} {suffix}".rstrip()


# --- rows and notes ----------------------------------------------------------

Goal = Callable[[float, float], bool]
Miss = Callable[[float, float], str]


@dataclass
class Row:
    figure: str
    samples: list[float]
    baseline: str
    baseline_samples: list[float]
    unit: list[tuple[float, str]]
    goal: str | None = None
    # Decides the goal from the figure's median and the ratio of medians;
    # None for a figure that is reported without a verdict.
    met: Goal | None = None
    # How far the goal was missed, for the table when it was.
    miss: Miss = lambda median, ratio: ""
    # The note of bench_notes.md that describes this row, and the run's
    # values for its {fields}; rows of one figure name it once.
    note: str | None = None
    fields: dict[str, object] = field(default_factory=dict)
    # A second baseline shown beside the first, with the ratio to it.
    also: tuple[str, list[float]] | None = None
    # How busy the machine was while the figure was measured (the runner
    # fills it in).
    machine: str = NO_VALUE

    def cells(self) -> list[str]:
        median = statistics.median(self.samples)
        ratio, ratio_text = ratio_of(median, self.baseline_samples)
        spread = f"{show(min(self.samples), self.unit)} – {show(max(self.samples), self.unit)}"
        base_text = self._baseline_text(self.baseline, self.baseline_samples)
        if self.also:
            base_text += f"; {self._baseline_text(*self.also)}, ratio {ratio_of(median, self.also[1])[1]}"
        if self.met is None:
            verdict = NO_VALUE
        elif self.met(median, ratio):
            verdict = "yes"
        else:
            how = self.miss(median, ratio)
            verdict = f"no ({how})" if how else "no"
        return [self.figure, show(median, self.unit), spread, base_text, ratio_text,
                self.goal or NO_VALUE, verdict, self.machine]

    def _baseline_text(self, name: str, samples: list[float]) -> str:
        return (f"{name}: {show(statistics.median(samples), self.unit)} "
                f"({show(min(samples), self.unit)} – {show(max(samples), self.unit)})")


def ratio_of(median: float, baseline: list[float]) -> tuple[float, str]:
    """The ratio of a median to a baseline's median, and its text."""
    base = statistics.median(baseline)
    if base:
        ratio = median / base
        return ratio, f"{ratio:.2f}" if ratio < 100 else f"{ratio:.0f}"
    # nothing at all in the baseline, as in an idle count
    if median == 0:
        return 1.0, NO_VALUE
    return float("inf"), "∞"


HEADER = ["Figure", "Median", "Range (min – max)", "Baseline: median (range)",
          "Ratio", "Goal", "Met?", "Machine"]


def table(rows: list[Row]) -> str:
    lines = ["| " + " | ".join(HEADER) + " |", "|" + "|".join("---" for _ in HEADER) + "|"]
    for row in rows:
        lines.append("| " + " | ".join(c.replace("|", "\\|") for c in row.cells()) + " |")
    return "\n".join(lines)


def read_notes() -> dict[str, str]:
    """The notes of bench_notes.md by name (the text under each "## name")."""
    notes: dict[str, list[str]] = {}
    current: list[str] | None = None
    for line in NOTES.read_text().splitlines():
        if line.startswith("## "):
            current = notes.setdefault(line[3:].strip(), [])
        elif current is not None:
            current.append(line)
    return {name: "\n".join(lines).strip() for name, lines in notes.items()}


def under(limit: float, unit: list[tuple[float, str]]) -> tuple[Goal, Miss]:
    """The goal 'median under limit', and the text of how far it missed."""
    return (lambda median, ratio: median < limit,
            lambda median, ratio: f"{show(median - limit, unit)} over")


def at_most(limit: float, unit: list[tuple[float, str]]) -> tuple[Goal, Miss]:
    """The goal 'median at most limit', and the text of how far it missed."""
    return (lambda median, ratio: median <= limit,
            lambda median, ratio: f"{show(median - limit, unit)} over")


def at_most_ratio(limit: float, points: bool = False) -> tuple[Goal, Miss]:
    """The goal 'ratio at most limit'; missed by so many points (hundredths
    of the baseline) or by so many times the allowed ratio."""
    if points:
        return (lambda median, ratio: ratio <= limit,
                lambda median, ratio: f"{(ratio - limit) * 100:.0f} points over")
    return (lambda median, ratio: ratio <= limit,
            lambda median, ratio: f"{ratio / limit:.2f} × the allowed ratio")


def at_most_more(limit: float, base: list[float], unit: list[tuple[float, str]]) -> tuple[Goal, Miss]:
    """The goal 'median at most limit over the baseline's median', and the
    text of how far it missed."""
    floor = statistics.median(base)
    return (lambda median, ratio: median - floor <= limit,
            lambda median, ratio: f"{show(median - floor - limit, unit)} over; {show(median - floor, unit)} more")


ZERO: tuple[Goal, Miss] = (lambda median, ratio: median == 0, lambda median, ratio: f"{median:g} over")


# --- building and running --------------------------------------------------

def progress(line: str) -> None:
    """A line on standard error while the benchmarks run, so that the table
    on standard output stays whole."""
    print(f"bench: {line}", file=sys.stderr, flush=True)


_built: set[str] = set()


def build(preset: str) -> Path:
    """Configures and builds a CMake preset once per run; returns its build folder."""
    if preset not in _built:
        progress(f"building the {preset} preset ...")
        for command in (["cmake", "--preset", preset], ["cmake", "--build", "--preset", preset]):
            done = subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
            if done.returncode != 0:
                sys.stderr.write(done.stdout)
                sys.exit(f"bench: '{' '.join(command)}' failed")
        _built.add(preset)
    return ROOT / "build" / preset


def panel_table() -> gadget_table.Table:
    """The window and gadgets as the program's gadget table has them."""
    return gadget_table.load([str(build("bench") / "tools" / "kelvor-gadget-table")])


def google_benchmark(binary: Path, names: str, repetitions: int, counters: tuple[str, ...] = (),
                     counted: dict[str, list[float]] | None = None) -> dict[str, list[float]]:
    """Runs a Google Benchmark binary with its repetitions interleaved at
    random and returns the time per iteration (ns) of every repetition, by
    benchmark name. The values of the named counters, in every repetition
    that reports them, are appended to `counted`."""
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
        if run.get("error_occurred"):
            sys.exit(f"bench: {binary.name}: {run['name']}: {run.get('error_message', 'failed')}")
        samples.setdefault(run["run_name"], []).append(run["real_time"] * scale[run["time_unit"]])
        for name in counters:
            if name in run and counted is not None:
                counted.setdefault(name, []).append(float(run[name]))
    return samples


def scan_floor_work() -> str:
    """The work of the holder scan's floor, as its program lists it, in
    the lines of a Markdown list under a note."""
    done = subprocess.run([str(build("bench") / "bench" / "kelvor_scan_floor"), "--work"],
                          stdout=subprocess.PIPE, text=True, check=True)
    return "\n".join(f"  - {step}" for step in done.stdout.splitlines())


def interleaved(commands: dict[str, object], runs: int, measure: Callable[[object], object]) -> dict[str, list]:
    """`runs` samples of each command, after one warm-up run of each (so
    that all find their files in the page cache), taken in turns whose order
    alternates, so that none always follows another."""
    for command in commands.values():
        measure(command)
    samples: dict[str, list] = {name: [] for name in commands}
    for k in range(runs):
        for name in (list(commands) if k % 2 == 0 else list(reversed(commands))):
            samples[name].append(measure(commands[name]))
    return samples


# --- processes: ticks, system calls, idle counts ----------------------------

def process_ticks(pid: int) -> int:
    """Processor ticks (user and system, all threads) the process has used."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def peak_resident(pid: int) -> float:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return float(line.split()[1]) * 1024
    return 0.0


def strace_calls(report: Path) -> int:
    """The number of system calls in a report of strace -c; strace writes
    no table at all when nothing was called."""
    for line in report.read_text().splitlines() if report.exists() else []:
        fields = line.split()
        if fields and fields[-1] == "total":
            return int(fields[3])
    return 0


def idle_counts(pids: list[int], seconds: float) -> dict[int, tuple[int, int]]:
    """System calls (strace -c -f attached to every thread) and processor
    ticks of each process while all are left alone for `seconds`."""
    with tempfile.TemporaryDirectory(prefix="kelvor-strace-") as folder:
        tracers = {}
        for pid in pids:
            threads = [t.name for t in Path(f"/proc/{pid}/task").iterdir()]
            report = Path(folder) / f"{pid}.txt"
            tracers[pid] = (subprocess.Popen(
                ["strace", "-c", "-f", "-o", str(report)] + [a for t in threads for a in ("-p", t)],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), report)
        time.sleep(0.5)  # attached
        before = {pid: process_ticks(pid) for pid in pids}
        time.sleep(seconds)
        ticks = {pid: process_ticks(pid) - before[pid] for pid in pids}
        for tracer, _ in tracers.values():
            tracer.send_signal(signal.SIGINT)
        for tracer, _ in tracers.values():
            tracer.wait(timeout=30)
        return {pid: (strace_calls(report), ticks[pid]) for pid, (_, report) in tracers.items()}


def settle(pid: int, quiet_seconds: float = 1.0, limit_seconds: float = 20.0) -> None:
    """Waits until a process has used no processor tick for quiet_seconds
    (its start-up is over), at most limit_seconds."""
    end = time.monotonic() + limit_seconds
    time.sleep(quiet_seconds)
    last = process_ticks(pid)
    while time.monotonic() < end:
        time.sleep(quiet_seconds)
        now = process_ticks(pid)
        if now == last:
            return
        last = now


# --- the first frame on the screen ------------------------------------------

def capture(display: str, frame: list[int]) -> bytes:
    """The RGB pixels of a rectangle (x, y, width, height) of the screen."""
    x, y, width, height = frame
    return subprocess.run(["import", "-display", display, "-window", "root", "-crop",
                           f"{width}x{height}+{x}+{y}", "-depth", "8", "rgb:-"],
                          check=True, capture_output=True).stdout


def held_frame(command: list[str], env: dict[str, str]) -> bytes:
    """Runs a start-up probe held at the moment it times (KELVOR_BENCH_HOLD:
    it prints its window's client area and waits for the end of its input)
    and captures that area of the screen then."""
    program = subprocess.Popen(command, env=dict(env, KELVOR_BENCH_HOLD="1"), stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    frame = None
    for line in program.stdout:
        if line.startswith("frame "):
            frame = [int(v) for v in line.split()[1:]]
            break
    pixels = capture(env["DISPLAY"], frame) if frame else b""
    program.stdin.close()
    program.stdout.read()
    program.wait(timeout=60)
    if not frame:
        sys.exit(f"bench: {Path(command[-1]).name} showed no frame")
    return pixels


def dark_pixels(pixels: bytes) -> int:
    """Pixels of text (and of the controls' darkest edges): the background
    of every window here is light."""
    return sum(1 for k in range(0, len(pixels), 3) if sum(pixels[k:k + 3]) < 240)


def check_frames(captures: dict[str, bytes], empty: str, pairs: list[tuple[str, str]]) -> str:
    """Checks the frames captured at the moment timed, as the notes say:
    the empty window drawn (its background, nothing dark), text in every
    other window; returns them in words, with the pixels in which each pair
    of frames differs."""
    dark = {name: dark_pixels(p) for name, p in captures.items()}
    if dark[empty] != 0 or any(dark[name] == 0 for name in captures if name != empty):
        sys.exit(f"bench: a window was timed before its frame was on the screen: dark pixels {dark}")
    texts = ", ".join(f"{dark[name]} in {name}" for name in captures if name != empty)
    differing = "; ".join(
        f"{b} differs from {a} in {sum(1 for k in range(0, len(captures[a]), 3) if captures[a][k:k + 3] != captures[b][k:k + 3])} pixels"
        for a, b in pairs)
    return (f"dark pixels of text in the client area, {texts}, and none in {empty}, which shows its "
            f"background; {differing}")


# --- the Qt program ----------------------------------------------------------

class Xvfb:
    """An X server of the benchmark's own on a free display (Xvfb picks the
    number with -displayfd), stopped by its process id."""

    def __enter__(self) -> "Xvfb":
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.process.kill()
            sys.exit("bench: Xvfb did not start")
        self.runtime = tempfile.TemporaryDirectory(prefix="kelvor-bench-")
        self.env = dict(os.environ, DISPLAY=f":{number}", QT_QPA_PLATFORM="xcb",
                        XDG_RUNTIME_DIR=self.runtime.name)
        return self

    def __exit__(self, *_) -> None:
        self.process.terminate()
        self.process.wait()
        self.runtime.cleanup()


def program_window(pid: int, env: dict[str, str]) -> str:
    """The X window id of the process's shown window, once it is shown."""
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)],
                           env=env, stdout=subprocess.PIPE, text=True, timeout=30, check=True)
    return found.stdout.split()[0]


def click_in_window(window: str, env: dict[str, str], x: int, y: int) -> None:
    """A left click at (x, y) in the client area of an X window, raised
    first: the baseline windows open at the same place."""
    subprocess.run(["xdotool", "windowraise", window, "mousemove", "--window", window, str(x), str(y),
                    "click", "1"], env=env, check=True)


def stop_program(process: subprocess.Popen, name: str) -> None:
    """Ends a program by its id with SIGTERM, which kelvor-panel handles as
    its close box, and waits for it."""
    process.terminate()
    try:
        code = process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        sys.exit(f"bench: {name} did not end on SIGTERM")
    if name == "kelvor-panel" and code != 0:
        sys.exit(f"bench: kelvor-panel ended with {code} on SIGTERM")
