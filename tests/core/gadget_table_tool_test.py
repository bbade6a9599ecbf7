#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""kelvor-gadget-table and scripts/lib/gadget_table.py, through which the
scripts and the Python tests take every rectangle they click or look at: the
table as they read it, against the panel written out by hand in
tests/support/expected.h (printed in the tool's own lines by
kelvor-expected-gadget-table), and a few gadgets written out here.

usage: gadget_table_tool_test.py KELVOR_GADGET_TABLE KELVOR_EXPECTED_GADGET_TABLE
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
    tool, oracle = sys.argv[1:3]
    table = gadget_table.load([tool])
    expected = gadget_table.load([oracle])
    check(table.client_size == expected.client_size, f"client size {table.client_size}, not {expected.client_size}")
    check(table.outer_origin == expected.outer_origin,
          f"outer corner {table.outer_origin}, not {expected.outer_origin}")
    check([g.number for g in table.gadgets] == [g.number for g in expected.gadgets],
          f"gadgets {[g.number for g in table.gadgets]}, not {[g.number for g in expected.gadgets]}")
    for want in expected.gadgets:
        got = next((g for g in table.gadgets if g.number == want.number), None)
        if got is not None:
            check(got == want, f"gadget {want.number}: {got}, not {want}")

    # As the parser reads them, whatever both tables say: a text with leading
    # spaces, Cyrillic, the middle of a gadget.
    for want in [gadget_table.Gadget(15, "bordered", 440, 64, 65, 41, 2, "   0"),
                 gadget_table.Gadget(13, "text", 330, 65, 110, 20, 3, "  Температура")]:
        check(table.gadget(want.number) == want, f"gadget {want.number}: {table.gadget(want.number)}")
    check(table.gadget(112).centre() == (210, 20), f"centre of gadget 112 {table.gadget(112).centre()}")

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
