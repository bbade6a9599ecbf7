// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux program's port as the endings of the process use it: a
// pseudo-terminal opened through it, closed by the panel, released for good
// from other threads, at once and while an opening is under way.
#include "link/linux/locked_serial_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "link/linux/linux_serial_port.h"
#include "linux/process_endings.h"
#include "support/processes.h"
#include "support/pty.h"

namespace kelvor {
namespace {

using gnulinux::LockedSerialPort;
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

TEST(LockedSerialPort, TheCloseOfThePanelPutsTheTerminalBackAndAReopeningHoldsItAgain) {
    Terminal terminal;
    gnulinux::LinuxSerialPort device(LockedSerialPort::serialApi());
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
        gnulinux::LinuxSerialPort device(LockedSerialPort::serialApi());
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

// Two endings at once (a lost display seen by two threads, exit() on one
// and a signal on another): each returns only once the terminal is back.
TEST(LockedSerialPort, ReleasedFromTwoThreadsAtOnceEachReturnsWithTheTerminalBack) {
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Terminal terminal;
        gnulinux::LinuxSerialPort device(LockedSerialPort::serialApi());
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

// A port whose opening waits until it is let go on, to be caught in it.
class SlowOpening final : public SerialPort {
public:
    explicit SlowOpening(SerialPort& port) : port_(port) {}
    bool isOpen() const override { return port_.isOpen(); }
    OpenResult open(std::string_view name, const PortParameters& parameters) override {
        const OpenResult opened = port_.open(name, parameters);
        inOpening = true;
        while (!goOn.load()) std::this_thread::yield();
        return opened;
    }
    void close() override { port_.close(); }
    std::atomic<bool> inOpening{false}, goOn{false};

private:
    SerialPort& port_;
};

// An ending on another thread while the panel's thread is opening the port
// waits for the opening, then puts the terminal back.
TEST(LockedSerialPort, ReleasedDuringAnOpeningOnAnotherThreadWaitsForItThenPutsTheTerminalBack) {
    Terminal terminal;
    gnulinux::LinuxSerialPort device(LockedSerialPort::serialApi());
    SlowOpening slow(device);
    LockedSerialPort port(slow);
    OpenResult opened = OpenResult::NotFound;
    std::thread panel([&] { opened = port.open(terminal.pty.slavePath(), ControllerPortParameters); });
    EXPECT_TRUE(testing::eventually([&] { return slow.inOpening.load(); }));
    std::atomic<bool> released{false};
    std::thread ending([&] {
        LockedSerialPort::releaseForGood();
        released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(released.load()) << "released while the opening was under way";
    EXPECT_TRUE(terminal.held());
    slow.goOn = true;
    panel.join();
    ending.join();
    EXPECT_EQ(opened, OpenResult::Opened);
    EXPECT_TRUE(terminal.leftAsFound());
    EXPECT_FALSE(port.isOpen());
}

// A port whose closing is cut short by a signal before the port's own code
// has put anything back, as a crash there would.
class SignalInClosing final : public SerialPort {
public:
    explicit SignalInClosing(SerialPort& port) : port_(port) {}
    bool isOpen() const override { return port_.isOpen(); }
    OpenResult open(std::string_view name, const PortParameters& parameters) override {
        return port_.open(name, parameters);
    }
    void close() override {
        raise(SIGUSR1);
        port_.close();
    }

private:
    SerialPort& port_;
};

// A fatal signal on the panel's thread inside its own closing of the port:
// the handler finishes the closing on that same thread (it cannot wait for
// itself), and the process still ends by the signal.
TEST(LockedSerialPort, AFatalSignalInsideThePanelsClosingPutsTheTerminalBack) {
    Terminal terminal;
    const pid_t child = fork();
    if (child == 0) {
        gnulinux::LinuxSerialPort device(LockedSerialPort::serialApi());
        SignalInClosing interrupted(device);
        LockedSerialPort port(interrupted);
        gnulinux::ProcessEndings endings(LockedSerialPort::releaseForGood);
        if (port.open(terminal.pty.slavePath(), ControllerPortParameters) != OpenResult::Opened) _exit(2);
        port.close();
        _exit(3);
    }
    const int status = testing::waitForChild(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << testing::describeStatus(status);
    EXPECT_EQ(WTERMSIG(status), SIGUSR1);
    EXPECT_TRUE(terminal.leftAsFound());
}

}  // namespace
}  // namespace kelvor
