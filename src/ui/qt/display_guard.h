// Turns Qt's fatal failure to reach a display into one line on standard
// error and the exit code of a window that cannot be created.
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

}  // namespace kelvor::qt
