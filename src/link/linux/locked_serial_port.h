// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port of the Linux program, which every ending of the process
// closes first: the panel's own shutdown, a lost display handled on any
// thread, a library calling exit(), a fatal signal.
#pragma once

#include "link/linux/linux_serial_port.h"
#include "link/serial_port.h"

namespace kelvor::gnulinux {

// Hands the panel's calls on to `port`, and notes, through the system calls
// it gives the port (serialApi()), the descriptor of the device and the line
// settings it had when it was opened. With them releaseForGood() puts the
// device back as it was found (the line settings, the exclusive mode, the
// lock) using system calls only, so that it can run in a signal handler, an
// exit handler or on another thread, without a lock and without the port's
// own code. After it the port stays closed: an opening fails.
//
// open(), close() and isOpen() are the panel's thread's. There is one such
// port in a process.
class LockedSerialPort final : public SerialPort {
public:
    // The system's own calls, with the opening of the device noted.
    static const SerialApi& serialApi();

    explicit LockedSerialPort(SerialPort& port);
    LockedSerialPort(const LockedSerialPort&) = delete;
    LockedSerialPort& operator=(const LockedSerialPort&) = delete;
    ~LockedSerialPort();

    bool isOpen() const override;
    OpenResult open(std::string_view name, const PortParameters& parameters) override;
    void close() override;

    // From any thread, a signal handler or an exit handler, any number of
    // times and at once: when it returns, the device is released and no
    // opening follows. A closing or opening that the panel's thread has under
    // way is waited for; one that the calling thread itself was interrupted
    // in is finished here, as far as system calls can tell it.
    static void releaseForGood();

private:
    SerialPort& port_;
};

}  // namespace kelvor::gnulinux
