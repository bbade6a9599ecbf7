// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux program's port as the endings of the process use it: a
// pseudo-terminal opened through it, closed by the panel, released for good
// from other threads, at once and while an opening is under way, and by a
// fatal signal at any step of an opening or a closing.
#include "link/linux/locked_serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/linux/linux_serial_port.h"
#include "linux/process_endings.h"
#include "support/processes.h"
#include "support/pty.h"

namespace kelvor {
namespace {

using gnulinux::LinuxSerialPort;
using gnulinux::LockedSerialPort;
using gnulinux::SerialApi;
using testing::heldByThePanel;
using testing::lineSettings;
using testing::openAsUnprivileged;
using testing::PseudoTerminal;
using testing::sameLineSettings;

// A terminal of the test's own, with the line settings it had before.
struct Terminal {
    Terminal() { pty.releaseSlave(); }
    // As it was found, and free for anyone to open.
    bool leftAsFound() const {
        return sameLineSettings(lineSettings(pty), found) && openAsUnprivileged(pty.slavePath()) == 0;
    }
    bool held() const { return heldByThePanel(pty) && openAsUnprivileged(pty.slavePath()) == EBUSY; }
    PseudoTerminal pty;
    termios found = lineSettings(pty);
};

// The system's own calls, counted: before call number `stopAt` (from 1) the
// port is stopped there, by `atStop`.
std::atomic<int> callsMade{0};
std::atomic<int> stopAt{0};
void (*atStop)() = nullptr;

void countCall() {
    if (++callsMade == stopAt.load() && atStop != nullptr) atStop();
}

const SerialApi SteppedApi{
    [](const char* path, int flags) {
        countCall();
        return gnulinux::systemSerialApi().openFile(path, flags);
    },
    [](int fd, termios* settings) {
        countCall();
        return gnulinux::systemSerialApi().getSettings(fd, settings);
    },
    [](int fd, const termios* settings) {
        countCall();
        return gnulinux::systemSerialApi().setSettings(fd, settings);
    },
    [](int fd, int operation) {
        countCall();
        return gnulinux::systemSerialApi().lock(fd, operation);
    },
    [](int fd, unsigned long request, int* argument) {
        countCall();
        return gnulinux::systemSerialApi().control(fd, request, argument);
    },
    [](int fd, int command, int flags) {
        countCall();
        return gnulinux::systemSerialApi().fileFlags(fd, command, flags);
    },
    [](int fd) {
        countCall();
        return gnulinux::systemSerialApi().closeFile(fd);
    },
};

void stopAtCall(int call, void (*action)()) {
    callsMade = 0;
    atStop = action;
    stopAt = call;
}

TEST(LockedSerialPort, TheCloseOfThePanelPutsTheTerminalBackAndAReopeningHoldsItAgain) {
    Terminal terminal;
    LinuxSerialPort device;
    LockedSerialPort port(device);
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        ASSERT_EQ(port.open(terminal.pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
        EXPECT_TRUE(port.isOpen());
        EXPECT_TRUE(terminal.held());
        port.close();
        EXPECT_FALSE(port.isOpen());
        EXPECT_TRUE(terminal.leftAsFound());
    }
}

// Released for good, open or closed, the port opens nothing more.
TEST(LockedSerialPort, ReleasedForGoodPutsTheTerminalBackAndOpensNoMore) {
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "released while open" : "released while closed");
        Terminal terminal;
        LinuxSerialPort device;
        LockedSerialPort port(device);
        if (open) {
            ASSERT_EQ(port.open(terminal.pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
        }
        LockedSerialPort::releaseForGood();
        EXPECT_FALSE(port.isOpen());
        EXPECT_TRUE(terminal.leftAsFound());
        EXPECT_EQ(port.open(terminal.pty.slavePath(), ControllerPortParameters), OpenResult::ClosedForGood);
        EXPECT_TRUE(terminal.leftAsFound()) << "opened after it was released for good";
        port.close();
        EXPECT_TRUE(terminal.leftAsFound());
    }
}

// Released for good while open, the device's descriptor is closed, and its
// number is free for the next file that the process opens. The port's own
// closing afterwards (its destructor's) leaves that file alone.
TEST(LockedSerialPort, ReleasedForGoodLeavesTheDescriptorsNumberToItsNextOwner) {
    Terminal terminal;
    std::optional<PseudoTerminal> next;
    {
        LinuxSerialPort device;
        LockedSerialPort port(device);
        ASSERT_EQ(port.open(terminal.pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
        LockedSerialPort::releaseForGood();
        EXPECT_TRUE(terminal.leftAsFound());
        next.emplace();  // takes the lowest free numbers, the port's among them
        ASSERT_EQ(fcntl(next->slave(), F_SETFL, O_NONBLOCK), 0);
        port.close();
    }
    EXPECT_NE(fcntl(next->master(), F_GETFD), -1) << "the next file's master closed by the port";
    EXPECT_NE(fcntl(next->slave(), F_GETFD), -1) << "the next file's terminal closed by the port";
    EXPECT_NE(fcntl(next->slave(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(flock(next->slave(), LOCK_EX | LOCK_NB), 0);
}

// Two endings at once (a lost display seen by two threads, exit() on one
// and a signal on another): each returns only once the terminal is back.
TEST(LockedSerialPort, ReleasedFromTwoThreadsAtOnceEachReturnsWithTheTerminalBack) {
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Terminal terminal;
        LinuxSerialPort device;
        LockedSerialPort port(device);
        ASSERT_EQ(port.open(terminal.pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
        std::atomic<int> ready{0};
        bool backWhenReturned[2] = {false, false};
        std::vector<std::thread> threads;
        for (bool& back : backWhenReturned) {
            threads.emplace_back([&] {
                ++ready;
                while (ready.load() < 2) {
                }
                LockedSerialPort::releaseForGood();
                back = sameLineSettings(lineSettings(terminal.pty), terminal.found);
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_TRUE(backWhenReturned[0]);
        EXPECT_TRUE(backWhenReturned[1]);
        EXPECT_TRUE(terminal.leftAsFound());
    }
}

// An opening held up at a step, until let go on.
std::atomic<bool> inOpening{false}, goOn{false};
void waitToGoOn() {
    inOpening = true;
    while (!goOn.load()) std::this_thread::yield();
}

// The port's next opening, on a thread of its own, held up at its second to
// last call (the lock and the exclusive mode taken, the line settings set)
// until goOn; the port is opened and closed once before, to count its calls.
// Once it waits there, the thread that will have the opening's result.
std::thread holdUpAnOpening(LockedSerialPort& port, const Terminal& terminal, OpenResult& opened) {
    stopAtCall(0, nullptr);
    EXPECT_EQ(port.open(terminal.pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
    port.close();
    const int opening = callsMade.load() - 4;  // the closing's four calls
    inOpening = false;
    goOn = false;
    stopAtCall(opening - 1, waitToGoOn);
    std::thread panel([port = &port, name = terminal.pty.slavePath(), result = &opened] {
        *result = port->open(name, ControllerPortParameters);
    });
    EXPECT_TRUE(testing::eventually([] { return inOpening.load(); }));
    return panel;
}

// An ending on another thread while the panel's thread is opening the port
// waits for the opening, then puts the terminal back.
TEST(LockedSerialPort, ReleasedDuringAnOpeningOnAnotherThreadWaitsForItThenPutsTheTerminalBack) {
    Terminal terminal;
    LinuxSerialPort device(SteppedApi);
    LockedSerialPort port(device);
    OpenResult opened = OpenResult::NotFound;
    std::thread panel = holdUpAnOpening(port, terminal, opened);
    std::atomic<bool> released{false};
    std::thread ending([&] {
        LockedSerialPort::releaseForGood();
        released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(released.load()) << "released while the opening was under way";
    EXPECT_TRUE(terminal.held());
    goOn = true;
    panel.join();
    ending.join();
    stopAtCall(0, nullptr);
    EXPECT_EQ(opened, OpenResult::Opened);
    EXPECT_TRUE(terminal.leftAsFound());
    EXPECT_FALSE(port.isOpen());
}

// An opening held up past the ending's patience (two seconds): the ending
// puts back what the port's record holds and returns, the descriptor left to
// the panel's thread; when that thread goes on, its opening is undone and
// fails, and no opening follows.
TEST(LockedSerialPort, AnOpeningHeldUpPastTheEndingsPatienceIsUndoneWhenItGoesOn) {
    Terminal terminal;
    LinuxSerialPort device(SteppedApi);
    LockedSerialPort port(device);
    OpenResult opened = OpenResult::Opened;
    std::thread panel = holdUpAnOpening(port, terminal, opened);
    LockedSerialPort::releaseForGood();
    EXPECT_TRUE(sameLineSettings(lineSettings(terminal.pty), terminal.found)) << "put back by the ending";
    goOn = true;
    panel.join();
    stopAtCall(0, nullptr);
    EXPECT_EQ(opened, OpenResult::ClosedForGood);
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(terminal.leftAsFound());
    EXPECT_EQ(port.open(terminal.pty.slavePath(), ControllerPortParameters), OpenResult::ClosedForGood);
    EXPECT_TRUE(terminal.leftAsFound());
}

// The signals whose default action ends a process (signal(7)), but for
// SIGKILL, which nothing catches, and SIGTERM, SIGINT and SIGHUP, which the
// program takes as close requests; then the real-time ones.
std::vector<int> fatalSignals() {
    std::vector<int> signals{SIGABRT, SIGALRM, SIGBUS,    SIGFPE,  SIGILL,    SIGIO,  SIGPIPE,
                             SIGPROF, SIGPWR,  SIGQUIT,   SIGSEGV, SIGSTKFLT, SIGSYS, SIGTRAP,
                             SIGUSR1, SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ};
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) signals.push_back(number);
    return signals;
}

std::atomic<int> signalToRaise{0};
void raiseTheSignal() { raise(signalToRaise.load()); }

// Where the calls of an opening and the closing after it stand: the call
// that first writes line settings, the closing's first call, and how many
// there are in all, as a run of the port without an ending counts them.
struct Steps {
    int firstSetting = 0, closing = 0, total = 0;
};
std::atomic<int> firstSettingCall{0};

Steps countSteps() {
    static const SerialApi noting = [] {
        SerialApi api = SteppedApi;
        api.setSettings = [](int fd, const termios* settings) {
            const int call = callsMade.load() + 1;
            int none = 0;
            firstSettingCall.compare_exchange_strong(none, call);
            return SteppedApi.setSettings(fd, settings);
        };
        return api;
    }();
    Terminal terminal;
    LinuxSerialPort device(noting);
    stopAtCall(0, nullptr);
    firstSettingCall = 0;
    Steps steps;
    if (device.open(terminal.pty.slavePath(), ControllerPortParameters) != OpenResult::Opened) return steps;
    steps.firstSetting = firstSettingCall.load();
    steps.closing = callsMade.load() + 1;
    device.close();
    steps.total = callsMade.load();
    return steps;
}

// In a child that opens and closes the port, `signal` raised on the panel's
// thread before call number `step`; then the terminal, found with settings of
// its own (slow, cooked, with flow control both ways), is looked at from
// outside: its whole termios, its exclusive mode, the lock.
void expectPutBackAfter(int signal, int step) {
    SCOPED_TRACE(std::string("signal ") + std::to_string(signal) + " (" + strsignal(signal) +
                 ") before call " + std::to_string(step));
    PseudoTerminal pty;  // the test keeps the terminal open, so its modes last
    termios odd = lineSettings(pty);
    cfsetspeed(&odd, B1200);
    odd.c_iflag |= IXON | IXOFF;
    odd.c_lflag |= ICANON | ECHO | ISIG;
    odd.c_cc[VMIN] = 3;
    odd.c_cc[VTIME] = 7;
    ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &odd), 0);
    termios found{};
    ASSERT_EQ(tcgetattr(pty.master(), &found), 0);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // nothing left on the disk
        LinuxSerialPort device(SteppedApi);
        LockedSerialPort port(device);
        gnulinux::ProcessEndings endings(LockedSerialPort::releaseForGood);
        signalToRaise = signal;
        stopAtCall(step, raiseTheSignal);
        if (port.open(pty.slavePath(), ControllerPortParameters) != OpenResult::Opened) _exit(2);
        if (!heldByThePanel(pty)) _exit(3);
        port.close();
        _exit(4);
    }
    const int status = testing::waitForChild(child);
    ASSERT_TRUE(status != testing::ChildTimedOut && WIFSIGNALED(status)) << testing::describeStatus(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    termios now{};
    ASSERT_EQ(tcgetattr(pty.master(), &now), 0);
    EXPECT_EQ(std::memcmp(&now, &found, sizeof now), 0) << "the whole termios as found";
    int exclusive = 1;
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the exclusive mode released";
    EXPECT_EQ(flock(pty.slave(), LOCK_EX | LOCK_NB), 0) << "the lock released";
}

// A fatal signal on the panel's thread at each step of an opening and of the
// closing that follows it, before each system call that the port makes on
// the device: the handler undoes what the port's record says was reached,
// and the process still ends by the signal. Every step with each of the
// program's two handlers (SIGPIPE has one of its own); every fatal signal at
// the opening's step with the most undone (the lock and the exclusive mode
// taken, the settings about to be written) and inside the closing. Each case
// is a child whose opening looks through every process of the machine, so
// the whole square of steps and signals would take minutes on a busy one.
TEST(LockedSerialPort, AFatalSignalAtAnyStepOfAnOpeningOrAClosingPutsTheTerminalBack) {
    const Steps steps = countSteps();
    ASSERT_GT(steps.firstSetting, 1) << "the port did not open";
    ASSERT_GT(steps.total, steps.closing);
    for (const int signal : {SIGSEGV, SIGPIPE}) {
        for (int step = 1; step <= steps.total; ++step) {
            expectPutBackAfter(signal, step);
            if (::testing::Test::HasFailure()) return;
        }
    }
    for (const int signal : fatalSignals()) {
        for (const int step : {steps.firstSetting, steps.closing + 1}) {
            expectPutBackAfter(signal, step);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace kelvor
