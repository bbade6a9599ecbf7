# SPDX-License-Identifier: GPL-3.0-or-later
"""The core: one pass of the handler chain for each gadget number, against a
chain of as many do-nothing handlers (Google Benchmark)."""

from __future__ import annotations

import argparse
import statistics

from bench_common import TIME_NS, Row, build, google_benchmark, show, under

# What the runner prints while this figure is measured.
TITLE = "the handler chain's pass (Google Benchmark)"
PRESETS = ["bench"]
# A quiet run's medians were 99 ns for the walk over every number and 172 ns
# for the dearest number (91, the port list, whose pass reopens the port);
# the goals allow half as much again, more than the runs spread between
# hosts, so that a pass that grows by half fails.
GOAL_ALL_NS = 150.0
GOAL_DEAREST_NS = 260.0
GOAL_REASON = (f"Goals: under {show(GOAL_ALL_NS, TIME_NS)} over every number and under "
               f"{show(GOAL_DEAREST_NS, TIME_NS)} for the dearest. A quiet run's medians were 99 ns and 172 ns "
               f"(the dearest then 91, the port list, whose pass reopens the port); the goals allow half as "
               f"much again, more than the runs spread between hosts, so that a pass that grows by half fails.")


def measure(options: argparse.Namespace) -> list[Row]:
    folder = build("bench")
    runs = google_benchmark(folder / "bench" / "kelvor_core_bench",
                            "^BM_(PassAllNumbers|EmptyChainAllNumbers|PassOneNumber/.*)$",
                            options.repetitions)
    baseline = runs["BM_EmptyChainAllNumbers"]
    met, miss = under(GOAL_ALL_NS, TIME_NS)
    dearest_met, dearest_miss = under(GOAL_DEAREST_NS, TIME_NS)
    one = {name: s for name, s in runs.items() if name.startswith("BM_PassOneNumber/")}
    dearest = max(one, key=lambda name: statistics.median(one[name]))
    chain = "as many do-nothing handlers"
    return [
        Row("Core: one pass of the handler chain, 27 gadget numbers in turn",
            runs["BM_PassAllNumbers"], chain, baseline, TIME_NS, f"< {show(GOAL_ALL_NS, TIME_NS)}", met, miss,
            note="core_pass", fields={"goal": GOAL_REASON}),
        Row(f"Core: one pass for the dearest gadget number ({dearest.split('/')[1]})",
            one[dearest], chain, baseline, TIME_NS, f"< {show(GOAL_DEAREST_NS, TIME_NS)}", dearest_met,
            dearest_miss),
    ]
