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
import shlex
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
    # Decides the goal from the figure's median and the ratio of medians;
    # None for a figure that is reported without a goal.
    met: Callable[[float, float], bool] | None
    # How far the goal was missed, for the table when it was.
    miss: Callable[[float, float], str] = lambda median, ratio: ""
    # What the figure and its baseline are, for the notes under the table;
    # rows of one figure give it once.
    notes: list[str] = field(default_factory=list)

    def cells(self) -> list[str]:
        median = statistics.median(self.samples)
        base = statistics.median(self.baseline_samples)
        if base:
            ratio = median / base
            ratio_text = f"{ratio:.2f}"
        else:  # nothing at all in the baseline, as in an idle count
            ratio = 1.0 if median == 0 else float("inf")
            ratio_text = "–" if median == 0 else "∞"
        spread = f"{show(min(self.samples), self.unit)} – {show(max(self.samples), self.unit)}"
        base_text = (f"{self.baseline}: {show(base, self.unit)} "
                     f"({show(min(self.baseline_samples), self.unit)} – "
                     f"{show(max(self.baseline_samples), self.unit)})")
        if self.met is None:
            verdict = "–"
        elif self.met(median, ratio):
            verdict = "yes"
        else:
            how = self.miss(median, ratio)
            verdict = f"no ({how})" if how else "no"
        return [self.figure, show(median, self.unit), spread, base_text, ratio_text,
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


# --- the Qt program ----------------------------------------------------------

TICKS = [(1.0, "ticks")]
MIB = 1024.0**2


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


def start_to_paint_and_exit_ns(command: list[str], env: dict[str, str]) -> tuple[float, float]:
    """One run of a start-up probe: the time from starting it to its first
    complete paint (which it prints as "painted" and the monotonic clock's
    nanoseconds) and to its exit."""
    start = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    elapsed = time.clock_gettime_ns(time.CLOCK_MONOTONIC) - start
    painted = [line.split()[1] for line in done.stdout.splitlines() if line.startswith("painted ")]
    if done.returncode != 0 or not painted:
        sys.stderr.write(done.stderr)
        sys.exit(f"bench: {Path(command[0]).name} ended with {done.returncode} and printed {done.stdout!r}")
    return float(int(painted[0]) - start), float(elapsed)


@figure
def qt_gadget_event(options: argparse.Namespace) -> list[Row]:
    folder = build("bench")
    runs = google_benchmark(folder / "bench" / "kelvor_qt_gadget_event_bench",
                            "^BM_(QtPanelGadgetEvent|PlainWidgetsButtonEvent)$", options.repetitions)
    met, miss = under(1e6, TIME_NS)
    return [Row("Qt: one gadget event, click to the seven value boxes written and painted (offscreen)",
                runs["BM_QtPanelGadgetEvent"], "plain button and seven labels",
                runs["BM_PlainWidgetsButtonEvent"], TIME_NS, "< 1 ms", met, miss,
                notes=[QT_EVENT_NOTE])]


QT_EVENT_NOTE = """\
Qt gadget event: on Qt's offscreen platform, a mouse click given to
  MainWindow's window on a stepper's + or − button (the seven steppers in
  turn, each up and down), the pass it raises, which writes all seven value
  boxes, and Qt's painting of what changed until nothing is pending. Qt
  repaints only the box whose text changed (one paint per event, counted).
  The baseline is the same click on a plain window holding one button whose
  click sets the texts of seven labels, one of them changed."""


@figure
def qt_startup(options: argparse.Namespace) -> list[Row]:
    folder = build("bench")
    probe = [str(folder / "bench" / "kelvor_qt_startup_probe")]
    empty = [str(folder / "bench" / "kelvor_qt_empty_window")]
    text = empty + ["text"]
    commands = {"probe": probe, "empty": empty, "text": text}
    runs = {name: [] for name in commands}
    with Xvfb() as x:
        # One run of each first, so that both find their libraries and fonts
        # in the page cache.
        for command in commands.values():
            start_to_paint_and_exit_ns(command, x.env)
        for k in range(options.repetitions * 3):
            # Alternating the order, so that none always follows another.
            order = list(commands) if k % 2 == 0 else list(reversed(commands))
            for name in order:
                runs[name].append(start_to_paint_and_exit_ns(commands[name], x.env))
    met = lambda median, ratio: ratio <= 1.15
    miss = lambda median, ratio: f"{(ratio - 1.15) * 100:.0f} points over"
    return [
        Row("Qt: start-up to the first complete paint of all 61 gadgets (Xvfb)",
            [paint for paint, _ in runs["probe"]], "empty 635×400 QWidget",
            [paint for paint, _ in runs["empty"]], TIME_NS, "≤ 1.15 × empty window", met, miss,
            notes=[QT_STARTUP_NOTE.format(runs=options.repetitions * 3)]),
        Row("Qt: the same, then exit",
            [end for _, end in runs["probe"]], "empty 635×400 QWidget",
            [end for _, end in runs["empty"]], TIME_NS, "≤ 1.15 × empty window", met, miss),
        Row("Qt: start-up to the first complete paint, against a window showing one line of text",
            [paint for paint, _ in runs["probe"]], "empty window with one label",
            [paint for paint, _ in runs["text"]], TIME_NS, "–", None),
    ]


QT_STARTUP_NOTE = """\
Qt start-up: the time from starting the process to its first complete
  paint (as the process itself reports it on the same monotonic clock) and
  to its exit, on an Xvfb of the benchmark's own with no window manager,
  {runs} runs each,
  alternating which of the two goes first. `kelvor_qt_startup_probe` is the
  program's own start-up, window, fonts and loop (the front end's
  `QtPanelWindow`, the termios port, the termination signals), ending as
  through the close box once MainWindow and all 61 gadgets have had their
  first paint; unlike the program it leaves the machine's COM1 to COM20
  alone (a few system calls). The baseline `kelvor_qt_empty_window` is an
  empty QWidget of the panel's client size and place that quits after its
  first paint; `kelvor_qt_empty_window text` is the same window with one
  label, which makes Qt load its font database and one font before the
  first paint, as every window with text must.
  Where the time goes (timestamps inside copies of both programs, medians
  of 20 interleaved runs on the machine above): starting the process up to
  main() about 22 ms and making the QApplication 45 to 55 ms, alike in
  both; the panel's start-up (61 widgets, its fonts, the port list with its
  20 items) about 30 ms, of which about 17 ms is Qt loading its font
  database from fontconfig, which the empty window, drawing no text, does
  only at its exit; then the first paint of 61 gadgets in three faces and
  five sizes about 20 ms, against about 10 ms for the empty window. This is
  the work of drawing the panel's texts with Qt's widgets. Tried in the
  front end without a measurable gain: showing MainWindow only once all its
  gadgets exist, and giving the port list's edit field its font before its
  first text layout. The samples of one program spread by a third from run
  to run on this shared machine, so the ratio moves by about ±0.1 between
  runs of the script."""


def process_ticks(pid: int) -> int:
    """Processor ticks (user and system, all threads) the process has used."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def peak_resident(pid: int) -> float:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return float(line.split()[1]) * 1024
    return 0.0


def idle_counts(pids: list[int], seconds: float) -> list[tuple[int, int]]:
    """System calls (strace -c -f, all threads) and processor ticks of each
    process while it is left alone for `seconds`."""
    with tempfile.TemporaryDirectory(prefix="kelvor-strace-") as folder:
        outputs = [Path(folder) / f"{pid}.txt" for pid in pids]
        tracers = [subprocess.Popen(["strace", "-c", "-f", "-o", str(out), "-p", str(pid)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                   for pid, out in zip(pids, outputs)]
        time.sleep(0.5)  # attached
        before = [process_ticks(pid) for pid in pids]
        time.sleep(seconds)
        after = [process_ticks(pid) for pid in pids]
        for tracer in tracers:
            tracer.send_signal(signal.SIGINT)
        for tracer in tracers:
            tracer.wait()
        calls = []
        for out in outputs:
            total = 0  # strace -c writes no table at all when nothing was called
            for line in out.read_text().splitlines() if out.exists() else []:
                parts = line.split()
                if parts and parts[-1] == "total":
                    total = int(parts[3])
            calls.append(total)
    return [(c, a - b) for c, a, b in zip(calls, after, before)]


def program_window(pid: int, env: dict[str, str]) -> str:
    """The X window id of the process's shown window, once it is shown."""
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)],
                           env=env, stdout=subprocess.PIPE, text=True, timeout=30, check=True)
    return found.stdout.split()[0]


def click_in_window(window: str, env: dict[str, str], x: int, y: int) -> None:
    """A left click at (x, y) in the client area of an X window, raised
    first: the empty windows open at the same place."""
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
    empty = str(folder / "bench" / "kelvor_qt_empty_window")
    states = ["as started", "focus on a button", "focus in the port list's edit field"]
    calls = {s: ([], []) for s in states}
    ticks = {s: ([], []) for s in states}
    memory, memory_empty, memory_text = [], [], []
    seconds = options.idle_seconds
    with Xvfb() as x:
        for _ in range(options.idle_repetitions):
            # The program as a user starts it: no command line. It opens COM1
            # (/dev/ttyS0) as it starts and closes it on SIGTERM.
            panel = subprocess.Popen([program], env=x.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            baselines = [subprocess.Popen([empty, *mode], env=x.env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                         for mode in (["stay"], ["stay", "text"])]
            try:
                for b in baselines:
                    b.stdout.readline()  # "painted"
                window = program_window(panel.pid, x.env)
                # There is no window manager to activate the new window, as
                # one would: the keyboard focus is given to it directly.
                subprocess.run(["xdotool", "windowraise", window, "windowfocus", "--sync", window],
                               env=x.env, check=True)
                time.sleep(1.0)  # the first paint done and the pass of start-up's focus over
                memory.append(peak_resident(panel.pid))
                memory_empty.append(peak_resident(baselines[0].pid))
                memory_text.append(peak_resident(baselines[1].pid))
                for state in states:
                    if state == "focus on a button":
                        click_in_window(window, x.env, 210, 20)  # + of the start portion
                        time.sleep(1.0)
                    elif state == "focus in the port list's edit field":
                        click_in_window(window, x.env, 70, 382)
                        time.sleep(1.0)
                    (c, t), (bc, bt) = idle_counts([panel.pid, baselines[0].pid], seconds)
                    calls[state][0].append(c)
                    calls[state][1].append(bc)
                    ticks[state][0].append(t)
                    ticks[state][1].append(bt)
            finally:
                stop_program(panel, "kelvor-panel")
                for b in baselines:
                    stop_program(b, "empty window")
    zero = (lambda median, ratio: median == 0, lambda median, ratio: f"{median:.0f} over")
    rows = []
    for state in states:
        goal, (met, miss) = ("0", zero) if state != states[2] else ("reported apart", (None, None))
        for what, samples, unit in (("system calls", calls, COUNT), ("processor ticks", ticks, TICKS)):
            rows.append(Row(f"Qt: idle {seconds:g} s, {state}: {what}", samples[state][0], "empty window",
                            samples[state][1], unit, goal, met, miss or (lambda m, r: ""),
                            notes=[QT_IDLE_NOTE.format(runs=options.idle_repetitions)]
                            if not rows else []))
    limit = 3 * MIB
    base = statistics.median(memory_empty)
    rows.append(Row("Qt: peak resident memory (VmHWM) of kelvor-panel", memory, "empty window",
                    memory_empty, BYTES, "≤ empty window + 3 MiB",
                    lambda median, ratio: median - base <= limit,
                    lambda median, ratio: f"{show(median - base - limit, BYTES)} over; "
                                          f"{show(median - base, BYTES)} more",
                    notes=[QT_MEMORY_NOTE]))
    text_base = statistics.median(memory_text)
    rows.append(Row("Qt: the same, against a window showing one line of text", memory,
                    "empty window with one label", memory_text, BYTES, "–", None,
                    notes=[f"The same against the window with one label: "
                           f"{show(statistics.median(memory) - text_base, BYTES)} more."]))
    return rows


QT_IDLE_NOTE = """\
Qt idle: `kelvor-panel` itself, started with no command line on an Xvfb of
  the benchmark's own (it opens COM1, that is /dev/ttyS0, as it starts, and
  is ended with SIGTERM, which it handles as its close box), beside the
  empty window on the same display, {runs} runs. In each run both are left
  alone for the time shown in three states in turn: as started; after a
  click on the start portion's + button (the focus on a button); after a
  click into the port list's edit field, where the blinking text cursor
  wakes the program twice a second (reported apart, without a goal). System
  calls are counted by `strace -c -f -p` attached to each process (all its
  threads; the two restart_syscall calls of attaching to a waiting thread
  are counted too, and strace prints no table at all when there were none),
  processor ticks from utime and stime in /proc/PID/stat over the same
  time. There is no window manager, so the benchmark raises the window and
  gives it the keyboard focus itself before the clicks."""

QT_MEMORY_NOTE = """\
Qt memory: VmHWM from /proc/PID/status of `kelvor-panel` a second after its
  window is shown, against `kelvor_qt_empty_window stay` (the empty window,
  open on the same display), and against `kelvor_qt_empty_window stay text`
  (the same window with one label), in the idle runs.
  Why the goal is missed: showing any text costs about 3.5 MiB over the
  empty window (HarfBuzz, FreeType, fontconfig and the parts of Qt that lay
  out and draw text, mapped and touched: the row against the window with
  one label shows what is left); the editable drop-down list brings in
  Qt's item views (about 1.3 MiB of code pages); the panel's widgets,
  glyph caches and its two font files make the rest. Nearly all of it is
  pages of shared libraries and fonts, shared with every other Qt program;
  the private heap grows by about 1 MiB."""


# The Windows executables' sizes (static, stripped, goal 256 KiB each, no DLL
# beside them) and the Win32 build's figures under Wine belong with the Win32
# front end: each is one more @figure function after this one.
@figure
def linux_size(options: argparse.Namespace) -> list[Row]:
    folder = build("bench")
    rows = []
    with tempfile.TemporaryDirectory(prefix="kelvor-strip-") as scratch:
        def sizes(binary: Path) -> tuple[float, float]:
            stripped = Path(scratch) / binary.name
            subprocess.run(["strip", "-o", str(stripped), str(binary)], check=True)
            return float(binary.stat().st_size), float(stripped.stat().st_size)
        program = sizes(folder / "src" / "ui" / "qt" / "kelvor-panel")
        empty = sizes(folder / "bench" / "kelvor_qt_empty_window")
    for k, how in enumerate(("as built (Release)", "stripped")):
        rows.append(Row(f"Linux: size of kelvor-panel, {how}", [program[k]], "empty window",
                        [empty[k]], BYTES, "–", None,
                        notes=[LINUX_SIZE_NOTE] if k == 0 else []))
    return rows


LINUX_SIZE_NOTE = """\
Linux size: the file size of `kelvor-panel` from the Release build, and of a
  copy stripped with `strip`, against the empty window's program built the
  same way; both use the system's shared Qt 6 libraries. The Windows
  executables' sizes (static, stripped, goal 256 KiB each) are figures of
  the Win32 build and are not part of this table yet."""




# --- the Windows program under Wine ----------------------------------------
# Start-up, idle and size of the Windows builds. The Wine figures share one
# environment: the prefix, Xvfb and wineserver of the Windows tests' fixture
# (tests/win32/wine-fixture.sh), made under a temporary folder for the figure
# and removed after it, with every process it started stopped by its pid.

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
        self.env = dict(os.environ)
        for line in (self.state / "env").read_text().splitlines():
            name, _, value = line.removeprefix("export ").partition("=")
            self.env[name] = shlex.split(value)[0] if value else ""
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


def strace_calls(report: Path) -> int:
    """The number of system calls in a report of strace -c (none: no lines)."""
    for line in report.read_text().splitlines():
        fields = line.split()
        if fields and fields[-1] == "total":
            return int(fields[3])
    return 0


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


def wine_idle_counts(wine: WineSession, exe: Path, folder: Path) -> tuple[int, int, dict[str, tuple[int, int]]]:
    """Starts a program, lets it settle, then counts for IDLE_SECONDS from
    outside the system calls and ticks of its process and of each of Wine's
    own processes; closes it. Returns (calls, ticks, {Wine process: (calls,
    ticks)})."""
    program = subprocess.Popen([WINE, str(exe)], env=wine.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        settle(program.pid)
        others = {pid: name for pid, name in wine.processes().items()
                  if pid not in (program.pid, wine.keeper.pid) and name not in KEEPER_NAMES}
        watched = {program.pid: exe.name, **others}
        tracers, before = {}, {}
        for pid in watched:
            threads = [t.name for t in Path(f"/proc/{pid}/task").iterdir()]
            report = folder / f"strace-{pid}.txt"
            tracers[pid] = (subprocess.Popen(
                ["strace", "-c", "-f", "-o", str(report)] + [a for t in threads for a in ("-p", t)],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), report)
        time.sleep(0.5)  # strace has attached
        for pid in watched:
            before[pid] = process_ticks(pid)
        time.sleep(IDLE_SECONDS)
        ticks = {pid: process_ticks(pid) - before[pid] for pid in watched}
        for tracer, _ in tracers.values():
            tracer.send_signal(signal.SIGINT)
        calls = {}
        for pid, (tracer, report) in tracers.items():
            tracer.wait(timeout=30)
            calls[pid] = strace_calls(report)
            report.unlink()
        wine_own: dict[str, tuple[int, int]] = {}
        for pid, name in others.items():
            c, t = wine_own.get(name, (0, 0))
            wine_own[name] = (c + calls[pid], t + ticks[pid])
        return calls[program.pid], ticks[program.pid], wine_own
    finally:
        # Closed as a user would close it; ended by its pid if it does not end.
        if program.poll() is None:
            subprocess.run([WINE, "taskkill", "/pid", str(wine_pid(wine, program.pid))], env=wine.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        try:
            program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()


def wine_pid(wine: WineSession, unix_pid: int) -> int:
    """The Windows process id that Wine gave the process of a Unix pid."""
    done = subprocess.run([WINE, "tasklist"], env=wine.env, stdout=subprocess.PIPE,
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


class CountRow(Row):
    """A count whose goal is zero: where the baseline counted none too, the
    ratio of the two says nothing and is shown as a dash."""

    def cells(self) -> list[str]:
        cells = super().cells()
        if statistics.median(self.baseline_samples) == 0:
            cells[4] = "—"
        return cells


class ReportedApart(Row):
    """A row that is reported, not judged: it has no goal of its own."""

    def cells(self) -> list[str]:
        cells = super().cells()
        cells[-1] = "—"
        return cells


def at_most_ratio(limit: float):
    return (lambda median, ratio: ratio <= limit,
            lambda median, ratio: f"{ratio / limit:.2f} × the allowed ratio")


@figure
def win32_startup(options: argparse.Namespace) -> list[Row]:
    folder = build("win64") / "bench"
    probe, empty = folder / "win32_startup_probe.exe", folder / "win32_empty_window.exe"
    samples: dict[Path, list[float]] = {probe: [], empty: []}
    with WineSession() as wine:
        for exe in (probe, empty, probe, empty):  # warm-up: file caches, the desktop process
            wine.run(exe)
        for i in range(options.repetitions):
            for exe in ((probe, empty) if i % 2 == 0 else (empty, probe)):
                samples[exe].append(wine.run(exe))
    met, miss = at_most_ratio(1.5)
    return [Row("Win32 under Wine: start-up to the first complete paint of all 61 gadgets, then exit",
                samples[probe], "empty Win32 window", samples[empty], TIME_NS,
                "≤ 1.5 × the empty window", met, miss, notes=[WIN32_STARTUP_NOTE])]


WIN32_STARTUP_NOTE = """\
Win32 start-up: `bench/win32_startup_probe.cpp`, the program's own start-up
  (PanelApp, Win32Window, Win32SerialPort; COM1 opens a pseudo-terminal as
  in the Windows tests), which ends as soon as MainWindow and every gadget
  have been painted completely once; against `bench/win32_empty_window.cpp`,
  an empty window of MainWindow's style and size that ends the same way.
  Both are timed from outside, from `wine64` starting to the process's end,
  in a prefix whose wineserver and desktop process run all along, on an
  Xvfb screen with Managed = "N", so that Wine's own start is not counted.
  What the program adds is Wine's: each of its 61 child windows (three for
  the port list) is a round of wineserver calls and X requests as it is
  created, painted and destroyed, which an empty window does not have."""


@figure
def win32_idle(options: argparse.Namespace) -> list[Row]:
    folder = build("win64")
    panel = folder / "src" / "ui" / "win32" / "kelvor-panel.exe"
    empty = folder / "bench" / "win32_empty_window_stays.exe"
    runs = max(3, options.repetitions // 3)
    calls: dict[Path, list[float]] = {panel: [], empty: []}
    ticks: dict[Path, list[float]] = {panel: [], empty: []}
    wine_calls: dict[Path, list[float]] = {panel: [], empty: []}
    wine_ticks: dict[Path, list[float]] = {panel: [], empty: []}
    by_process: dict[Path, dict[str, list[tuple[int, int]]]] = {panel: {}, empty: {}}
    with WineSession() as wine, tempfile.TemporaryDirectory(prefix="kelvor-bench-strace.") as reports:
        for i in range(runs):
            for exe in ((panel, empty) if i % 2 == 0 else (empty, panel)):
                c, t, own = wine_idle_counts(wine, exe, Path(reports))
                calls[exe].append(c)
                ticks[exe].append(t)
                wine_calls[exe].append(sum(v[0] for v in own.values()))
                wine_ticks[exe].append(sum(v[1] for v in own.values()))
                for name, v in own.items():
                    by_process[exe].setdefault(name, []).append(v)
    zero = (lambda median, ratio: median == 0, lambda median, ratio: f"{median:g} over")
    base = "empty Win32 window, open"
    lines = []
    for name in sorted(set(by_process[panel]) | set(by_process[empty])):
        def medians(exe: Path) -> str:
            values = by_process[exe].get(name, [])
            if not values:
                return "not running"
            return (f"{statistics.median(v[0] for v in values):g} calls, "
                    f"{statistics.median(v[1] for v in values):g} ticks")
        lines.append(f"  - `{name}`: {medians(panel)} (beside the empty window: {medians(empty)})")
    note = (f"Win32 idle: `kelvor-panel.exe` (the 64-bit build) and the empty window, each left "
            f"alone {IDLE_SECONDS} s with its window open once its start-up is over, {runs} times "
            f"each; system calls counted by `strace -c -f` attached to every thread of the process, "
            f"processor ticks (1/100 s) read from /proc. Wine's own processes of the prefix are "
            f"counted the same way over the same seconds and reported apart (the idle cmd.exe that "
            f"keeps the desktop up is left out); medians per process:\n" + "\n".join(lines))
    return [
        CountRow(f"Win32 under Wine, idle {IDLE_SECONDS} s: system calls of the program's process",
            calls[panel], base, calls[empty], COUNT, "0", *zero, notes=[note]),
        CountRow(f"Win32 under Wine, idle {IDLE_SECONDS} s: processor ticks of the program's process",
            ticks[panel], base, ticks[empty], COUNT, "0", *zero),
        ReportedApart(f"Win32 under Wine, idle {IDLE_SECONDS} s: system calls of Wine's own processes",
                      wine_calls[panel], base, wine_calls[empty], COUNT, "reported apart", *zero),
        ReportedApart(f"Win32 under Wine, idle {IDLE_SECONDS} s: processor ticks of Wine's own processes",
                      wine_ticks[panel], base, wine_ticks[empty], COUNT, "reported apart", *zero),
    ]


@figure
def win32_size(options: argparse.Namespace) -> list[Row]:
    rows = []
    for preset, arch in (("win64", "x64"), ("win32", "x86")):
        folder = build(preset)
        dist = ROOT / "dist" / "windows" / arch
        exe = dist / "kelvor-panel.exe"
        beside = sorted(p.name for p in dist.iterdir() if p.name.lower().endswith(".dll"))
        size = float(exe.stat().st_size)
        empty = float((folder / "bench" / "win32_empty_window.exe").stat().st_size)
        limit = 256 * 1024
        rows.append(Row(
            f"Size of dist/windows/{arch}/kelvor-panel.exe (static, stripped)",
            [size], f"empty Win32 window, {arch}", [empty], BYTES,
            "≤ 256 KiB, no DLL beside it",
            lambda median, ratio, beside=beside: median <= limit and not beside,
            lambda median, ratio, beside=beside: "; ".join(
                ([f"{show(median - limit, BYTES)} over"] if median > limit else [])
                + ([f"beside it: {', '.join(beside)}"] if beside else [])),
            notes=[WIN32_SIZE_NOTE] if arch == "x64" else []))
    return rows


WIN32_SIZE_NOTE = """\
Windows sizes: the programs as the Windows builds leave them in
  dist/windows/x64 and dist/windows/x86 (MinSizeRel, static C and C++
  run-times, stripped), and the DLLs found beside them there; the baseline is
  the empty window of the start-up figure, built the same way."""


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
    parser.add_argument("--idle-repetitions", type=int, default=3,
                        help="runs of the idle and memory figures (default 3)")
    parser.add_argument("--idle-seconds", type=float, default=10.0,
                        help="time left alone in each idle state (default 10)")
    parser.add_argument("--only", metavar="NAME", action="append",
                        help="measure only the figures whose function name contains NAME")
    parser.add_argument("--output", type=Path, default=OUTPUT,
                        help="the Markdown file to write (default docs/bench.md)")
    options = parser.parse_args()

    rows: list[Row] = []
    for measure in FIGURES:
        if options.only and not any(name in measure.__name__ for name in options.only):
            continue
        rows.extend(measure(options))
    text = table(rows)
    print(text)

    if options.only and options.output == OUTPUT:
        return  # a partial table is not written over the whole one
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
