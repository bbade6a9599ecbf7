# SPDX-License-Identifier: GPL-3.0-or-later
"""The core: one pass of the handler chain for each gadget number, against a
chain of as many do-nothing handlers (Google Benchmark)."""

from __future__ import annotations

import argparse
import statistics

from bench_common import TIME_NS, Row, build, google_benchmark, under

# What the runner prints while this figure is measured.
TITLE = "the handler chain's pass (Google Benchmark)"


def measure(options: argparse.Namespace) -> list[Row]:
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
