#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a zip archive whose bytes depend only on the files put in it and on
SOURCE_DATE_EPOCH: the entries in the order of their names, each dated
SOURCE_DATE_EPOCH (read as UTC), with MS-DOS attributes and no extra fields,
deflated at level 9. A NAME with a / in it is in a folder, which gets an
entry of its own before its files, as Windows writes one. Windows' own
"Extract all" reads it, from XP on.

usage: release_zip.py OUT.zip NAME=FILE...
"""
import os
import sys
import time
import zipfile


def main(argv: list[str]) -> int:
    if len(argv) < 3 or not all("=" in arg for arg in argv[2:]):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        print(f"release_zip.py: SOURCE_DATE_EPOCH is '{epoch}', not a number of seconds", file=sys.stderr)
        return 2
    # MS-DOS time stamps start in 1980 and count in steps of two seconds.
    stamp = time.gmtime(max(int(epoch), 315532800))
    date_time = (stamp.tm_year, stamp.tm_mon, stamp.tm_mday, stamp.tm_hour, stamp.tm_min, stamp.tm_sec)
    entries = dict(arg.split("=", 1) for arg in argv[2:])
    folders = {name[: i + 1] for name in entries for i, c in enumerate(name) if c == "/"}
    with zipfile.ZipFile(argv[1], "w") as archive:
        for name in sorted(entries.keys() | folders):
            if name in folders:
                info = zipfile.ZipInfo(name, date_time)
                info.create_system = 0
                info.external_attr = 0x10  # "directory"
                archive.writestr(info, b"")
                continue
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS: the attributes below are Windows' own
            info.external_attr = 0x20  # "archive", as Windows sets on a new file
            with open(entries[name], "rb") as source:
                archive.writestr(info, source.read(), compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
