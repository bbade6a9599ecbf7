# SPDX-License-Identifier: GPL-3.0-or-later
"""The panel's window and gadgets as the program's own gadget table has them,
read from the kelvor-gadget-table tool of a build, so that no script or test
keeps a copy of a rectangle.

    table = gadget_table.load(["build/linux/tools/kelvor-gadget-table"])
    table.gadget(91).centre()     # the port list's middle, client coordinates
    table.client_size             # (width, height) of the client area

For a Windows build the command is the tool's .exe behind the Wine runner.
As a program: gadget_table.py TOOL... [NUMBER] prints the gadget's centre, or
without a number the client size, as "X Y" for a shell script.
"""
import subprocess
import sys
from dataclasses import dataclass


@dataclass(frozen=True)
class Gadget:
    number: int
    kind: str  # text, bordered, button or portlist
    x: int
    y: int
    width: int
    height: int
    font: int
    text: str

    @property
    def rect(self):
        return (self.x, self.y, self.width, self.height)

    def centre(self):
        return (self.x + self.width // 2, self.y + self.height // 2)


@dataclass(frozen=True)
class Table:
    client_size: tuple
    outer_origin: tuple
    gadgets: tuple  # in creation order

    def gadget(self, number):
        for g in self.gadgets:
            if g.number == number:
                return g
        raise KeyError(f"the gadget table has no gadget {number}")

    def of_kind(self, kind):
        return [g for g in self.gadgets if g.kind == kind]


def parse(output):
    client = origin = None
    gadgets = []
    for line in output.splitlines():
        line = line.rstrip("\r")  # through Wine's console
        if line.startswith("window "):
            w, h, x, y = (int(v) for v in line.split()[1:5])
            client, origin = (w, h), (x, y)
        elif line.startswith("gadget "):
            fields = line.split(" ", 8)
            text = fields[8] if len(fields) > 8 else ""
            gadgets.append(Gadget(int(fields[1]), fields[2], *(int(v) for v in fields[3:8]), text))
    if client is None or not gadgets:
        raise RuntimeError(f"the gadget table tool printed no table: {output[:200]!r}")
    return Table(client, origin, tuple(gadgets))


def load(command, env=None):
    """The table that `command` (a list: the tool, maybe behind a runner) prints."""
    run = subprocess.run(command, capture_output=True, timeout=120, env=env)
    if run.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({run.returncode}): "
                           f"{run.stderr.decode(errors='replace')[-500:]}")
    return parse(run.stdout.decode("utf-8"))


def main(argv):
    args = argv[1:]
    number = int(args.pop()) if args and args[-1].isdigit() else None
    table = load(args)
    x, y = table.gadget(number).centre() if number is not None else table.client_size
    print(x, y)


if __name__ == "__main__":
    main(sys.argv)
