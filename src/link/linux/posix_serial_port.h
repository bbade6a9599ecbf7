// The controller's serial port on POSIX systems, opened through termios.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

#include "link/serial_port.h"

namespace kelvor::posix {

// The device path for a port name as the user typed it: "COMn" in any letter
// case (n a decimal number from 1, without leading zeros) is /dev/ttyS(n-1),
// as COM1 is the first serial port; a name that starts with "/" is a path used
// as it is; any other name is looked up under /dev. The whole name is used.
// Empty for a name that can name no device (empty, or holding a zero byte).
std::string serialDevicePath(std::string_view portName);

// Opens a terminal device exclusively, read and write, never as the
// controlling terminal and never waiting for carrier, and gives it the line
// settings of the controller's link until it is closed, when the settings it
// had are put back. Declines the program's own terminals and a terminal that
// another process has open. No byte is ever read or written.
class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort() = default;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;
    ~PosixSerialPort();

    bool isOpen() const override { return fd_ >= 0; }
    bool open(std::string_view name, const PortParameters& parameters) override;
    void close() override;

private:
    int fd_ = -1;
    termios found_{};  // the line settings the device had when it was opened
};

}  // namespace kelvor::posix
