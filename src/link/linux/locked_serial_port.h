// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port of the Linux program, which every ending of the process
// closes first: the panel's own shutdown, a lost display handled on any
// thread, a library calling exit(), a fatal signal.
#pragma once

#include "link/linux/linux_serial_port.h"
#include "link/serial_port.h"

namespace kelvor::gnulinux {

// Hands the panel's calls on to `port`, and with the port's record of what
// its opening or closing has done to the device so far, releaseForGood()
// puts the device back as it was found (the line settings, the exclusive
// mode, the lock) using system calls only, so that it can run in a signal
// handler, an exit handler or on another thread, without a lock and without
// the port's own code. After it the port stays closed: an opening fails.
//
// open(), close() and isOpen() are the panel's thread's. There is one such
// port in a process.
class LockedSerialPort final : public SerialPort {
public:
    explicit LockedSerialPort(LinuxSerialPort& port) : LockedSerialPort(port, &port.record()) {}
    // A port without a record (a stand-in) is only handed the calls on:
    // releaseForGood() closes no port then, it only keeps any from opening.
    explicit LockedSerialPort(SerialPort& port, DeviceRecord* record = nullptr);
    LockedSerialPort(const LockedSerialPort&) = delete;
    LockedSerialPort& operator=(const LockedSerialPort&) = delete;
    ~LockedSerialPort();

    bool isOpen() const override;
    OpenResult open(std::string_view name, const PortParameters& parameters) override;
    void close() override;

    // From any thread, a signal handler or an exit handler, any number of
    // times and at once: when it returns, the device is released and no
    // opening follows. A closing or opening that the panel's thread has under
    // way is waited for; one that the calling thread itself was cut short in
    // is undone here, step for step as far as the port's record says it got.
    static void releaseForGood();

private:
    SerialPort& port_;
};

}  // namespace kelvor::gnulinux
