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
# The goals, and why they are what they are (written under the table too).
GOAL_ALL_NS = 150.0
GOAL_DEAREST_NS = 260.0
GOAL_REASON = (f"Goals: under {show(GOAL_ALL_NS, TIME_NS)} over every number and under "
               f"{show(GOAL_DEAREST_NS, TIME_NS)} for the dearest. In a run at a load average of 2 (on 15 "
               f"processors) the medians were 99 ns and 172 ns, the dearest then 91, the port list, whose pass "
               f"reopens the port (and 101 ns and 177 ns under a load of 90: the pass hardly moves with the "
               f"load); the goals allow half as much again, so that a pass that grows by half fails.")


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
