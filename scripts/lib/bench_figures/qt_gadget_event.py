# SPDX-License-Identifier: GPL-3.0-or-later
"""Qt: one gadget event, from the click to every value box written and painted,
against a plain button and labels (Google Benchmark, offscreen)."""

from __future__ import annotations

import argparse

from bench_common import TIME_NS, Row, at_most_more, build, google_benchmark

# What the runner prints while this figure is measured.
TITLE = "a gadget event in the Qt window (Google Benchmark, offscreen)"


def measure(options: argparse.Namespace) -> list[Row]:
    folder = build("bench")
    runs = google_benchmark(folder / "bench" / "kelvor_qt_gadget_event_bench",
                            "^BM_(QtPanelGadgetEvent|PlainWidgetsButtonEvent)$", options.repetitions)
    floor = runs["BM_PlainWidgetsButtonEvent"]
    met, miss = at_most_more(1e6, floor, TIME_NS)
    return [Row("Qt: one gadget event, click to every value box written and painted (offscreen)",
                runs["BM_QtPanelGadgetEvent"], "floor: plain button and labels", floor, TIME_NS,
                "≤ floor + 1 ms", met, miss, note="qt_gadget_event")]
