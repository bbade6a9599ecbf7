// SPDX-License-Identifier: GPL-3.0-or-later
// The floors of the termios port's opening. FloorSerialPort, the bare
// opening: the same system calls that LinuxSerialPort makes to open, lock,
// set and later release a terminal, without its lookup of the program's own
// terminals and without its scan of the other processes' descriptors.
// ScanFloorSerialPort: the same after the scan's floor (bench/scan_floor.h),
// the least that an opening which keeps out a terminal someone holds can do.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "bench/scan_floor.h"
#include "link/serial_port.h"

namespace kelvor::bench {

template <bool WithScan>
class FloorPort final : public SerialPort {
public:
    FloorPort() = default;
    FloorPort(const FloorPort&) = delete;
    FloorPort& operator=(const FloorPort&) = delete;
    ~FloorPort() { close(); }

    bool isOpen() const override { return fd_ >= 0; }
    OpenResult open(std::string_view name, const PortParameters&) override {
        // The node looked up once (O_PATH), the checks made on what it
        // names, and that very object opened through /proc/self/fd.
        const std::string path(name);
        const int lookedUp = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (lookedUp < 0) return OpenResult::NotFound;
        struct stat named{};
        if (fstat(lookedUp, &named) != 0 || !S_ISCHR(named.st_mode) ||
            (WithScan && scanForHolder(named.st_rdev, named.st_dev, &lastScan_))) {
            ::close(lookedUp);
            return OpenResult::HeldElsewhere;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(lookedUp);
        const int fd = ::open(self.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ::close(lookedUp);
        if (fd < 0) return OpenResult::OpenRefused;
        struct stat opened{};
        termios settings{};
        int exclusive = 0;
        if (fstat(fd, &opened) != 0 || tcgetattr(fd, &settings) != 0 ||
            ioctl(fd, TIOCGEXCL, &exclusive) != 0 || exclusive != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            ioctl(fd, TIOCEXCL) != 0) {
            ::close(fd);
            return OpenResult::OpenRefused;
        }
        fd_ = fd;
        found_ = settings;
        cfmakeraw(&settings);
        settings.c_cflag |= CS8 | CREAD | CLOCAL;
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 1;
        cfsetispeed(&settings, B19200);
        cfsetospeed(&settings, B19200);
        termios actual{};
        if (tcsetattr(fd, TCSANOW, &settings) != 0 || tcgetattr(fd, &actual) != 0) {
            close();
            return OpenResult::SettingsRefused;
        }
        int rts = TIOCM_RTS;
        ioctl(fd, TIOCMBIC, &rts);
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return OpenResult::Opened;
    }
    void close() override {
        if (fd_ < 0) return;
        tcsetattr(fd_, TCSANOW, &found_);
        ioctl(fd_, TIOCNXCL);
        flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }

    // What the last opening's scan looked at.
    const ScanCounts& lastScan() const { return lastScan_; }

private:
    int fd_ = -1;
    termios found_{};
    ScanCounts lastScan_;
};

using FloorSerialPort = FloorPort<false>;
using ScanFloorSerialPort = FloorPort<true>;

}  // namespace kelvor::bench
