// SPDX-License-Identifier: GPL-3.0-or-later
// Turns Qt's fatal failure to reach a display, and the loss of the display
// later, into one line on standard error and the exit code of a window that
// cannot be created.
#pragma once

namespace kelvor::qt {

// From before the QApplication is made until it exists: Qt's messages are
// held back, and when Qt gives up (no display, no usable platform plugin)
// the program prints one line naming the reason and ends with ExitNoWindow
// instead of aborting.
class DisplayGuard {
public:
    DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;
    // Hands the messages held back to Qt's usual output and stops guarding.
    ~DisplayGuard();
};

// From when the QApplication exists until the end of the run: when the
// connection to the display is lost (the X server or the Wayland compositor
// ends, the session is logged out), `onLost` runs first (it closes the
// serial port, so that the device is released and left as it was found),
// then the program prints one line naming the reason and ends with
// ExitNoWindow, as when there is no display at start-up. The toolkits
// themselves would end the process without closing anything: Qt's platform
// plugin, and GDK where Qt's GTK platform theme has a connection of its own.
// Qt may report the loss from a thread of its own, and GDK from the main
// thread at the same time, so `onLost` runs on whichever thread saw it
// first, once; a second report meanwhile waits for the process to end.
class DisplayLossGuard {
public:
    explicit DisplayLossGuard(void (*onLost)());
    DisplayLossGuard(const DisplayLossGuard&) = delete;
    DisplayLossGuard& operator=(const DisplayLossGuard&) = delete;
    ~DisplayLossGuard();
};

}  // namespace kelvor::qt
