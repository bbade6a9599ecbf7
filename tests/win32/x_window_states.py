#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Tells the Windows tests where the window manager has an X window: the
window's ICCCM WM_STATE as the X server holds it (1 normal, 3 iconic, 0
withdrawn, "none" when the window has no such property, "gone" when there is
no such window), read on request from the display in $DISPLAY.

Wine minimises and restores a window by asking the window manager, which
does it a moment later; and when it learns that the manager has iconified a
window that it has restored meanwhile, it minimises that window again. So a
test that restores a window right after minimising it waits first until the
manager has iconified it (and the program has taken the news).

A test writes "TOKEN XID" (the X window, in decimal) into DIR/request; once
the state is read, DIR/answer holds "TOKEN STATE". DIR/ready appears when
requests are taken.

usage: x_window_states.py DIR
"""
import ctypes
import ctypes.util
import os
import signal
import sys

IN_CLOSE_WRITE = 0x08
SUCCESS = 0


def write(name, text):
    with open(name + ".tmp", "w") as out:
        out.write(text)
    os.rename(name + ".tmp", name)


def main():
    folder = sys.argv[1]
    libc = ctypes.CDLL(None, use_errno=True)
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
        ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit(f"cannot open the display {os.environ.get('DISPLAY')!r}")
    wm_state = x11.XInternAtom(display, b"WM_STATE", 0)
    # A window that is gone is an answer, not the end of this process: the
    # error is noted instead of Xlib's default handler ending it.
    errors = []
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    handler = handler_type(lambda _display, _event: errors.append(1) or 0)
    x11.XSetErrorHandler(handler)

    def state_of(window):
        errors.clear()
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = x11.XGetWindowProperty(display, window, wm_state, 0, 2, 0, wm_state, ctypes.byref(actual_type),
                                        ctypes.byref(actual_format), ctypes.byref(count), ctypes.byref(after),
                                        ctypes.byref(data))
        x11.XSync(display, 0)
        try:
            if errors or status != SUCCESS:
                return "gone"
            if actual_type.value != wm_state or actual_format.value != 32 or count.value < 1:
                return "none"
            # Format 32 comes as C longs.
            return str(ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0])
        finally:
            if data:
                x11.XFree(data)

    watch = libc.inotify_init()
    if watch < 0:
        sys.exit(f"inotify: errno {ctypes.get_errno()}")
    request = os.path.join(folder, "request")
    write(request, "")
    if libc.inotify_add_watch(watch, request.encode(), IN_CLOSE_WRITE) < 0:
        sys.exit(f"inotify on {request}: errno {ctypes.get_errno()}")
    write(os.path.join(folder, "ready"), "")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        data = os.read(watch, 4096)
        # Every event is for the request file; what it holds now is the question.
        del data
        with open(request) as asked:
            words = asked.read().split()
        if len(words) != 2 or not words[1].isdigit():
            continue
        token, window = words
        write(os.path.join(folder, "answer"), f"{token} {state_of(int(window))}")


if __name__ == "__main__":
    main()
