#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the user's guide as a release ships it, in a folder of an unpacked
zip or of the unpacked package: FOLDER/guide.html has the headings of
GUIDE.md, the same and in the same order, so the whole guide is there and no
older one; every picture that it shows is in FOLDER, the same bytes as the
picture that GUIDE.md shows; FOLDER/guide-pictures holds no other file.
Whether its quotes of the window are the window's own is for
check_window_texts.py.

usage: check_shipped_guide.py GUIDE.md FOLDER
"""
import html
from collections import Counter
import re
import sys
from pathlib import Path

MD_HEADING = re.compile(r"#{1,3} (.*)$")
MD_PICTURE = re.compile(r"!\[[^\]]*\]\(([^)\s]+)\)")
HTML_HEADING = re.compile(r"<h[1-3]>(.*?)</h[1-3]>")
HTML_PICTURE = re.compile(r'<img src="([^"]*)"')
TAG = re.compile(r"<[^>]*>")


def main(argv: list[str]) -> int:
    if len(argv) != 3:
        print("usage: check_shipped_guide.py GUIDE.md FOLDER", file=sys.stderr)
        return 2
    source, folder = Path(argv[1]), Path(argv[2])
    faults = []
    page = folder / "guide.html"
    if not page.is_file():
        print(f"check_shipped_guide.py: {folder} has no guide.html")
        return 1
    text = page.read_text(encoding="utf-8")
    lines = source.read_text(encoding="utf-8").splitlines()

    wanted = [m.group(1).replace("`", "") for m in map(MD_HEADING.match, lines) if m]
    shipped = [html.unescape(TAG.sub("", h)) for h in HTML_HEADING.findall(text)]
    if shipped != wanted:
        missing = list((Counter(wanted) - Counter(shipped)).elements())
        extra = list((Counter(shipped) - Counter(wanted)).elements())
        faults.append(f"guide.html has {len(shipped)} headings, the guide {len(wanted)}; "
                      f"missing: {missing or 'none'}; not in the guide: {extra or 'none'}"
                      + ("" if missing or extra else "; their order differs"))

    originals = {(source.parent / p).resolve().name: (source.parent / p).resolve()
                 for line in lines for p in MD_PICTURE.findall(line)}
    shown = [html.unescape(src) for src in HTML_PICTURE.findall(text)]
    for src in shown:
        file = folder / src
        name = Path(src).name
        if not file.is_file():
            faults.append(f"guide.html shows {src}, which is not there")
        elif name not in originals:
            faults.append(f"guide.html shows {src}, a picture that the guide does not show")
        elif file.read_bytes() != originals[name].read_bytes():
            faults.append(f"{src} is not the same picture as the guide's {originals[name]}")
    for name in sorted(set(originals) - {Path(src).name for src in shown}):
        faults.append(f"guide.html does not show {name}, which the guide shows")
    pictures = folder / "guide-pictures"
    for file in sorted(pictures.iterdir()) if pictures.is_dir() else []:
        if f"guide-pictures/{file.name}" not in shown:
            faults.append(f"guide-pictures/{file.name} is shown nowhere in guide.html")

    for fault in faults:
        print(f"check_shipped_guide.py: {folder}: {fault}")
    if not faults:
        print(f"check_shipped_guide.py: {folder}: guide.html with its {len(wanted)} headings"
              f" and {len(shown)} pictures")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
