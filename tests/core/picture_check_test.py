#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""scripts/lib/picture_check.py, through which the picture scripts check a
screenshot before they keep it: on made-up pictures of a window whose client
area is the size it is told (not the panel's), a coloured text inside it, and
one only in the frame around it.

usage: picture_check_test.py
"""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib", "picture_check.py")
FACE, FRAME = (236, 233, 216), (10, 36, 106)
GREEN, RED = (46, 137, 36), (255, 0, 0)
failures = []


def picture(path, width, height, client, blocks):
    """A PPM of width x height: the frame's colour, the client area
    (x, y, w, h) in the button face, and blocks ((x, y, w, h), colour) in
    picture coordinates."""
    pixels = [[FRAME] * width for _ in range(height)]
    cx, cy, cw, ch = client
    for y in range(cy, cy + ch):
        for x in range(cx, cx + cw):
            pixels[y][x] = FACE
    for (bx, by, bw, bh), colour in blocks:
        for y in range(by, by + bh):
            for x in range(bx, bx + bw):
                pixels[y][x] = colour
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height))
        out.write(bytes(c for row in pixels for p in row for c in p))


def run(*args):
    done = subprocess.run([sys.executable, CHECK, *map(str, args)], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


def main():
    with tempfile.TemporaryDirectory() as work:
        shot = os.path.join(work, "shot.ppm")
        # A 300 x 180 client area at (10, 25) of a 320 x 215 picture, with
        # texts in a few shades (a drawn window has many colours), a green
        # one at (40, 150) of the client area and a red one only in the frame.
        shades = [((20 + 12 * k, 40, 10, 6), (30 * k, 30 * k, 30 * k)) for k in range(8)]
        picture(shot, 320, 215, (10, 25, 300, 180),
                shades + [((50, 175, 20, 8), GREEN), ((2, 100, 6, 20), RED)])
        cases = [
            ("the client area as told, a green text in it",
             (shot, 320, 215, 10, 25, 300, 180, f"has:{','.join(map(str, GREEN))}@all",
              f"lacks:{','.join(map(str, GREEN))}@0,0,30,140"), 0, ""),
            ("the green text where a rectangle of the client area looks",
             (shot, 320, 215, 10, 25, 300, 180, f"has:{','.join(map(str, GREEN))}@40,150,20,8"), 0, ""),
            ("red only in the frame, outside the client area",
             (shot, 320, 215, 10, 25, 300, 180, f"has:{','.join(map(str, RED))}@all"), 1, "pixels of colour"),
            ("green where none should be",
             (shot, 320, 215, 10, 25, 300, 180, f"lacks:{','.join(map(str, GREEN))}@all"), 1, "where none"),
            ("a client area bigger than the picture",
             (shot, 320, 215, 10, 25, 635, 400), 1, "not all in the picture"),
            ("a picture of another size than the window's",
             (shot, 330, 215, 10, 25, 300, 180), 1, "the picture is 320 x 215"),
            ("the client size left out", (shot, 320, 215, 10, 25, f"has:{','.join(map(str, GREEN))}@all"), 2,
             "CLIENT_WIDTH"),
        ]
        for name, args, code, said in cases:
            got, output = run(*args)
            if got != code or said not in output:
                failures.append(name)
                print(f"FAIL: {name}: exit {got}, not {code}: {output.strip()}", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
