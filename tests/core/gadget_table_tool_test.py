#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""kelvor-gadget-table and scripts/lib/gadget_table.py, through which the
scripts and the Python tests take every rectangle they click or look at: the
table as they read it, against a few gadgets written out by hand.

usage: gadget_table_tool_test.py KELVOR_GADGET_TABLE
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
import gadget_table  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def main():
    tool = sys.argv[1]
    table = gadget_table.load([tool])
    check(table.client_size == (635, 400), f"client size {table.client_size}")
    check(table.outer_origin == (100, 100), f"outer corner {table.outer_origin}")
    check(len(table.gadgets) == 61, f"{len(table.gadgets)} gadgets")
    check(table.gadgets[0].number == 110 and table.gadgets[-1].number == 93, "first and last in creation order")
    want = [
        gadget_table.Gadget(91, "portlist", 45, 372, 70, 20, 0, ""),
        gadget_table.Gadget(112, "button", 200, 10, 20, 20, 0, "+"),
        gadget_table.Gadget(15, "bordered", 440, 64, 65, 41, 2, "   0"),
        gadget_table.Gadget(93, "bordered", 360, 370, 250, 20, 3, "  Связь с контроллером не установлена"),
    ]
    for g in want:
        check(table.gadget(g.number) == g, f"gadget {g.number}: {table.gadget(g.number)}")
    check(table.gadget(91).centre() == (80, 382), f"port list centre {table.gadget(91).centre()}")
    check(len(table.of_kind("button")) == 20, "20 push buttons")

    # Asked for one gadget, the tool prints that one; a number that names
    # no gadget fails.
    one = gadget_table.parse("window 1 1 0 0\n" + subprocess.run([tool, "112"], capture_output=True,
                                                                 text=True, check=True).stdout)
    check([g.number for g in one.gadgets] == [112], "only the gadget asked for")
    absent = subprocess.run([tool, "24"], capture_output=True, text=True)
    check(absent.returncode == 1 and absent.stdout == "", f"gadget 24: exit {absent.returncode}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
