# SPDX-License-Identifier: GPL-3.0-or-later
"""Qt: system calls and processor ticks of the program left alone in three
states, and its peak resident memory, against the baseline windows (Xvfb)."""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import time

from bench_common import (BYTES, COUNT, MIB, OWN_PORTS, TICKS, ZERO, Row, Xvfb, at_most_more, build,
                          click_in_window, idle_counts, panel_table, peak_resident, program_window, show,
                          stop_program)

# What the runner prints while this figure is measured.
TITLE = "the Qt program idle, and its memory (Xvfb)"
PRESETS = ["bench"]
# The goal, and why it is what it is (written under the table too).
GOAL_MORE_MIB = 2
GOAL_REASON = (f"Goal: at most {GOAL_MORE_MIB} MiB over the floor. Runs of this script found the panel 1.2 to "
               f"1.64 MiB over it, the scan's helper threads and buffers included (the peak hardly moves with "
               f"the load); the goal fails a fifth again over the most of them.")


def measure(options: argparse.Namespace) -> list[Row]:
    folder = build("bench")
    program = str(folder / "src" / "ui" / "qt" / "kelvor-panel")
    baselines = {"empty": [str(folder / "bench" / "kelvor_qt_empty_window"), "stay"],
                 "floor": [str(folder / "bench" / "kelvor_qt_floor_window"), "stay"],
                 "text": [str(folder / "bench" / "kelvor_qt_empty_window"), "stay", "text"]}
    states = ["as started", "focus on a button", "focus in the port list's edit field"]
    table = panel_table()  # the middle of the start portion's "+" (112), and of the port list (91)
    clicks = {states[1]: table.gadget(112).centre(), states[2]: table.gadget(91).centre()}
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
    met, miss = at_most_more(GOAL_MORE_MIB * MIB, memory["floor"], BYTES)
    more = {name: show(statistics.median(memory["panel"]) - statistics.median(memory[name]), BYTES)
            for name in ("floor", "empty", "text")}
    text_over_empty = show(statistics.median(memory["text"]) - statistics.median(memory["empty"]), BYTES)
    rows += [
        Row("Qt: peak resident memory (VmHWM) of kelvor-panel", memory["panel"],
            "floor: the same gadgets without the core", memory["floor"], BYTES, f"≤ floor + {GOAL_MORE_MIB} MiB",
            met, miss,
            note="qt_memory", fields={"goal": GOAL_REASON, "text_over_empty": text_over_empty,
                                      **{"over_" + name: value for name, value in more.items()}}),
        Row("Qt: the same, against an empty window", memory["panel"], "empty window", memory["empty"], BYTES),
        Row("Qt: the same, against a window showing one line of text", memory["panel"],
            "empty window with one label", memory["text"], BYTES),
    ]
    return rows
