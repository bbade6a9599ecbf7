// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's serial port on Linux, opened through termios.
#pragma once

#include <termios.h>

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

// The system calls of the port that a test must stand in for: the modem-line
// requests, whose effect a pseudo-terminal (having no modem lines) cannot
// show, and the opening of the device, between its lookup and the check that
// follows. The program uses the system's own calls; a test puts recording
// ones in their place.
struct SerialApi {
    int (*openDevice)(const char* path, int flags);
    int (*modemLines)(int fd, unsigned long request, int* lines);  // TIOCMBIC, TIOCMBIS, TIOCMGET
};

const SerialApi& systemSerialApi();

// Opens a terminal device exclusively, read and write, never as the
// controlling terminal and never waiting for carrier, and gives it the line
// settings of the controller's link until it is closed, when the settings it
// had are put back. Declines the program's own terminals and a terminal that
// another process has open. No byte is ever read or written.
class LinuxSerialPort final : public SerialPort {
public:
    explicit LinuxSerialPort(const SerialApi& api = systemSerialApi()) : api_(api) {}
    LinuxSerialPort(const LinuxSerialPort&) = delete;
    LinuxSerialPort& operator=(const LinuxSerialPort&) = delete;
    ~LinuxSerialPort();

    bool isOpen() const override { return fd_ >= 0; }
    OpenResult open(std::string_view name, const PortParameters& parameters) override;
    void close() override;

private:
    const SerialApi& api_;
    int fd_ = -1;
    termios found_{};  // the line settings the device had when it was opened
};

}  // namespace kelvor::gnulinux
