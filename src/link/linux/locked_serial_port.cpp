// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux program's serial port, released by whichever ending comes first.
#include "link/linux/locked_serial_port.h"

#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

namespace kelvor::gnulinux {
namespace {

// Closed: nothing open. Opening, Closing: the panel's thread is in the
// port's own code (`busyThread` says which thread). Open: `device` holds the
// descriptor and the settings found. Releasing: one caller of
// releaseForGood() is putting the device back; Released: done, for good.
enum PortState : int { Closed, Opening, Open, Closing, Releasing, Released };

struct Device {
    std::atomic<int> fd{-1};
    termios found{};
    std::atomic<bool> foundRead{false};
};

std::atomic<int> state{Closed};
std::atomic<pid_t> busyThread{0};
Device device;
SerialApi api{};
int (*systemOpenDevice)(const char*, int) = nullptr;

// The port opens the device through this: the descriptor and the line
// settings it has before the port changes them are noted.
int openAndNote(const char* path, int flags) {
    const int fd = systemOpenDevice(path, flags);
    if (fd >= 0) {
        device.foundRead = tcgetattr(fd, &device.found) == 0;
        device.fd = fd;
    }
    return fd;
}

// The device as it was found, released: what the port's own close() does,
// in system calls only. The descriptor itself is closed too, unless the
// port's close() may have closed it already (then it may have a new owner).
void putBack(bool closeDescriptor) {
    const int fd = device.fd.exchange(-1);
    if (fd < 0) return;
    if (device.foundRead) tcsetattr(fd, TCSANOW, &device.found);
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
    if (closeDescriptor) ::close(fd);
}

// Waits, in system calls only, while another thread is in the port's own
// code or releasing it. Those take a few system calls; the deadline keeps
// a thread stopped there from holding an ending up for ever.
bool waitWhile(int busy) {
    const timespec pause{0, 1000000};
    for (int waited = 0; waited < 2000; ++waited) {
        if (state.load() != busy) return true;
        nanosleep(&pause, nullptr);
    }
    return false;
}

}  // namespace

const SerialApi& LockedSerialPort::serialApi() {
    if (systemOpenDevice == nullptr) {
        api = systemSerialApi();
        systemOpenDevice = api.openDevice;
        api.openDevice = openAndNote;
    }
    return api;
}

LockedSerialPort::LockedSerialPort(SerialPort& port) : port_(port) { state = Closed; }

LockedSerialPort::~LockedSerialPort() { close(); }

bool LockedSerialPort::isOpen() const { return state.load() == Open; }

OpenResult LockedSerialPort::open(std::string_view name, const PortParameters& parameters) {
    int expected = Closed;
    if (!state.compare_exchange_strong(expected, Opening)) {
        return expected == Open ? OpenResult::AlreadyOpen : OpenResult::ClosedForGood;
    }
    busyThread = gettid();
    device.fd = -1;
    device.foundRead = false;
    const OpenResult result = port_.open(name, parameters);
    const bool opened = result == OpenResult::Opened;
    if (!opened) device.fd = -1;
    state = opened ? Open : Closed;
    return result;
}

void LockedSerialPort::close() {
    int expected = Open;
    if (!state.compare_exchange_strong(expected, Closing)) return;
    busyThread = gettid();
    port_.close();
    device.fd = -1;
    state = Closed;
}

void LockedSerialPort::releaseForGood() {
    for (;;) {
        int now = state.load();
        switch (now) {
            case Closed:
            case Open:
                if (state.compare_exchange_strong(now, Releasing)) {
                    putBack(true);
                    state = Released;
                    return;
                }
                break;
            case Opening:
            case Closing:
                if (busyThread.load() == gettid()) {
                    // This thread was interrupted inside the port's own code. A
                    // closing under way is finished; an opening is left to the
                    // kernel, since what of it is ours cannot be told apart from
                    // what another holder of the device did.
                    state = Releasing;
                    if (now == Closing) putBack(false);
                    state = Released;
                    return;
                }
                if (!waitWhile(now)) return;
                break;
            case Releasing:
                waitWhile(Releasing);
                return;
            default:
                return;
        }
    }
}

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the port is released from signal handlers");

}  // namespace kelvor::gnulinux
