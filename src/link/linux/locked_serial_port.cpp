// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux program's serial port, released by whichever ending comes first.
#include "link/linux/locked_serial_port.h"

#include <unistd.h>

#include <atomic>
#include <ctime>

namespace kelvor::gnulinux {
namespace {

// Closed: nothing open. Opening, Closing: the panel's thread (`panelThread`)
// is in the port's own code. Open: the port holds the device. Releasing: one
// caller of releaseForGood() (`releasingThread`) is putting the device back;
// Released: done, for good.
enum PortState : int { Closed, Opening, Open, Closing, Releasing, Released };

std::atomic<int> state{Closed};
std::atomic<pid_t> panelThread{0};
std::atomic<pid_t> releasingThread{0};
std::atomic<DeviceRecord*> heldRecord{nullptr};

// Puts back what the port's record holds; the descriptor too, unless the
// panel's thread may still be using it.
void putBack(bool closeDescriptor) {
    if (DeviceRecord* record = heldRecord.load(); record != nullptr) record->putBack(closeDescriptor);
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

// Takes the port from `from` to Releasing, puts it back and marks it released.
bool release(int from, bool closeDescriptor) {
    if (!state.compare_exchange_strong(from, Releasing)) return false;
    releasingThread = gettid();
    putBack(closeDescriptor);
    state = Released;
    return true;
}

}  // namespace

LockedSerialPort::LockedSerialPort(SerialPort& port, DeviceRecord* record) : port_(port) {
    heldRecord = record;
    state = Closed;
}

LockedSerialPort::~LockedSerialPort() {
    close();
    // From here on an ending finds nothing to put back.
    int expected = Closed;
    if (!state.compare_exchange_strong(expected, Released) && expected == Releasing) waitWhile(Releasing);
    heldRecord = nullptr;
}

bool LockedSerialPort::isOpen() const { return state.load() == Open; }

OpenResult LockedSerialPort::open(std::string_view name, const PortParameters& parameters) {
    panelThread = gettid();
    int expected = Closed;
    if (!state.compare_exchange_strong(expected, Opening)) {
        return expected == Open ? OpenResult::AlreadyOpen : OpenResult::ClosedForGood;
    }
    const OpenResult result = port_.open(name, parameters);
    expected = Opening;
    if (!state.compare_exchange_strong(expected, result == OpenResult::Opened ? Open : Closed)) {
        // Released for good meanwhile, by a thread that found this one stuck.
        port_.close();
        return OpenResult::ClosedForGood;
    }
    return result;
}

void LockedSerialPort::close() {
    panelThread = gettid();
    int expected = Open;
    if (!state.compare_exchange_strong(expected, Closing)) return;
    port_.close();
    expected = Closing;
    state.compare_exchange_strong(expected, Closed);
}

void LockedSerialPort::releaseForGood() {
    for (;;) {
        const int now = state.load();
        switch (now) {
            case Closed:
            case Open:
                if (release(now, true)) return;
                break;
            case Opening:
            case Closing:
                if (panelThread.load() == gettid()) {
                    // This thread was cut short inside the port's own code,
                    // which it never goes back to: the record says how far
                    // the opening or closing got, and that much is undone.
                    if (release(now, true)) return;
                    break;
                }
                if (!waitWhile(now)) {
                    // The panel's thread is stopped there: what the record
                    // holds is put back all the same, and the descriptor,
                    // which that thread may still use, left to the kernel.
                    if (release(now, false)) return;
                }
                break;
            case Releasing:
                // A fatal signal inside this thread's own release (from an
                // exit handler) finishes it; another thread's is waited for.
                if (releasingThread.load() == gettid()) {
                    putBack(true);
                } else {
                    waitWhile(Releasing);
                }
                return;
            default:
                return;
        }
    }
}

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<DeviceRecord*>::is_always_lock_free,
              "the port is released from signal handlers");

}  // namespace kelvor::gnulinux
