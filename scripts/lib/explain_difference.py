#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Says where two files of a release differ: inside zip, ar (.deb) and tar
archives, member by member, down to the first differing bytes of a member;
in a Windows program, the header field or section that holds them, and in
an ELF program the section.

usage: explain_difference.py NAME FILE_A FILE_B
Prints one line per difference found, each starting with NAME.
"""
import io
import struct
import sys
import tarfile
import zipfile

MAX_LINES = 20


def byte_difference(name: str, a: bytes, b: bytes) -> list[str]:
    offsets = [i for i in range(min(len(a), len(b))) if a[i] != b[i]]
    lines = []
    if len(a) != len(b):
        lines.append(f"{name}: {len(a)} bytes against {len(b)}")
    if offsets:
        shown = ", ".join(f"{i:#x} ({a[i]:02x} {b[i]:02x})" for i in offsets[:8])
        lines.append(f"{name}: {len(offsets)} bytes differ, first at {shown}{' ...' if len(offsets) > 8 else ''}")
        where = pe_place(a, offsets[0]) or elf_place(a, offsets[0])
        if where:
            lines.append(f"{name}: the first difference lies in {where}")
    return lines


def pe_place(image: bytes, offset: int) -> str:
    """The part of a Windows program that holds a file offset, or ''."""
    try:
        if image[:2] != b"MZ":
            return ""
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        if image[pe:pe + 4] != b"PE\0\0":
            return ""
        sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
        if pe + 8 <= offset < pe + 12:
            return "the PE header's TimeDateStamp (the link time)"
        table = pe + 24 + optional_size
        if offset < table + 40 * sections:
            return "the PE headers"
        for i in range(sections):
            raw = table + 40 * i
            section = image[raw:raw + 8].rstrip(b"\0").decode("ascii", "replace")
            size, at = struct.unpack_from("<II", image, raw + 16)
            if at <= offset < at + size:
                return f"section {section}, {offset - at:#x} bytes into it"
    except struct.error:
        return ""
    return ""


def elf_place(image: bytes, offset: int) -> str:
    """The section of a 64-bit little-endian ELF file that holds a file offset, or ''."""
    try:
        if image[:6] != b"\x7fELF\x02\x01":
            return ""
        table, = struct.unpack_from("<Q", image, 0x28)
        entry_size, count, names_index = struct.unpack_from("<HHH", image, 0x3A)
        sections = [struct.unpack_from("<II16xQQ", image, table + entry_size * i) for i in range(count)]
        names_at = sections[names_index][2]
        for name_at, kind, at, size in sections:
            if kind != 8 and at <= offset < at + size:  # 8: SHT_NOBITS, no bytes in the file
                name = image[names_at + name_at:image.index(b"\0", names_at + name_at)].decode("ascii", "replace")
                return f"section {name}, {offset - at:#x} bytes into it"
    except (struct.error, ValueError, IndexError):
        return ""
    return ""


def members_of(data: bytes):
    """The members of an archive as {name: (attributes, bytes)}, or None."""
    if data[:4] == b"PK\3\4":
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            return {info.filename: ((info.date_time, info.compress_type, info.create_system, info.external_attr,
                                     info.flag_bits, info.extra, info.comment), archive.read(info))
                    for info in archive.infolist()}
    if data[:8] == b"!<arch>\n":
        members, at = {}, 8
        while at + 60 <= len(data):
            header = data[at:at + 60]
            name = header[:16].decode().strip().rstrip("/")
            size = int(header[48:58].decode().strip())
            members[name] = (header[16:48].decode().split(), data[at + 60:at + 60 + size])
            at += 60 + size + (size & 1)
        return members
    try:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:*") as archive:
            return {entry.name: ((entry.mode, entry.uid, entry.gid, entry.uname, entry.gname, entry.mtime,
                                  entry.type, entry.linkname),
                                 archive.extractfile(entry).read() if entry.isfile() else b"")
                    for entry in archive.getmembers()}
    except (tarfile.TarError, EOFError, OSError):
        return None


def explain(name: str, a: bytes, b: bytes) -> list[str]:
    if a == b:
        return []
    members_a, members_b = members_of(a), members_of(b)
    if members_a is None or members_b is None:
        return byte_difference(name, a, b)
    lines = []
    if list(members_a) != list(members_b):
        lines.append(f"{name}: members {list(members_a)} against {list(members_b)}")
    for member in sorted(members_a.keys() & members_b.keys()):
        (attributes_a, data_a), (attributes_b, data_b) = members_a[member], members_b[member]
        if attributes_a != attributes_b:
            lines.append(f"{name}: {member}: attributes {attributes_a} against {attributes_b}")
        lines += explain(f"{name}: {member}", data_a, data_b)
    if not lines:  # the same members, differently packed
        lines = byte_difference(name, a, b)
    return lines


def main(argv: list[str]) -> int:
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    with open(argv[2], "rb") as file_a, open(argv[3], "rb") as file_b:
        lines = explain(argv[1], file_a.read(), file_b.read())
    for line in lines[:MAX_LINES]:
        print(line)
    if len(lines) > MAX_LINES:
        print(f"{argv[1]}: and {len(lines) - MAX_LINES} more differences")
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
