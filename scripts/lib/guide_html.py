#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Turns the user's guide (docs/ru/README.md) into the copy that ships with
every release: OUT/guide.html, one page that any browser shows, Internet
Explorer 6 of a bare Windows XP included, with its pictures beside it in
OUT/guide-pictures/ under their own file names. The page's bytes depend only
on the guide's text.

The guide is written in the part of Markdown that this reads: headings (#, ##,
###), paragraphs, lists with "- " or "1. " (a list inside an item indented by
two spaces), tables with a |---| line under the header, a picture alone on its
line, and `code` in running text. Anything else (code blocks, quotes, HTML,
links, emphasis) is refused with its line number, so that the page never
shows a construct it does not render.

usage: guide_html.py GUIDE.md OUT [DEPFILE]
DEPFILE, for the build, names the guide and its pictures as what OUT depends on.
"""
import html
import re
import shutil
import sys
from pathlib import Path

PAGE = "guide.html"
PICTURES = "guide-pictures"
STYLE = """body { font-family: Tahoma, Arial, sans-serif; font-size: 10pt; margin: 1em 2em; color: #000; background: #fff; }
h1 { font-size: 16pt; }
h2 { font-size: 13pt; margin-top: 1.5em; border-bottom: 1px solid #999; }
h3 { font-size: 11pt; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 3px 6px; text-align: left; vertical-align: top; }
code { font-family: "Courier New", monospace; background: #eee; }
li { margin: 2px 0; }"""

HEADING = re.compile(r"(#{1,3}) (\S.*)$")
PICTURE = re.compile(r"!\[([^\]]*)\]\(([^)\s]+\.png)\)$")
ITEM = re.compile(r"( *)(- |\d+\. )(.*)$")
REFUSED = re.compile(r"(```|>|<|\s{4}\S)")


class GuideError(Exception):
    pass


def inline(text: str, number: int) -> str:
    """Running text: HTML-escaped, with `code` spans; nothing else is markup."""
    parts = text.split("`")
    if len(parts) % 2 == 0:
        raise GuideError(f"line {number}: a ` without its pair")
    for plain in parts[::2]:
        if "](" in plain or "**" in plain or re.search(r"(^|\s)[*_]\S", plain):
            raise GuideError(f"line {number}: a link or emphasis, which the shipped guide does not render")
    return "".join(f"<code>{html.escape(part, quote=False)}</code>" if i % 2 else html.escape(part, quote=False)
                   for i, part in enumerate(parts))


def cells(line: str, number: int) -> list[str]:
    if not (line.startswith("|") and line.endswith("|")):
        raise GuideError(f"line {number}: a table row must start and end with |")
    return [cell.strip() for cell in line[1:-1].split("|")]


class Converter:
    def __init__(self, source: Path):
        self.source = source
        self.pictures: dict[str, Path] = {}
        self.title = ""
        self.out: list[str] = []

    def picture(self, alt: str, path: str, number: int) -> str:
        file = (self.source.parent / path).resolve()
        if not file.is_file():
            raise GuideError(f"line {number}: the picture {path} is not there")
        if self.pictures.get(file.name, file) != file:
            raise GuideError(f"line {number}: two pictures named {file.name}")
        self.pictures[file.name] = file
        return f'<p><img src="{PICTURES}/{html.escape(file.name)}" alt="{html.escape(alt)}"></p>'

    def list_block(self, lines: list[tuple[int, str]], start: int, indent: int) -> int:
        """Writes the list whose items stand at this indent; returns the index after it."""
        kind = None
        i = start
        while i < len(lines):
            number, line = lines[i]
            match = ITEM.match(line)
            if not match or len(match.group(1)) != indent:
                break
            this = "ul" if match.group(2) == "- " else "ol"
            if kind is None:
                kind = this
                self.out.append(f"<{kind}>")
            elif this != kind:
                raise GuideError(f"line {number}: a list that changes between - and 1.")
            self.out.append(f"<li>{inline(match.group(3), number)}")
            item = len(self.out) - 1
            i += 1
            while i < len(lines):
                number, line = lines[i]
                match = ITEM.match(line)
                if match and len(match.group(1)) == indent + 2:
                    i = self.list_block(lines, i, indent + 2)
                elif not match and line.startswith(" " * (indent + 2)) and item == len(self.out) - 1:
                    self.out[item] += " " + inline(line.strip(), number)
                    i += 1
                elif match and len(match.group(1)) > indent:
                    raise GuideError(f"line {number}: a list indented by other than two spaces more")
                else:
                    break
            if item == len(self.out) - 1:
                self.out[item] += "</li>"
            else:
                self.out.append("</li>")
        self.out.append(f"</{kind}>")
        return i

    def block(self, lines: list[tuple[int, str]]) -> None:
        number, first = lines[0]
        if REFUSED.match(first):
            raise GuideError(f"line {number}: a code block, quote or HTML, which the shipped guide does not render")
        heading = HEADING.match(first)
        if heading:
            if len(lines) > 1:
                raise GuideError(f"line {lines[1][0]}: text right under a heading, without an empty line")
            level = len(heading.group(1))
            if level == 1:
                if self.title:
                    raise GuideError(f"line {number}: a second title")
                self.title = heading.group(2)
            self.out.append(f"<h{level}>{inline(heading.group(2), number)}</h{level}>")
            return
        picture = PICTURE.match(first)
        if picture:
            if len(lines) > 1:
                raise GuideError(f"line {lines[1][0]}: text right under a picture, without an empty line")
            self.out.append(self.picture(picture.group(1), picture.group(2), number))
            return
        if first.startswith("!["):
            raise GuideError(f"line {number}: a picture that is not a .png file alone on its line")
        if first.startswith("|"):
            header = cells(first, number)
            if len(lines) < 2 or not all(re.fullmatch(r":?-+:?", c) for c in cells(lines[1][1], lines[1][0])):
                raise GuideError(f"line {number}: a table without its |---| line")
            self.out.append("<table>")
            self.out.append("<tr>" + "".join(f"<th>{inline(c, number)}</th>" for c in header) + "</tr>")
            for row_number, row in lines[2:]:
                row_cells = cells(row, row_number)
                if len(row_cells) != len(header):
                    raise GuideError(f"line {row_number}: {len(row_cells)} cells in a table of {len(header)} columns")
                self.out.append("<tr>" + "".join(f"<td>{inline(c, row_number)}</td>" for c in row_cells) + "</tr>")
            self.out.append("</table>")
            return
        if ITEM.match(first):
            end = self.list_block(lines, 0, 0)
            if end != len(lines):
                raise GuideError(f"line {lines[end][0]}: text in a list that is no item of it")
            return
        for other_number, line in lines[1:]:
            if ITEM.match(line) or HEADING.match(line) or line.startswith(("|", "![")):
                raise GuideError(f"line {other_number}: a list, heading, table or picture without an empty line before it")
        self.out.append("<p>" + " ".join(inline(line.strip(), n) for n, line in lines) + "</p>")

    def convert(self) -> str:
        text = self.source.read_text(encoding="utf-8")
        blocks: list[list[tuple[int, str]]] = [[]]
        for number, line in enumerate(text.splitlines(), 1):
            if line.rstrip() != line:
                raise GuideError(f"line {number}: spaces at the end of the line")
            if line:
                blocks[-1].append((number, line))
            elif blocks[-1]:
                blocks.append([])
        for lines in blocks:
            if lines:
                self.block(lines)
        if not self.title:
            raise GuideError("no title (a # heading)")
        head = ['<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN">', '<html lang="ru">', "<head>",
                '<meta http-equiv="Content-Type" content="text/html; charset=utf-8">',
                f"<title>{html.escape(self.title, quote=False)}</title>",
                '<style type="text/css">', STYLE, "</style>", "</head>", "<body>"]
        return "\n".join(head + self.out + ["</body>", "</html>", ""])


def main(argv: list[str]) -> int:
    if len(argv) not in (3, 4):
        print(__doc__.strip().split("\n\n")[-1].splitlines()[0], file=sys.stderr)
        return 2
    source, out = Path(argv[1]), Path(argv[2])
    converter = Converter(source)
    try:
        page = converter.convert()
    except GuideError as error:
        print(f"guide_html.py: {source}: {error}", file=sys.stderr)
        return 1
    out.mkdir(parents=True, exist_ok=True)
    shutil.rmtree(out / PICTURES, ignore_errors=True)
    (out / PICTURES).mkdir()
    for name, file in sorted(converter.pictures.items()):
        shutil.copyfile(file, out / PICTURES / name)
    (out / PAGE).write_bytes(page.encode("utf-8"))
    if len(argv) == 4:
        inputs = [source.resolve()] + sorted(converter.pictures.values())
        target = (out / PAGE).resolve()
        Path(argv[3]).write_text(f"{target}: " + " ".join(str(p).replace(" ", "\\ ") for p in inputs) + "\n",
                                 encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
