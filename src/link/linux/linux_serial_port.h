// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's serial port on Linux, opened through termios.
#pragma once

#include <termios.h>

#include <atomic>
#include <string>
#include <string_view>

#include "link/serial_port.h"

// The namespace cannot be `linux` itself: in the GNU modes of g++ and clang
// (-std=gnu++NN, g++'s default) the compiler defines `linux` as a macro, 1.
// The project builds without those extensions, but its headers must not
// depend on that.
namespace kelvor::gnulinux {

// The device path for a port name as the user typed it: "COMn" in any letter
// case (n a decimal number from 1, without leading zeros) is /dev/ttyS(n-1),
// as COM1 is the first serial port; a name that starts with "/" is a path used
// as it is; any other name is looked up under /dev. The whole name is used.
// Empty for a name that can name no device (empty, or holding a zero byte).
std::string serialDevicePath(std::string_view portName);

// Every system call that the port makes on the device, from its lookup to
// its release. The program uses the system's own; a test puts stand-ins in
// their place that record a call or stop the port at it (a pseudo-terminal
// has no modem lines, so the requests for them can only be seen so).
struct SerialApi {
    int (*openFile)(const char* path, int flags);                  // open(2): the lookup and the opening
    int (*getSettings)(int fd, termios* settings);                 // tcgetattr
    int (*setSettings)(int fd, const termios* settings);           // tcsetattr, TCSANOW
    int (*lock)(int fd, int operation);                            // flock
    int (*control)(int fd, unsigned long request, int* argument);  // ioctl: exclusive mode, modem lines
    int (*fileFlags)(int fd, int command, int flags);              // fcntl, F_GETFL and F_SETFL
    int (*closeFile)(int fd);                                      // close
};

const SerialApi& systemSerialApi();

// What an opening has done to the device so far, noted before each change
// is made: the descriptor, the line settings found, whether the lock and the
// exclusive mode may have been taken. An ending that cuts the opening or the
// closing short (a fatal signal on the port's own thread, an exit handler)
// puts the device back from it with putBack(), which uses async-signal-safe
// system calls only and takes no lock.
class DeviceRecord {
public:
    DeviceRecord() = default;
    DeviceRecord(const DeviceRecord&) = delete;
    DeviceRecord& operator=(const DeviceRecord&) = delete;

    // Puts back whatever the record holds: the settings found, the exclusive
    // mode and the lock released; with `closeDescriptor` the descriptor is
    // closed too and the record emptied (the port then forgets the
    // descriptor), without it both are left to the port's own close().
    // Running it twice, or on the heels of the port's own close(), does
    // nothing more.
    void putBack(bool closeDescriptor) noexcept;

private:
    friend class LinuxSerialPort;
    void clear() noexcept;

    std::atomic<int> fd_{-1};
    termios found_{};  // valid once settingsFound_ is set
    std::atomic<bool> settingsFound_{false};
    std::atomic<bool> lockTaken_{false};
    std::atomic<bool> exclusiveTaken_{false};

    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
                  "the record is read in signal handlers");
};

// Opens a terminal device exclusively, read and write, never as the
// controlling terminal and never waiting for carrier, and gives it the line
// settings of the controller's link until it is closed, when the settings it
// had are put back. Declines the program's own terminals, a terminal that
// another process has open, and nodes that are no one terminal (/dev/ptmx).
// The name is resolved once: every check is made on the object it named,
// before that object is opened, and the object opened is that one. No byte
// is ever read or written.
class LinuxSerialPort final : public SerialPort {
public:
    explicit LinuxSerialPort(const SerialApi& api = systemSerialApi()) : api_(api) {}
    LinuxSerialPort(const LinuxSerialPort&) = delete;
    LinuxSerialPort& operator=(const LinuxSerialPort&) = delete;
    ~LinuxSerialPort();

    bool isOpen() const override { return fd_ >= 0; }
    OpenResult open(std::string_view name, const PortParameters& parameters) override;
    void close() override;

    // What the opening under way, or the port held, has done to the device.
    DeviceRecord& record() { return record_; }

private:
    // The checks of the object that `lookedUp` (an O_PATH descriptor) names,
    // and its opening: the descriptor opened, or -1 with `why` set.
    int openChecked(int lookedUp, OpenResult& why);
    OpenResult takeAndSet(int fd, const PortParameters& parameters);
    void closeUntaken(int fd);

    const SerialApi& api_;
    int fd_ = -1;
    DeviceRecord record_;
};

}  // namespace kelvor::gnulinux
