# SPDX-License-Identifier: GPL-3.0-or-later
"""Qt: one gadget event, from the click to every value box written and painted,
against a plain button and labels (Google Benchmark, offscreen)."""

from __future__ import annotations

import argparse

from bench_common import TIME_NS, Row, at_most_ratio, build, google_benchmark

# What the runner prints while this figure is measured.
TITLE = "a gadget event in the Qt window (Google Benchmark, offscreen)"
PRESETS = ["bench"]
# The goal, and why it is what it is (written under the table too).
GOAL_RATIO = 2.5
GOAL_REASON = (f"Goal: at most {GOAL_RATIO:g} times the floor. In a run at a load average of 2 (on 15 "
               f"processors) the median was 1.79 times it (115 µs against 64 µs), and 1.84 under a load of 100; "
               f"the goal allows the whole click 40 % more, so that a click whose work over the toolkit's "
               f"nearly doubles fails.")


def measure(options: argparse.Namespace) -> list[Row]:
    folder = build("bench")
    runs = google_benchmark(folder / "bench" / "kelvor_qt_gadget_event_bench",
                            "^BM_(QtPanelGadgetEvent|PlainWidgetsButtonEvent)$", options.repetitions)
    floor = runs["BM_PlainWidgetsButtonEvent"]
    met, miss = at_most_ratio(GOAL_RATIO)
    return [Row("Qt: one gadget event, click to every value box written and painted (offscreen)",
                runs["BM_QtPanelGadgetEvent"], "floor: plain button and labels", floor, TIME_NS,
                f"≤ {GOAL_RATIO:g} × floor", met, miss, note="qt_gadget_event",
                fields={"goal": GOAL_REASON})]
