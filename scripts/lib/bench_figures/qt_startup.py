# SPDX-License-Identifier: GPL-3.0-or-later
"""Qt: start-up to the first frame of all gadgets on the screen, and to the
exit, against the floor, an empty window and one with a line of text (Xvfb)."""

from __future__ import annotations

import argparse

from bench_common import (TIME_NS, Row, Xvfb, at_most_ratio, build, check_frames, held_frame, interleaved,
                          panel_table, start_to_frame_and_exit_ns)

# What the runner prints while this figure is measured.
TITLE = "Qt start-up to the first frame (Xvfb)"


def measure(options: argparse.Namespace) -> list[Row]:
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
            "empty {}×{} QWidget".format(*panel_table().client_size), frame["the empty window"], TIME_NS),
        Row("Qt: start-up to the first frame, against a window showing one line of text", frame[panel],
            "empty window with one label", frame["the window with one label"], TIME_NS),
    ]
