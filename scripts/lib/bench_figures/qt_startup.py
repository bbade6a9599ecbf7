# SPDX-License-Identifier: GPL-3.0-or-later
"""Qt: the start-up of kelvor-panel itself, the program users run, from the
exec of its file to the end of its start-up, with COM1 a pseudo-terminal of
the benchmark's (so that its first opening scans the machine, as on a PC
whose /dev/ttyS0 is a terminal) and with COM1 /dev/null; against the floor
window plus the scan's floor of the same moment, an empty window and one
with a line of text (Xvfb)."""

from __future__ import annotations

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading

from bench_common import (OWN_PORTS, TIME_NS, Row, Xvfb, at_most_ratio, build, capture, check_frames,
                          interleaved, panel_table, program_window, show)

# What the runner prints while this figure is measured.
TITLE = "Qt start-up of kelvor-panel (Xvfb), against the floor window and the scan's floor"
PRESETS = ["bench"]

# The start-up is over once no thread of the program has run for this long.
QUIET_MS = 150
DEADLINE_SECONDS = 60
# The goal, and why it is what it is (written under the table too).
GOAL_RATIO = 1.15
GOAL_REASON = (f"Goal: at most {GOAL_RATIO:g} times the floor, in both rows: what the panel adds to the "
               f"toolkit's work for this screen and to the least that its first opening's guarantee needs is "
               f"its own core and port layer, which should stay small beside them. Two runs on a quiet machine "
               f"(load averages under 3, on 15 processors) gave medians of 1.00 and 1.04 times the floor with "
               f"COM1 a pseudo-terminal and 0.97 and 1.04 with COM1 /dev/null; runs under load averages of 50 "
               f"to 200 gave 0.97 to 1.04 and 1.01 to 1.17. The goal leaves a tenth over the quiet medians, "
               f"a little under the spread that load alone brings.")
PANEL_PTY, PANEL_NULL = "kelvor-panel, COM1 a pseudo-terminal", "kelvor-panel, COM1 /dev/null"
FLOOR, LABEL, EMPTY = "the floor window", "the window with one label", "the empty window"
SCAN = "the scan's floor"


def green_pixels(pixels: bytes) -> int:
    """Pixels of green text, such as the port status line's after an
    opening (RGB 46, 137, 36, and its edges blended with the background)."""
    return sum(1 for k in range(0, len(pixels), 3)
               if pixels[k + 1] > pixels[k] + 40 and pixels[k + 1] > pixels[k + 2] + 40)


def measure(options: argparse.Namespace) -> list[Row]:
    root = build("bench")
    folder = root / "bench"
    timer = str(folder / "kelvor_start_to_idle")
    panel = str(root / "src" / "ui" / "qt" / "kelvor-panel")
    # COM1 is a pseudo-terminal that the benchmark holds by its master side
    # only, so that the program's scan finds no holder and the port opens.
    master, slave = os.openpty()
    com1 = os.ttyname(slave)
    os.close(slave)
    # (program, own-ports' options, arguments): every program runs in a
    # namespace of tests/support/own-ports, in which the machine's serial
    # ports are /dev/null.
    programs = {
        PANEL_PTY: (panel, ["--com1", com1], []),
        PANEL_NULL: (panel, [], []),
        FLOOR: (str(folder / "kelvor_qt_floor_window"), [], ["stay"]),
        LABEL: (str(folder / "kelvor_qt_empty_window"), [], ["stay", "text"]),
        EMPTY: (str(folder / "kelvor_qt_empty_window"), [], ["stay"]),
    }

    def command(name: str, hold: bool = False) -> list[str]:
        program, ports, arguments = programs[name]
        return ([timer] + (["--hold"] if hold else []) + ["--server", str(x.process.pid)]
                + [program, str(QUIET_MS), str(DEADLINE_SECONDS), "--",
                str(OWN_PORTS), *ports, "--", program, *arguments])

    def ended_well(name: str, lines: list[str]) -> bool:
        # kelvor-panel handles SIGTERM as its close box; the baselines end on it.
        ends = [line for line in lines if line.startswith("ended ")]
        return bool(ends) and (ends[0] == "ended exit 0" or (name not in (PANEL_PTY, PANEL_NULL)
                                                            and ends[0] == "ended signal 15"))

    # For the baselines, which report their first frame themselves
    # (bench/qt_first_frame.h), how long after it their start-up was over.
    after_frame: dict[str, list[float]] = {FLOOR: [], LABEL: [], EMPTY: []}

    def timed(name: str) -> float | tuple[float, float, float]:
        if name == SCAN:
            done = subprocess.run([str(OWN_PORTS), "--", str(folder / "kelvor_scan_floor")], env=x.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
            fields = done.stdout.split()
            if done.returncode != 0 or not fields or fields[0] != "opening":
                sys.stderr.write(done.stderr)
                sys.exit(f"bench: kelvor_scan_floor ended with {done.returncode} and printed {done.stdout!r}")
            return float(fields[1]), float(fields[3]), float(fields[5])
        done = subprocess.run(command(name), env=x.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=DEADLINE_SECONDS + 30)
        lines = done.stdout.splitlines()
        times = [line.split() for line in lines if line.startswith("start ")]
        if done.returncode != 0 or not times or not ended_well(name, lines):
            sys.stderr.write(done.stderr)
            sys.exit(f"bench: {name} under kelvor_start_to_idle ended with {done.returncode} and printed "
                     f"{done.stdout!r}")
        painted = [int(line.split()[1]) for line in lines if line.startswith("painted ")]
        if name in after_frame and painted:
            after_frame[name].append(float(int(times[0][3]) - painted[0]))
        return float(int(times[0][3]) - int(times[0][1]))

    def held(name: str) -> bytes:
        """The program's client area on the screen once its start-up is over."""
        with tempfile.TemporaryFile("w+") as errors:
            process = subprocess.Popen(command(name, hold=True), env=x.env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=errors, text=True)
            program: list[int] = []

            def overdue() -> None:
                # The timer and the program it started, by their ids.
                for pid in program:
                    os.kill(pid, signal.SIGKILL)
                process.kill()

            deadline = threading.Timer(2 * DEADLINE_SECONDS, overdue)
            deadline.start()
            pixels = b""
            try:
                for line in process.stdout:
                    if line.startswith("start "):
                        program.append(int(line.split()[5]))
                        window = program_window(program[0], x.env)
                        geometry = dict(item.split("=") for item in subprocess.run(
                            ["xdotool", "getwindowgeometry", "--shell", window], env=x.env, check=True,
                            stdout=subprocess.PIPE, text=True, timeout=30).stdout.split())
                        pixels = capture(x.env["DISPLAY"],
                                         [int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")])
                        break
            finally:
                process.stdin.close()  # the timer ends the program now
                rest = process.stdout.read()
                process.wait()
                deadline.cancel()
            if process.returncode != 0 or not pixels or not ended_well(name, rest.splitlines()):
                errors.seek(0)
                sys.stderr.write(errors.read())
                sys.exit(f"bench: {name} held for its frame ended with {process.returncode} and printed {rest!r}")
        return pixels

    runs = options.repetitions * 3
    try:
        with Xvfb() as x:
            captures = {name: held(name) for name in programs}
            frames = check_frames(captures, EMPTY, [(PANEL_NULL, FLOOR), (PANEL_PTY, FLOOR)])
            green = {name: green_pixels(captures[name]) for name in (PANEL_PTY, PANEL_NULL)}
            if green[PANEL_PTY] == 0 or green[PANEL_NULL] != 0:
                sys.exit(f"bench: the port status line is not as the ports should make it: green pixels {green}")
            samples = interleaved({name: name for name in [*programs, SCAN]}, runs, timed)
    finally:
        os.close(master)

    scans = samples.pop(SCAN)
    scan = [s[0] for s in scans]
    floor_and_scan = [f + s for f, s in zip(samples[FLOOR], scan)]
    met, miss = at_most_ratio(GOAL_RATIO, points=True)
    goal = f"≤ {GOAL_RATIO:g} × floor"
    median = {name: statistics.median(s) for name, s in samples.items()}
    scan_part = median[PANEL_PTY] - median[PANEL_NULL]
    share = scan_part / median[PANEL_PTY]
    cost = (f"Of kelvor-panel's {show(median[PANEL_PTY], TIME_NS)} with COM1 a pseudo-terminal, the first "
            f"opening's scan of the machine before the first frame takes {show(scan_part, TIME_NS)} "
            f"({share:.0%}: the difference from COM1 /dev/null, where the opening declines the device before "
            f"any scan), against {show(statistics.median(scan), TIME_NS)} for the scan's floor alone in a "
            f"process of its own; ")
    seen = (f"{statistics.median(s[1] for s in scans):,.0f} processes and "
            f"{statistics.median(s[2] for s in scans):,.0f} descriptors").replace(",", " ")
    if share > 0.5:
        cost += (f"so with the {seen} that this machine had to look through, the scan is the main cost of "
                 f"the start-up.")
    else:
        cost += (f"the main cost is Qt's start-up and the first frame of the panel's gadgets, which the floor "
                 f"window takes too ({show(median[FLOOR], TIME_NS)}).")
    if any(len(gaps) < runs for gaps in after_frame.values()) or min(min(g) for g in after_frame.values()) < 0:
        sys.exit(f"bench: a baseline's start-up ended before the first frame it reported: {after_frame}")
    fields = {
        "runs": runs, "frames": frames, "quiet": QUIET_MS, "cost": cost, "goal": GOAL_REASON,
        "after_frame": ", ".join(f"{show(statistics.median(gaps), TIME_NS)} for {name}"
                                 for name, gaps in after_frame.items()),
        "green": green[PANEL_PTY],
        "seen": seen,
    }
    client = "empty {}×{} QWidget".format(*panel_table().client_size)
    return [
        Row("Qt: start-up of kelvor-panel, COM1 a pseudo-terminal: its first opening scans the machine",
            samples[PANEL_PTY], "floor: the floor window plus the scan's floor", floor_and_scan, TIME_NS, goal,
            met, miss, note="qt_startup", fields=fields, also=("the floor window alone", samples[FLOOR])),
        Row("Qt: start-up of kelvor-panel, COM1 /dev/null: no scan", samples[PANEL_NULL],
            "floor: the floor window", samples[FLOOR], TIME_NS, goal, met, miss),
        Row("Qt: the same with COM1 a pseudo-terminal, against an empty window", samples[PANEL_PTY], client,
            samples[EMPTY], TIME_NS),
        Row("Qt: the same with COM1 a pseudo-terminal, against a window showing one line of text", samples[PANEL_PTY],
            "empty window with one label", samples[LABEL], TIME_NS),
    ]
