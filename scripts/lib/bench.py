#!/usr/bin/env python3
"""The benchmark driver behind scripts/bench: measures every figure side by
side with its baselines, prints one Markdown table and writes docs/bench.md.

Each figure is one function decorated with @figure. It builds what it needs
(build(preset)), measures the figure and its baselines several times in the
same run, interleaved, and returns Row objects holding the raw samples. The
table shows the median and the range (min-max) of each, the ratio of the
medians and whether the goal is met, so that one noisy sample does not decide
the result. The notes under the table (what each baseline is, why a goal is
missed) are kept in bench_notes.md beside this file, one per figure; a row
names its note. To add a figure, write another such function and its note.
"""

from __future__ import annotations

import argparse
import datetime
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

import bench_port_open
from wine_state import fixture_env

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

    def cells(self) -> list[str]:
        median = statistics.median(self.samples)
        base = statistics.median(self.baseline_samples)
        if base:
            ratio = median / base
            ratio_text = f"{ratio:.2f}"
        else:  # nothing at all in the baseline, as in an idle count
            ratio = 1.0 if median == 0 else float("inf")
            ratio_text = NO_VALUE if median == 0 else "∞"
        spread = f"{show(min(self.samples), self.unit)} – {show(max(self.samples), self.unit)}"
        base_text = (f"{self.baseline}: {show(base, self.unit)} "
                     f"({show(min(self.baseline_samples), self.unit)} – "
                     f"{show(max(self.baseline_samples), self.unit)})")
        if self.met is None:
            verdict = NO_VALUE
        elif self.met(median, ratio):
            verdict = "yes"
        else:
            how = self.miss(median, ratio)
            verdict = f"no ({how})" if how else "no"
        return [self.figure, show(median, self.unit), spread, base_text, ratio_text,
                self.goal or NO_VALUE, verdict]


HEADER = ["Figure", "Median", "Range (min – max)", "Baseline: median (range)",
          "Ratio", "Goal", "Met?"]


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


def check_frames(captures: dict[str, bytes], panel: str, floor: str, empty: str) -> str:
    """Checks the frames captured at the moment timed, as the notes say:
    the empty window drawn (its background, nothing dark), text in every
    other window, the floor's screen the panel's; returns them in words."""
    dark = {name: dark_pixels(p) for name, p in captures.items()}
    differing = sum(1 for k in range(0, len(captures[panel]), 3)
                    if captures[panel][k:k + 3] != captures[floor][k:k + 3])
    if dark[empty] != 0 or any(dark[name] == 0 for name in captures if name != empty):
        sys.exit(f"bench: a window was timed before its frame was on the screen: dark pixels {dark}")
    others = ", ".join(f"{dark[name]} in {name}" for name in captures if name not in (panel, empty))
    return (f"dark pixels of text in the client area, {dark[panel]} in the panel's, {others}, and "
            f"none in the empty window, which shows its background; the floor's frame differs from "
            f"the panel's in {differing} pixels")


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


def start_to_frame_and_exit_ns(command: list[str], env: dict[str, str]) -> tuple[float, float]:
    """One run of a start-up probe: the time from starting it to its first
    frame on the screen (which it prints as "painted" and the monotonic
    clock's nanoseconds) and to its exit."""
    start = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    elapsed = time.clock_gettime_ns(time.CLOCK_MONOTONIC) - start
    painted = [line.split()[1] for line in done.stdout.splitlines() if line.startswith("painted ")]
    if done.returncode != 0 or not painted:
        sys.stderr.write(done.stderr)
        sys.exit(f"bench: {Path(command[0]).name} ended with {done.returncode} and printed {done.stdout!r}")
    return float(int(painted[0]) - start), float(elapsed)


FIGURES: list[Callable[[argparse.Namespace], list[Row]]] = []


def figure(function: Callable[[argparse.Namespace], list[Row]]):
    FIGURES.append(function)
    return function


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
    chain = "as many do-nothing handlers"
    return [
        Row("Core: one pass of the handler chain, 27 gadget numbers in turn",
            runs["BM_PassAllNumbers"], chain, baseline, TIME_NS, "< 1 µs", met, miss, note="core_pass"),
        Row(f"Core: one pass for the dearest gadget number ({dearest.split('/')[1]})",
            one[dearest], chain, baseline, TIME_NS, "< 1 µs", met, miss),
    ]


@figure
def qt_gadget_event(options: argparse.Namespace) -> list[Row]:
    folder = build("bench")
    runs = google_benchmark(folder / "bench" / "kelvor_qt_gadget_event_bench",
                            "^BM_(QtPanelGadgetEvent|PlainWidgetsButtonEvent)$", options.repetitions)
    floor = runs["BM_PlainWidgetsButtonEvent"]
    met, miss = at_most_more(1e6, floor, TIME_NS)
    return [Row("Qt: one gadget event, click to every value box written and painted (offscreen)",
                runs["BM_QtPanelGadgetEvent"], "floor: plain button and labels", floor, TIME_NS,
                "≤ floor + 1 ms", met, miss, note="qt_gadget_event")]


@figure
def qt_startup(options: argparse.Namespace) -> list[Row]:
    folder = build("bench") / "bench"
    commands = {"the panel's": [str(folder / "kelvor_qt_startup_probe")],
                "the floor's": [str(folder / "kelvor_qt_floor_window")],
                "the window with one label": [str(folder / "kelvor_qt_empty_window"), "text"],
                "the empty window": [str(folder / "kelvor_qt_empty_window")]}
    runs = options.repetitions * 3
    with Xvfb() as x:
        frames = check_frames({name: held_frame(c, x.env) for name, c in commands.items()},
                              "the panel's", "the floor's", "the empty window")
        samples = interleaved(commands, runs, lambda command: start_to_frame_and_exit_ns(command, x.env))
    frame = {name: [paint for paint, _ in s] for name, s in samples.items()}
    end = {name: [exit for _, exit in s] for name, s in samples.items()}
    panel, floor = "the panel's", "the floor's"
    met, miss = at_most_ratio(1.15, points=True)
    return [
        Row("Qt: start-up to the first frame of all gadgets on the screen (Xvfb)", frame[panel],
            "floor: the same gadgets without the core", frame[floor], TIME_NS, "≤ 1.15 × floor", met, miss,
            note="qt_startup", fields={"runs": runs, "frames": frames}),
        Row("Qt: the same, then exit", end[panel], "floor", end[floor], TIME_NS, "≤ 1.15 × floor", met, miss),
        Row("Qt: start-up to the first frame, against an empty window", frame[panel],
            "empty 635×400 QWidget", frame["the empty window"], TIME_NS),
        Row("Qt: start-up to the first frame, against a window showing one line of text", frame[panel],
            "empty window with one label", frame["the window with one label"], TIME_NS),
    ]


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


@figure
def qt_idle_and_memory(options: argparse.Namespace) -> list[Row]:
    folder = build("bench")
    program = str(folder / "src" / "ui" / "qt" / "kelvor-panel")
    baselines = {"empty": [str(folder / "bench" / "kelvor_qt_empty_window"), "stay"],
                 "floor": [str(folder / "bench" / "kelvor_qt_floor_window"), "stay"],
                 "text": [str(folder / "bench" / "kelvor_qt_empty_window"), "stay", "text"]}
    states = ["as started", "focus on a button", "focus in the port list's edit field"]
    clicks = {states[1]: (210, 20), states[2]: (70, 382)}  # + of the start portion; the port list
    counts: dict[str, list[tuple[tuple[int, int], tuple[int, int]]]] = {s: [] for s in states}
    memory: dict[str, list[float]] = {name: [] for name in ["panel", *baselines]}
    seconds = options.idle_seconds
    # The program's COM1 is a pseudo-terminal of the benchmark's own, held
    # here, and every serial port of the machine is /dev/null to it
    # (tests/support/own-ports, whose process id the program keeps).
    master, slave = os.openpty()
    com1 = os.ttyname(slave)
    os.close(slave)
    with Xvfb() as x:
        for _ in range(options.idle_repetitions):
            # The program as a user starts it: no command line. It opens COM1
            # as it starts and closes it on SIGTERM.
            panel = subprocess.Popen([str(OWN_PORTS), "--com1", com1, program], env=x.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            others = {name: subprocess.Popen(c, env=x.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                             stderr=subprocess.DEVNULL, text=True)
                      for name, c in baselines.items()}
            try:
                for other in others.values():
                    other.stdout.readline()  # "painted"
                window = program_window(panel.pid, x.env)
                # There is no window manager to activate the new window, as
                # one would: the keyboard focus is given to it directly.
                subprocess.run(["xdotool", "windowraise", window, "windowfocus", "--sync", window],
                               env=x.env, check=True)
                time.sleep(1.0)  # the first paint done and the pass of start-up's focus over
                memory["panel"].append(peak_resident(panel.pid))
                for name, other in others.items():
                    memory[name].append(peak_resident(other.pid))
                for state in states:
                    if state in clicks:
                        click_in_window(window, x.env, *clicks[state])
                        time.sleep(1.0)
                    counted = idle_counts([panel.pid, others["empty"].pid], seconds)
                    counts[state].append((counted[panel.pid], counted[others["empty"].pid]))
            finally:
                stop_program(panel, "kelvor-panel")
                for other in others.values():
                    stop_program(other, "a baseline window")
    os.close(master)
    rows = []
    for state in states:
        goal, (met, miss) = ("0", ZERO) if state != states[2] else ("reported apart", (None, ZERO[1]))
        for k, (what, unit) in enumerate((("system calls", COUNT), ("processor ticks", TICKS))):
            rows.append(Row(f"Qt: idle {seconds:g} s, {state}: {what}", [c[0][k] for c in counts[state]],
                            "empty window", [c[1][k] for c in counts[state]], unit, goal, met, miss,
                            note=None if rows else "qt_idle", fields={"runs": options.idle_repetitions}))
    met, miss = at_most_more(3 * MIB, memory["floor"], BYTES)
    more = {name: show(statistics.median(memory["panel"]) - statistics.median(memory[name]), BYTES)
            for name in ("floor", "empty", "text")}
    rows += [
        Row("Qt: peak resident memory (VmHWM) of kelvor-panel", memory["panel"],
            "floor: the same gadgets without the core", memory["floor"], BYTES, "≤ floor + 3 MiB", met, miss,
            note="qt_memory", fields={"over_" + name: value for name, value in more.items()}),
        Row("Qt: the same, against an empty window", memory["panel"], "empty window", memory["empty"], BYTES),
        Row("Qt: the same, against a window showing one line of text", memory["panel"],
            "empty window with one label", memory["text"], BYTES),
    ]
    return rows


@figure
def linux_size(options: argparse.Namespace) -> list[Row]:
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


# --- the Windows program under Wine ----------------------------------------
# Start-up, idle and size of the Windows builds. The Wine figures share one
# environment: the prefix, Xvfb and wineserver of the Windows tests' fixture
# (tests/win32/wine-fixture.sh), made under a temporary folder for the figure
# and removed after it, with every process it started stopped by its pid.

@figure
def port_open(options: argparse.Namespace) -> list[Row]:
    return bench_port_open.rows(options, sys.modules[__name__])


WINE = "/usr/lib/wine/wine64"
WINE_FIXTURE = ROOT / "tests" / "win32" / "wine-fixture.sh"
IDLE_SECONDS = 10
# The processes of the idle console that keeps the desktop up between runs.
KEEPER_NAMES = {"cmd.exe", "start.exe", "conhost.exe"}


class WineSession:
    """The fixture's Wine prefix, kept for one figure. Its wineserver runs
    throughout; one idle console process (cmd.exe reading a pipe) keeps the
    prefix's desktop process running between runs too, so that no run pays
    for Wine's own start. Managed = "N" there: no window waits for a window
    manager."""

    def __enter__(self) -> "WineSession":
        self.state = Path(tempfile.mkdtemp(prefix="kelvor-bench-wine."))
        done = subprocess.run(["bash", str(WINE_FIXTURE), "setup", str(self.state)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            sys.stderr.write(done.stdout)
            self._remove()
            sys.exit("bench: the Wine prefix could not be made")
        self.env = dict(os.environ, **fixture_env(self.state))
        self.prefix = self.env["WINEPREFIX"]
        self.keeper = subprocess.Popen([WINE, "cmd.exe"], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       env=self.env)
        return self

    def __exit__(self, *exc) -> None:
        self.keeper.stdin.close()
        try:
            self.keeper.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.keeper.kill()
            self.keeper.wait()
        self._remove()

    def _remove(self) -> None:
        subprocess.run(["bash", str(WINE_FIXTURE), "cleanup", str(self.state)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.state, ignore_errors=True)

    def run(self, exe: Path) -> float:
        """Runs a program to its end; the time from its start (ns)."""
        start = time.perf_counter_ns()
        done = subprocess.run([WINE, str(exe)], env=self.env, timeout=120,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter_ns() - start
        if done.returncode != 0:
            sys.exit(f"bench: {exe.name} under Wine ended with {done.returncode}")
        return float(elapsed)

    def processes(self) -> dict[int, str]:
        """Every process of this prefix, by pid, with its name: the Wine
        processes whose environment names the prefix, and its wineserver."""
        found: dict[int, str] = {}
        marker = f"WINEPREFIX={self.prefix}\0".encode()
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if marker not in (entry / "environ").read_bytes() + b"\0":
                    continue
                command = (entry / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            found[int(entry.name)] = command.replace("\\", "/").rsplit("/", 1)[-1] or "?"
        server = self.state / "wineserver.pid"
        if server.exists():
            found[int(server.read_text())] = "wineserver"
        return found

    def windows_pid(self, unix_pid: int) -> int:
        """The Windows process id that Wine gave the process of a Unix pid."""
        done = subprocess.run([WINE, "tasklist"], env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, timeout=60)
        try:
            name = Path(f"/proc/{unix_pid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
        except OSError:
            return -1
        name = name.replace("\\", "/").rsplit("/", 1)[-1].lower()
        for line in done.stdout.splitlines():
            fields = line.split()
            if len(fields) >= 2 and fields[0].lower() == name and fields[1].isdigit():
                return int(fields[1])
        return -1

    def idle(self, exe: Path) -> tuple[tuple[int, int], dict[str, tuple[int, int]]]:
        """Starts a program, lets it settle, then counts for IDLE_SECONDS the
        system calls and ticks of its process and of each of Wine's own
        processes; closes it. Returns ((calls, ticks), {Wine process:
        (calls, ticks)})."""
        program = subprocess.Popen([WINE, str(exe)], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            settle(program.pid)
            others = {pid: name for pid, name in self.processes().items()
                      if pid not in (program.pid, self.keeper.pid) and name not in KEEPER_NAMES}
            counted = idle_counts([program.pid, *others], IDLE_SECONDS)
            wine_own: dict[str, tuple[int, int]] = {}
            for pid, name in others.items():
                c, t = wine_own.get(name, (0, 0))
                wine_own[name] = (c + counted[pid][0], t + counted[pid][1])
            return counted[program.pid], wine_own
        finally:
            # Closed as a user would close it; ended by its pid if it does not end.
            if program.poll() is None:
                subprocess.run([WINE, "taskkill", "/pid", str(self.windows_pid(program.pid))], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            try:
                program.wait(timeout=15)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()


@figure
def win32_startup(options: argparse.Namespace) -> list[Row]:
    folder = build("win64") / "bench"
    exes = {"the panel's": folder / "win32_startup_probe.exe", "the floor's": folder / "win32_floor_window.exe",
            "the empty window": folder / "win32_empty_window.exe"}
    with WineSession() as wine:
        frames = check_frames({name: held_frame([WINE, str(exe)], wine.env) for name, exe in exes.items()},
                              "the panel's", "the floor's", "the empty window")
        samples = interleaved(exes, options.repetitions, wine.run)
    met, miss = at_most_ratio(1.5)
    panel = samples["the panel's"]
    return [
        Row("Win32 under Wine: start-up to the first complete paint of all gadgets, then exit", panel,
            "floor: the same gadgets without the core", samples["the floor's"], TIME_NS, "≤ 1.5 × floor",
            met, miss, note="win32_startup", fields={"runs": options.repetitions, "frames": frames}),
        Row("Win32 under Wine: the same, against an empty window", panel, "empty Win32 window",
            samples["the empty window"], TIME_NS),
    ]


@figure
def win32_idle(options: argparse.Namespace) -> list[Row]:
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


@figure
def win32_size(options: argparse.Namespace) -> list[Row]:
    rows = []
    limit = 256 * 1024
    for preset, arch in (("win64", "x64"), ("win32", "x86")):
        folder = build(preset)
        dist = ROOT / "dist" / "windows" / arch
        beside = sorted(p.name for p in dist.iterdir() if p.name.lower().endswith(".dll"))
        size = [float((dist / "kelvor-panel.exe").stat().st_size)]
        rows += [
            Row(f"Size of dist/windows/{arch}/kelvor-panel.exe (static, stripped)", size,
                f"empty Win32 window, {arch}", [float((folder / "bench" / "win32_empty_window.exe").stat().st_size)],
                BYTES, "≤ 256 KiB, no DLL beside it",
                lambda median, ratio, beside=beside: median <= limit and not beside,
                lambda median, ratio, beside=beside: "; ".join(
                    ([f"{show(median - limit, BYTES)} over"] if median > limit else [])
                    + ([f"beside it: {', '.join(beside)}"] if beside else [])),
                note="win32_size" if arch == "x64" else None),
            Row(f"Size of dist/windows/{arch}/kelvor-panel.exe, against the floor", size, f"floor, {arch}",
                [float((folder / "bench" / "win32_floor_window.exe").stat().st_size)], BYTES),
        ]
    return rows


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
                        help="measure only the figures whose function name contains NAME")
    parser.add_argument("--output", type=Path, default=OUTPUT,
                        help="the Markdown file to write (default docs/bench.md)")
    options = parser.parse_args()

    notes = read_notes()
    load_start = os.getloadavg()[0]
    rows: list[Row] = []
    for measure in FIGURES:
        if options.only and not any(name in measure.__name__ for name in options.only):
            continue
        rows.extend(measure(options))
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
