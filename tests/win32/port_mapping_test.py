#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The program's serial port through Wine's port mapping to the run's
pseudo-terminal: the success text, the line settings as the Linux side sees
them, the colours of the two status lines on a capture of the screen, then an
unmapped port and the empty name (those checks are the driver's).

usage: port_mapping_test.py WINE_RUN END_TO_END_TESTS_EXE PANEL_EXE GADGET_TABLE_EXE
"""
import fcntl
import os
import struct
import subprocess
import sys
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
import gadget_table  # noqa: E402
from wine_state import fixture_env  # noqa: E402

PORT_STATUS = 92  # gid::PortStatus
LINK_STATUS = 93  # gid::LinkStatus
PORT_OPEN_GREEN = (46, 137, 36)
LINK_RED = (255, 0, 0)

# Linux's struct termios2 (x86): the four flag words, the line discipline,
# 19 control characters, then the input and the output speed in baud; and the
# request that reads it, _IOR('T', 0x2A, struct termios2).
TERMIOS2 = struct.Struct("=4IB19s2I")
TCGETS2 = (2 << 30) | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A
# The speed code that says "the speed in baud is in c_ispeed or c_ospeed",
# and where the input speed's code stands in c_cflag.
BOTHER = 0o010000
IBSHIFT = 16
SPEED_CODES = {getattr(termios, f"B{baud}"): baud for baud in (0, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def line_speeds(fd):
    """The line's input and output speed in baud, however they were set: by a
    speed code in c_cflag (B19200, as Wine 8 sets it through tcsetattr), or by
    BOTHER there and the speed itself in termios2 (as Wine 10 sets it through
    TCSETS2). An input speed code of 0 means the output speed; an unknown code
    is given as its text."""
    iflag, oflag, cflag, lflag, line, cc, ispeed, ospeed = TERMIOS2.unpack(
        fcntl.ioctl(fd, TCGETS2, bytes(TERMIOS2.size)))

    def speed(code, baud):
        return baud if code == BOTHER else SPEED_CODES.get(code, f"code {code:#o}")

    output = speed(cflag & termios.CBAUD, ospeed)
    input_code = (cflag >> IBSHIFT) & termios.CBAUD
    return (output if input_code == 0 else speed(input_code, ispeed)), output


def capture_screen(display):
    """The whole Xvfb screen as (width, rows of RGB tuples)."""
    ppm = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "ppm:-"],
                         check=True, capture_output=True).stdout
    with open(os.path.join(os.environ["KELVOR_WINE_STATE"], "capture.ppm"), "wb") as out:
        out.write(ppm)  # kept for a look when a check fails
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    pos += 1
    width, height = int(fields[1]), int(fields[2])
    pixels = ppm[pos:pos + width * height * 3]
    return lambda x, y: tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3])


def colours_in(pixel, origin, rect):
    x0, y0 = origin[0] + rect[0], origin[1] + rect[1]
    counts = {}
    for y in range(y0, y0 + rect[3]):
        for x in range(x0, x0 + rect[2]):
            c = pixel(x, y)
            counts[c] = counts.get(c, 0) + 1
    return counts


def main():
    wine_run, driver, panel, table_tool = sys.argv[1:5]
    env = fixture_env(os.environ["KELVOR_WINE_STATE"])
    # The two status lines' rectangles in client coordinates, as the program has them.
    table = gadget_table.load([wine_run, table_tool])
    port_status, link_status = table.gadget(PORT_STATUS).rect, table.gadget(LINK_STATUS).rect
    pty_path, port = env["KELVOR_PTY_PATH"], env["KELVOR_PTY_PORT"]

    # Settings far from the program's, so that each one it sets shows.
    fd = os.open(pty_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    attrs = termios.tcgetattr(fd)
    attrs[2] = (attrs[2] & ~(termios.CSIZE | termios.CBAUD)) | termios.CS7 | termios.PARENB | termios.CSTOPB \
        | termios.CRTSCTS | termios.B9600
    attrs[4] = attrs[5] = termios.B9600
    termios.tcsetattr(fd, termios.TCSANOW, attrs)

    driver_run = subprocess.Popen([wine_run, driver, panel, "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=Port.DISABLED_PseudoTerminal"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
    origin = None
    for line in driver_run.stdout:
        print(line, end="", flush=True)
        if line.startswith("READY"):
            origin = tuple(int(v) for v in line.split()[1:3])
            break
    check(origin is not None, "the driver never had the port open")

    if origin is not None:
        # Line settings, read back on the Linux side while the port is held.
        iflag, oflag, cflag, lflag, _, _, cc = termios.tcgetattr(fd)
        ispeed, ospeed = line_speeds(fd)
        check(ospeed == 19200 and ispeed == 19200, f"speed {ospeed}/{ispeed}, not 19200")
        check(cflag & termios.CSIZE == termios.CS8, "not 8 data bits")
        check(not cflag & termios.PARENB, "parity is on")
        check(not cflag & termios.CSTOPB, "two stop bits")
        check(not cflag & termios.CRTSCTS, "RTS/CTS flow control is on")

        pixel = capture_screen(env["DISPLAY"])
        face = pixel(origin[0] + 3, origin[1] + 3)
        status = colours_in(pixel, origin, port_status)
        link = colours_in(pixel, origin, link_status)
        check(status.get(PORT_OPEN_GREEN, 0) >= 20, f"port status line has {status.get(PORT_OPEN_GREEN, 0)} green pixels")
        check(LINK_RED not in status, "port status line has red pixels after a success")
        check(max(status, key=status.get) == face, "port status line does not stand on the button face")
        check(link.get(LINK_RED, 0) >= 20, f"link status line has {link.get(LINK_RED, 0)} red pixels")
        check(PORT_OPEN_GREEN not in link, "link status line has green pixels")
        inner = colours_in(pixel, origin, (link_status[0] + 2, link_status[1] + 2, link_status[2] - 4,
                                           link_status[3] - 4))
        check(max(inner, key=inner.get) == face, "link status line does not stand on the button face")

        driver_run.stdin.write("go\n")
        driver_run.stdin.flush()
    for line in driver_run.stdout:
        print(line, end="", flush=True)
    code = driver_run.wait(timeout=120)
    check(code == 0, f"driver ended with {code}")
    os.close(fd)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
