// The serial port shared by the panel's thread and the display-loss handling,
// which Qt may run on a thread of its own.
#pragma once

#include <mutex>

#include "link/serial_port.h"

namespace kelvor::qt {

// Hands every call on to `port` under one lock, so that closing the port
// from another thread waits for an opening under way. After closeForGood()
// the port stays closed: an opening that the panel's thread starts while the
// process is ending fails.
class LockedSerialPort final : public SerialPort {
public:
    explicit LockedSerialPort(SerialPort& port) : port_(port) {}
    LockedSerialPort(const LockedSerialPort&) = delete;
    LockedSerialPort& operator=(const LockedSerialPort&) = delete;

    bool isOpen() const override {
        const std::lock_guard lock(mutex_);
        return port_.isOpen();
    }
    OpenResult open(std::string_view name, const PortParameters& parameters) override {
        const std::lock_guard lock(mutex_);
        return closedForGood_ ? OpenResult::ClosedForGood : port_.open(name, parameters);
    }
    void close() override {
        const std::lock_guard lock(mutex_);
        port_.close();
    }
    void closeForGood() {
        const std::lock_guard lock(mutex_);
        port_.close();
        closedForGood_ = true;
    }

private:
    SerialPort& port_;
    mutable std::mutex mutex_;
    bool closedForGood_ = false;
};

}  // namespace kelvor::qt
