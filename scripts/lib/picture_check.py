#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks a screenshot of MainWindow before a picture script says it made it.

    picture_check.py PNG WIDTH HEIGHT CLIENT_X CLIENT_Y CLIENT_WIDTH CLIENT_HEIGHT [CHECK...]

The picture must be WIDTH x HEIGHT; its client area, CLIENT_WIDTH x
CLIENT_HEIGHT from (CLIENT_X, CLIENT_Y), must show a window (the button-face
colour over most of it, and text and frames in many other colours), not one
colour or noise. The callers take the client size from the program's gadget
table (scripts/lib/gadget_table.py).
Each CHECK is
    has:R,G,B@X,Y,W,H    text of that colour in the rectangle of the client area
    lacks:R,G,B@X,Y,W,H  no pixel of that colour there
A rectangle of "all" is the whole client area. Prints what is wrong and
exits 1, or exits 0 when everything holds.
"""
import subprocess
import sys

# A pixel counts as of a colour when no channel differs by more than this
# (the edges of smoothed characters blend with the background).
NEAR = 40
# Pixels of a colour that make a text of it: a few characters' cores.
MIN_TEXT_PIXELS = 10
# Colours that a drawn window shows at the least (face, text, edges, ...).
MIN_COLOURS = 8


def read_ppm(path):
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                          stdout=subprocess.PIPE).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6":
        raise SystemExit(f"{path}: not a colour picture")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def main(argv):
    try:
        path = argv[1]
        width, height, client_x, client_y, client_width, client_height = (int(a) for a in argv[2:8])
    except (IndexError, ValueError):
        print(__doc__.split("\n\n")[1].strip(), file=sys.stderr)
        return 2
    got_width, got_height, pixels = read_ppm(path)
    problems = []
    if (got_width, got_height) != (width, height):
        problems.append(f"the picture is {got_width} x {got_height}, the window {width} x {height}")
    if (client_x < 0 or client_y < 0 or client_x + client_width > got_width
            or client_y + client_height > got_height):
        problems.append(f"the client area of {client_width} x {client_height} at ({client_x}, {client_y}) "
                        "is not all in the picture")
    if problems:
        print(f"{path}: " + "; ".join(problems))
        return 1

    def pixel(x, y):
        i = ((client_y + y) * got_width + client_x + x) * 3
        return pixels[i], pixels[i + 1], pixels[i + 2]

    counts = {}
    for y in range(client_height):
        for x in range(client_width):
            p = pixel(x, y)
            counts[p] = counts.get(p, 0) + 1
    face, face_count = max(counts.items(), key=lambda item: item[1])
    if len(counts) < MIN_COLOURS:
        problems.append(f"the client area has {len(counts)} colours, a drawn window many more")
    if face_count * 2 < client_width * client_height:
        problems.append(f"no colour covers half the client area (the most, {face}, {face_count} pixels)")
    if sum(face) < 3 * 128:
        problems.append(f"the client area is mostly {face}, not a light button face")

    for check in argv[8:]:
        kind, _, rest = check.partition(":")
        colour_text, _, area = rest.partition("@")
        colour = tuple(int(c) for c in colour_text.split(","))
        if area == "all":
            x0, y0, w, h = 0, 0, client_width, client_height
        else:
            x0, y0, w, h = (int(v) for v in area.split(","))
        near = 0
        for y in range(max(y0, 0), min(y0 + h, client_height)):
            for x in range(max(x0, 0), min(x0 + w, client_width)):
                p = pixel(x, y)
                if all(abs(p[i] - colour[i]) <= NEAR for i in range(3)):
                    near += 1
        if kind == "has" and near < MIN_TEXT_PIXELS:
            problems.append(f"{near} pixels of colour {colour} in {area}, a text of it has more")
        elif kind == "lacks" and near > 0:
            problems.append(f"{near} pixels of colour {colour} in {area}, where none should be")
        elif kind not in ("has", "lacks"):
            problems.append(f"unknown check '{check}'")
    if problems:
        print(f"{path}: " + "; ".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
