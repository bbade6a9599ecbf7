#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the Linux program's installed files that come from CHANGELOG.md:

  OUT/changelog.gz          the changelog in Debian's format, for
                            /usr/share/doc/kelvor-panel (dpkg-parsechangelog
                            reads it)
  OUT/kelvor-panel.1.gz     the manual page, with the version and the date of
                            its release put in
  OUT/ID.metainfo.xml       the AppStream metadata of the component ID, with
                            every release

Each entry of CHANGELOG.md is a heading "## VERSION - YYYY-MM-DD" followed by
paragraphs, "### " headings and "- " lists (an item's further lines indented
by two spaces). The newest entry, the first, must be of VERSION: a version
without its entry is refused. The bytes of every file depend only on the
inputs (the gzip files carry no time or name).

usage: package_files.py CHANGELOG.md VERSION MAINTAINER MANPAGE METAINFO.in ID OUT
"""
import datetime
import gzip
import html
import re
import sys
import textwrap
from pathlib import Path

ENTRY = re.compile(r"## (\d+\.\d+\.\d+) - (\d{4}-\d{2}-\d{2})$")
WIDTH = 78


class ChangelogError(Exception):
    pass


def entries(text: str) -> list[tuple[str, datetime.date, list[tuple[int, str]]]]:
    """The entries, newest first: version, date, and the lines of the body."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("## "):
            match = ENTRY.match(line)
            if not match:
                raise ChangelogError(f"line {number}: an entry's heading is '## VERSION - YYYY-MM-DD'")
            try:
                date = datetime.date.fromisoformat(match.group(2))
            except ValueError:
                raise ChangelogError(f"line {number}: {match.group(2)} is no date") from None
            found.append((match.group(1), date, []))
        elif found:
            found[-1][2].append((number, line))
    if not found:
        raise ChangelogError("no entry '## VERSION - YYYY-MM-DD'")
    return found


def plain(text: str) -> str:
    return text.replace("`", "")


def debian_body(lines: list[tuple[int, str]]) -> list[str]:
    """An entry's body as the lines of a Debian changelog entry: paragraphs
    and headings as "  * " items, list items under a heading as "    - "."""
    blocks: list[tuple[str, str]] = []  # (kind, text)
    for number, line in lines:
        if not line.strip():
            blocks.append(("", ""))
        elif line.startswith("### "):
            blocks.append(("heading", line[4:].strip()))
        elif line.startswith("- "):
            blocks.append(("item", line[2:].strip()))
        elif line.startswith("  ") and blocks and blocks[-1][0] == "item":
            blocks[-1] = ("item", blocks[-1][1] + " " + line.strip())
        elif line.startswith((" ", "#", "|", "!", ">", "```")):
            raise ChangelogError(f"line {number}: only paragraphs, ### headings and - lists are made into the package's changelog")
        elif blocks and blocks[-1][0] == "paragraph":
            blocks[-1] = ("paragraph", blocks[-1][1] + " " + line.strip())
        else:
            blocks.append(("paragraph", line.strip()))
    out = []
    under_heading = False
    for kind, text in blocks:
        if kind == "heading":
            under_heading = True
            out += textwrap.wrap(plain(text) + ":", WIDTH, initial_indent="  * ", subsequent_indent="    ")
        elif kind == "item" and under_heading:
            out += textwrap.wrap(plain(text), WIDTH, initial_indent="    - ", subsequent_indent="      ")
        elif kind in ("item", "paragraph"):
            under_heading = False
            out += textwrap.wrap(plain(text), WIDTH, initial_indent="  * ", subsequent_indent="    ")
    if not out:
        raise ChangelogError("an entry without any text")
    return out


def debian_changelog(found, maintainer: str) -> str:
    parts = []
    for version, date, lines in found:
        stamp = date.strftime("%a, %d %b %Y 00:00:00 +0000")
        parts.append("\n".join([f"kelvor-panel ({version}) unstable; urgency=medium", ""]
                               + debian_body(lines) + ["", f" -- {maintainer}  {stamp}", ""]))
    return "\n".join(parts)


def main(argv: list[str]) -> int:
    if len(argv) != 8:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    changelog, version, maintainer, manpage, metainfo, component, out = argv[1:]
    try:
        found = entries(Path(changelog).read_text(encoding="utf-8"))
        if found[0][0] != version:
            raise ChangelogError(f"the newest entry is of {found[0][0]}, and there is none of {version},"
                                 " the project's VERSION")
        debian = debian_changelog(found, maintainer)
    except ChangelogError as error:
        print(f"package_files.py: {changelog}: {error}", file=sys.stderr)
        return 1
    date = found[0][1].isoformat()
    page = Path(manpage).read_text(encoding="utf-8")
    template = Path(metainfo).read_text(encoding="utf-8")
    for name, text, marks in ((manpage, page, ("@VERSION@", "@DATE@")), (metainfo, template, ("@ID@", "@RELEASES@"))):
        for mark in marks:
            if mark not in text:
                print(f"package_files.py: {name} has no {mark}", file=sys.stderr)
                return 1
    releases = "\n".join(f'    <release version="{html.escape(v)}" date="{d.isoformat()}"/>' for v, d, _ in found)

    folder = Path(out)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "changelog.gz").write_bytes(gzip.compress(debian.encode("utf-8"), compresslevel=9, mtime=0))
    page = page.replace("@VERSION@", version).replace("@DATE@", date)
    (folder / "kelvor-panel.1.gz").write_bytes(gzip.compress(page.encode("utf-8"), compresslevel=9, mtime=0))
    (folder / f"{component}.metainfo.xml").write_text(template.replace("@ID@", component).replace("@RELEASES@", releases), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
