// SPDX-License-Identifier: GPL-3.0-or-later
// LinuxSerialPort on pseudo-terminals: names, line settings, exclusivity,
// release, and names that are no terminal.
#include "link/linux/linux_serial_port.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/pty.h"

namespace kelvor {

// A failed expectation names the results.
void PrintTo(OpenResult result, std::ostream* out) { *out << openResultName(result); }

namespace {

namespace fs = std::filesystem;
using gnulinux::LinuxSerialPort;
using gnulinux::SerialApi;
using gnulinux::serialDevicePath;
using testing::openAsUnprivileged;
using testing::PseudoTerminal;
using testing::TempDir;

TEST(SerialDevicePath, MapsPortNames) {
    const std::string longName(300, 'x');
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com12", "/dev/ttyS11"},
        {"Com20", "/dev/ttyS19"},
        {"COM0", "/dev/COM0"},    // no port 0: an ordinary name
        {"COM01", "/dev/COM01"},  // leading zero: an ordinary name
        {"COM", "/dev/COM"},
        {"COM1 ", "/dev/COM1 "},  // nothing trimmed
        {"COM-1", "/dev/COM-1"},
        {"COM99999999999999999999", "/dev/COM99999999999999999999"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"pts/3", "/dev/pts/3"},
        {"/dev/ttyACM0", "/dev/ttyACM0"},
        {"/tmp/порт", "/tmp/порт"},
        {"/" + longName, "/" + longName},
        {"", ""},
        {std::string("ttyS0\0x", 7), ""},  // a zero byte names nothing
    };
    for (const auto& c : cases) EXPECT_EQ(serialDevicePath(c.name), c.path) << "name: " << c.name;
}

// The line settings of a terminal, as the fields that a program can set.
std::string lineSettings(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return "unreadable";
    std::string text = std::to_string(t.c_iflag) + ' ' + std::to_string(t.c_oflag) + ' ' +
                       std::to_string(t.c_cflag) + ' ' + std::to_string(t.c_lflag) + ' ' +
                       std::to_string(cfgetispeed(&t)) + ' ' + std::to_string(cfgetospeed(&t));
    for (const cc_t c : t.c_cc) text += ' ' + std::to_string(c);
    return text;
}

class LinuxSerialPortTest : public ::testing::Test {
protected:
    PseudoTerminal pty;
    LinuxSerialPort port;
};

constexpr std::chrono::seconds Deadline{10};

TEST_F(LinuxSerialPortTest, MakesACookedTerminalRawWithTheLinksLineSettingsAndTouchesNoData) {
    // The terminal as a shell leaves it: line editing, echo, signals, and
    // carriage returns and newlines translated.
    termios cooked{};
    ASSERT_EQ(tcgetattr(pty.slave(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    // Software flow control both ways: input (IXOFF) too, which cfmakeraw
    // leaves as it is.
    cooked.c_iflag |= ICRNL | IXON | IXOFF;
    cooked.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &cooked), 0);
    ASSERT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
    EXPECT_TRUE(port.isOpen());

    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);  // read back from the test's own descriptor
    EXPECT_EQ(cfgetispeed(&t), B19200);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u)
        << "no parity, one stop bit, no hardware flow control";
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u)
        << "no software flow control, no translation";
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << "raw";
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 1);

    // While the port is held, what the far end sends arrives as it was sent:
    // no erase, no interrupt, no line to wait for, no translation...
    const std::string sent = "ab\x7f\x03\r";
    ASSERT_EQ(write(pty.master(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    EXPECT_EQ(testing::readWithin(pty.slave(), sent.size(), Deadline), sent);
    // ...and nothing is echoed back: the far end gets only the mark that the
    // test itself sends after it.
    ASSERT_EQ(write(pty.slave(), "|", 1), 1);
    EXPECT_EQ(testing::readWithin(pty.master(), 1, Deadline), "|");

    // A byte that arrives while the port is held stays unread when it is
    // closed; nothing is written towards the far end.
    ASSERT_EQ(write(pty.master(), "z", 1), 1);
    pollfd arrived{pty.slave(), POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 10000), 1);
    port.close();
    EXPECT_FALSE(port.isOpen());
    termios raw = cooked;
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &raw), 0);
    EXPECT_EQ(testing::readWithin(pty.slave(), 1, Deadline), "z");
    EXPECT_EQ(pty.readMaster(), "");
}

// Two stop bits are a flag of termios; one and a half stop bits and the
// hardware handshake have none here, so the port declines them. A parity is
// a flag too, but a pseudo-terminal drops the parity bit: the settings it
// accepted are read back, and an even parity that did not take is declined
// as well, after the line settings were written. A declined opening comes
// after the exclusive mode and the lock were taken: the terminal is left as
// it was, its settings (flow control included), mode and lock.
TEST_F(LinuxSerialPortTest, EachLineSettingIsItsTermiosFlagOrIsDeclinedLeavingTheTerminalAsItWas) {
    struct Case {
        const char* what;
        Parity parity;
        StopBits stopBits;
        Handshake handshake;
        OpenResult result;
    };
    const Case cases[] = {
        {"two stop bits", Parity::None, StopBits::Two, Handshake::None, OpenResult::Opened},
        {"one and a half stop bits", Parity::None, StopBits::OneAndAHalf, Handshake::None,
         OpenResult::SettingsRefused},
        {"hardware handshake", Parity::None, StopBits::One, Handshake::RtsCts, OpenResult::SettingsRefused},
        {"even parity, not taken", Parity::Even, StopBits::One, Handshake::None, OpenResult::SettingsRefused},
    };
    termios found{};
    ASSERT_EQ(tcgetattr(pty.slave(), &found), 0);
    found.c_iflag |= IXON | IXOFF;
    found.c_cflag |= CRTSCTS;
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &found), 0);
    const std::string before = lineSettings(pty.slave());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortParameters parameters = ControllerPortParameters;
        parameters.parity = c.parity;
        parameters.stopBits = c.stopBits;
        parameters.handshake = c.handshake;
        ASSERT_EQ(port.open(pty.slavePath(), parameters), c.result);
        termios t{};
        ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
        if (c.result == OpenResult::Opened) {
            EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB));
        } else {
            EXPECT_FALSE(port.isOpen());
            EXPECT_EQ(lineSettings(pty.slave()), before) << "the settings left as they were";
            int exclusive = 1;
            ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
            EXPECT_EQ(exclusive, 0) << "the exclusive mode released";
            EXPECT_EQ(flock(pty.slave(), LOCK_EX | LOCK_NB), 0) << "the lock released";
            flock(pty.slave(), LOCK_UN);
        }
        port.close();
    }
}

TEST_F(LinuxSerialPortTest, HoldsTheTerminalExclusivelyUntilClosed) {
    ASSERT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
    EXPECT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::AlreadyOpen);

    // Another opener in this process (root included) and an unprivileged one.
    LinuxSerialPort second;
    EXPECT_EQ(second.open(pty.slavePath(), ControllerPortParameters), OpenResult::HeldExclusively);
    EXPECT_EQ(openAsUnprivileged(pty.slavePath()), EBUSY);

    int exclusive = 0;
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);

    // Closing releases the exclusive mode, which on a terminal held open by
    // its other end would otherwise stay.
    port.close();
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(openAsUnprivileged(pty.slavePath()), 0);
    EXPECT_EQ(second.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
    second.close();
    EXPECT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened)
        << "reopening after close";
}

TEST_F(LinuxSerialPortTest, DeclinesATerminalThatAnotherProgramHoldsExclusively) {
    ASSERT_EQ(ioctl(pty.slave(), TIOCEXCL), 0);
    EXPECT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::HeldExclusively);
    int exclusive = 0;
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0) << "the other program's exclusive mode is left alone";
    ASSERT_EQ(ioctl(pty.slave(), TIOCNXCL), 0);
    EXPECT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
}

TEST_F(LinuxSerialPortTest, UsesTheWholeNameLongOrCyrillic) {
    TempDir dir;
    // 300 characters in all, through a folder and a link to the terminal.
    const fs::path folder = dir.path() / std::string(200, 'd');
    fs::create_directory(folder);
    const std::string prefix = (folder / "").string();
    const fs::path longLink = prefix + std::string(300 - prefix.size(), 'l');
    ASSERT_EQ(longLink.string().size(), 300u);
    fs::create_symlink(pty.slavePath(), longLink);
    const fs::path cyrillicLink = dir.path() / "порт-контроллера";
    fs::create_symlink(pty.slavePath(), cyrillicLink);

    EXPECT_EQ(port.open(longLink.string(), ControllerPortParameters), OpenResult::Opened);
    port.close();
    EXPECT_EQ(port.open(cyrillicLink.string(), ControllerPortParameters), OpenResult::Opened);
    port.close();
    // The same name cut short names nothing.
    EXPECT_EQ(port.open(longLink.string().substr(0, 299), ControllerPortParameters), OpenResult::NotFound);
}

TEST_F(LinuxSerialPortTest, PutsTheLineSettingsItFoundBackOnClose) {
    // A terminal as a shell or a terminal program leaves it: 9600 baud, 7
    // bits, even parity, echo, flow control.
    termios found{};
    ASSERT_EQ(tcgetattr(pty.slave(), &found), 0);
    cfsetispeed(&found, B9600);
    cfsetospeed(&found, B9600);
    found.c_cflag = (found.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
    found.c_lflag |= ECHO | ICANON | ISIG;
    // Flow control both ways, in software and in hardware.
    found.c_iflag |= IXON | IXOFF;
    found.c_cflag |= CRTSCTS;
    found.c_cc[VMIN] = 1;
    found.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &found), 0);
    const std::string before = lineSettings(pty.slave());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round + 1));
        ASSERT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
        ASSERT_NE(lineSettings(pty.slave()), before) << "the link's settings are in force while open";
        port.close();
        EXPECT_EQ(lineSettings(pty.slave()), before);
    }
    // The destructor closes as close() does.
    {
        LinuxSerialPort scoped;
        ASSERT_EQ(scoped.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
    }
    EXPECT_EQ(lineSettings(pty.slave()), before);
}

// What a process does with the port in a child of the test: `prepare` makes
// the terminal one of the child's own, then every name must fail and leave
// the terminal's settings and exclusive mode as they were. The child's exit
// code: 0, or 1 + the index of the first name that opened, or 100 + a step
// that failed; a child stopped by SIGTTOU fails the test too.
struct OwnTerminalCase {
    const char* what;
    std::function<bool(const std::string& slavePath)> prepare;  // true when ready
    std::vector<std::string> names;
    bool inBackground = false;
};

// A new session whose controlling terminal is `path`, on no standard stream.
bool takeAsControllingTerminal(const std::string& path) {
    if (setsid() < 0) return false;
    const int fd = ::open(path.c_str(), O_RDWR);  // without O_NOCTTY: it becomes the controlling terminal
    if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) return false;
    const int null = ::open("/dev/null", O_RDWR);
    return null >= 0 && dup2(null, 0) == 0 && dup2(null, 1) == 1 && dup2(null, 2) == 2;
}

// A new session without a controlling terminal, with `path` on standard stream `stream`.
bool takeAsStream(const std::string& path, int stream) {
    if (setsid() < 0) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    return fd >= 0 && dup2(fd, stream) == stream;
}

int tryOwnTerminal(const OwnTerminalCase& c, const std::string& slavePath, const fs::path& link) {
    if (!c.prepare(slavePath)) return 100;
    const int watch = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (watch < 0) return 101;
    if (c.inBackground) {
        // The session leader stays in the foreground; this process moves to a
        // group of its own, as a shell's `program &` does.
        const pid_t child = fork();
        if (child != 0) {
            const int status = testing::waitForChild(child, Deadline, WUNTRACED);
            if (status != testing::ChildTimedOut && WIFSTOPPED(status)) {
                kill(child, SIGKILL);
                testing::waitForChild(child, Deadline);
                return 102;
            }
            return status != testing::ChildTimedOut && WIFEXITED(status) ? WEXITSTATUS(status) : 103;
        }
        if (setpgid(0, 0) != 0) _exit(104);
    }
    const std::string before = lineSettings(watch);
    for (std::size_t k = 0; k < c.names.size(); ++k) {
        const std::string name = c.names[k] == "LINK" ? link.string() : c.names[k];
        LinuxSerialPort port;
        if (port.open(name, ControllerPortParameters) != OpenResult::OwnTerminal)
            return static_cast<int>(1 + k);
    }
    int exclusive = 1;
    if (ioctl(watch, TIOCGEXCL, &exclusive) != 0 || exclusive != 0) return 105;
    if (lineSettings(watch) != before) return 106;
    return 0;
}

TEST(LinuxSerialPortOwnTerminals, AreDeclinedByDeviceAndLeftUntouched) {
    const OwnTerminalCase cases[] = {
        {"controlling terminal", takeAsControllingTerminal, {"SLAVE", "/dev/tty", "tty", "LINK"}},
        // /proc/self/stat gives the controlling terminal after the program's
        // name in parentheses; a name may hold ") " and numbers itself.
        {"controlling terminal, the program's name holding a ')'",
         [](const std::string& path) {
             return prctl(PR_SET_NAME, "k) R 1 1 1 1 (") == 0 && takeAsControllingTerminal(path);
         },
         {"SLAVE", "LINK"}},
        {"controlling terminal, program in the background",
         takeAsControllingTerminal,
         {"tty", "/dev/tty", "SLAVE"},
         true},
        {"standard input",
         [](const std::string& path) { return takeAsStream(path, 0); },
         {"SLAVE", "/dev/stdin", "/dev/fd/0", "fd/0", "stdin", "/proc/self/fd/0", "LINK"}},
        {"standard output",
         [](const std::string& path) { return takeAsStream(path, 1); },
         {"SLAVE", "/dev/stdout", "fd/1", "LINK"}},
        {"standard error",
         [](const std::string& path) { return takeAsStream(path, 2); },
         {"SLAVE", "/dev/stderr", "/dev/fd/2", "LINK"}},
    };
    for (const OwnTerminalCase& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal pty;
        // Only the child has the terminal open, so nothing but its being the
        // child's own can keep the port from opening it.
        pty.releaseSlave();
        TempDir dir;
        const fs::path link = dir.path() / "my-terminal";
        fs::create_symlink(pty.slavePath(), link);
        OwnTerminalCase named = c;
        for (std::string& name : named.names) {
            if (name == "SLAVE") name = pty.slavePath();
        }
        const pid_t child = fork();
        if (child == 0) _exit(tryOwnTerminal(named, pty.slavePath(), link));
        const int status = testing::waitForChild(child, Deadline);
        ASSERT_TRUE(status != testing::ChildTimedOut && WIFEXITED(status)) << testing::describeStatus(status);
        const int code = WEXITSTATUS(status);
        EXPECT_EQ(code, 0) << (code >= 1 && code <= static_cast<int>(named.names.size())
                                   ? "opened " + named.names[static_cast<std::size_t>(code - 1)]
                               : code == 102 ? std::string("stopped by SIGTTOU")
                                             : "step " + std::to_string(code));
    }
    // A terminal that is not the program's own still opens in such a child.
    PseudoTerminal other;
    PseudoTerminal own;
    other.releaseSlave();
    own.releaseSlave();
    const pid_t child = fork();
    if (child == 0) {
        if (!takeAsControllingTerminal(own.slavePath())) _exit(100);
        LinuxSerialPort port;
        _exit(port.open(other.slavePath(), ControllerPortParameters) == OpenResult::Opened ? 0 : 1);
    }
    const int status = testing::waitForChild(child, Deadline);
    EXPECT_TRUE(status != testing::ChildTimedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << testing::describeStatus(status);
}

// A program that has no controlling terminal (started by a desktop, by
// systemd or by setsid) is a session leader without one: opening a terminal
// without O_NOCTTY would make the port its controlling terminal, and a hang-up
// at the far end (a USB adapter unplugged) would then end it with SIGHUP.
TEST(LinuxSerialPortSessionLeader, OpensWithoutTakingTheTerminalAndOutlivesAHangUp) {
    PseudoTerminal pty;
    pty.releaseSlave();  // only the child has the terminal open
    int opened[2], checked[2];
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(checked), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pty.master());  // the far end is the test's alone
        close(opened[0]);
        close(checked[1]);
        if (setsid() < 0) _exit(100);
        LinuxSerialPort port;
        const char outcome =
            port.open(pty.slavePath(), ControllerPortParameters) == OpenResult::Opened ? 'o' : 'f';
        if (write(opened[1], &outcome, 1) != 1) _exit(101);
        if (testing::readWithin(checked[0], 1, Deadline) != "h") _exit(102);  // hung up meanwhile
        // Still here after the hang-up, and still without a controlling terminal.
        if (::open("/dev/tty", O_RDWR | O_NOCTTY) >= 0) _exit(103);
        _exit(0);
    }
    close(opened[1]);
    close(checked[0]);
    EXPECT_EQ(testing::readWithin(opened[0], 1, Deadline), "o") << "the session leader opened the port";
    pty.closeMaster();  // the hang-up, signalled at once to the terminal's session
    EXPECT_EQ(write(checked[1], "h", 1), 1);
    const int status = testing::waitForChild(child, Deadline);
    EXPECT_TRUE(status != testing::ChildTimedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the session leader " << testing::describeStatus(status);
    close(opened[0]);
    close(checked[1]);
}

// A process that holds a terminal open: a serial console tool, say; with
// `others` descriptors of /dev/null opened before it, as a busy program has.
// `prepare` runs in the holder first; when it returns false the holder
// ends without opening anything, and skipped() says so.
class Holder {
public:
    explicit Holder(const std::string& path, int others = 0, const std::function<bool()>& prepare = nullptr) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Only the terminal at `path` is held: none of the test's others.
            const auto [low, high] = std::minmax(ready[1], release_[0]);
            close_range(3, static_cast<unsigned>(low) - 1, 0);
            close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
            close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
            rlimit room{};
            getrlimit(RLIMIT_NOFILE, &room);
            room.rlim_cur = room.rlim_max;
            setrlimit(RLIMIT_NOFILE, &room);
            for (int k = 0; k < others; ++k) {
                if (::open("/dev/null", O_RDONLY) < 0) _exit(1);
            }
            if (prepare && !prepare()) {
                [[maybe_unused]] const ssize_t written = write(ready[1], "s", 1);
                _exit(0);
            }
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char byte = fd >= 0 ? 'y' : 'n';
            [[maybe_unused]] const ssize_t written = write(ready[1], &byte, 1);
            // Until released, or the test's end closes the pipe; the test
            // being killed takes the holder with it. The deadline is the last
            // resort only: a test on a busy machine may take minutes, and a
            // holder gone before its last opening makes that opening green.
            testing::readWithin(release_[0], 1, std::chrono::minutes(20));
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        const std::string answer = testing::readWithin(ready[0], 1, Deadline);
        holding_ = answer == "y";
        skipped_ = answer == "s";
        close(ready[0]);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { release(); }
    bool holding() const { return holding_; }
    bool skipped() const { return skipped_; }
    void release() {
        if (pid_ <= 0) return;
        close(release_[1]);
        testing::waitForChild(pid_, Deadline);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool holding_ = false;
    bool skipped_ = false;
};

TEST_F(LinuxSerialPortTest, DeclinesATerminalThatAnotherProcessHasOpenUntilItLetsGo) {
    TempDir dir;
    const fs::path link = dir.path() / "console";
    fs::create_symlink(pty.slavePath(), link);
    const std::string before = lineSettings(pty.slave());
    {
        Holder holder(link.string());  // the same device under another name
        ASSERT_TRUE(holder.holding());
        for (const std::string& name : {pty.slavePath(), link.string()}) {
            EXPECT_EQ(port.open(name, ControllerPortParameters), OpenResult::HeldElsewhere) << name;
            EXPECT_FALSE(port.isOpen());
        }
        EXPECT_EQ(lineSettings(pty.slave()), before) << "the holder's terminal is left as it is";
        int exclusive = 1;
        ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);

        // Another terminal opens meanwhile.
        PseudoTerminal free;
        EXPECT_EQ(port.open(free.slavePath(), ControllerPortParameters), OpenResult::Opened);
        port.close();
    }
    EXPECT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened)
        << "free once the holder has let go";
}

// Each devpts instance (a container's, a sandbox's) numbers its
// pseudo-terminals from 0, so a terminal of another instance can carry this
// one's device number; a process that holds that other terminal does not
// hold this one, and the port opens.
TEST_F(LinuxSerialPortTest, OpensATerminalWhoseNumberATerminalOfAnotherDevptsInstanceHasToo) {
    struct stat ours{};
    ASSERT_EQ(::stat(pty.slavePath().c_str(), &ours), 0);
    const unsigned index = minor(ours.st_rdev);
    TempDir dir;
    const std::string instance = dir.path().string();
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        const auto answer = [&](char byte) {
            [[maybe_unused]] const ssize_t written = write(ready[1], &byte, 1);
        };
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("devpts", instance.c_str(), "devpts", 0, "newinstance,ptmxmode=0666") != 0) {
            answer('s');
            _exit(0);
        }
        // Masters of the new instance until one has this terminal's index.
        int master = -1, number = -1;
        while (number < static_cast<int>(index)) {
            master = ::open((instance + "/ptmx").c_str(), O_RDWR | O_NOCTTY);
            if (master < 0 || ioctl(master, TIOCGPTN, &number) != 0) break;
        }
        int unlock = 0;
        if (number != static_cast<int>(index) || ioctl(master, TIOCSPTLCK, &unlock) != 0) {
            answer('n');
            _exit(0);
        }
        // The other terminal's holder: a process of its own, holding that
        // terminal and nothing else (its master stays with this one).
        const pid_t holder = fork();
        if (holder == 0) {
            const auto [low, high] = std::minmax(ready[1], release[0]);
            close_range(3, static_cast<unsigned>(low) - 1, 0);
            close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
            close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
            const int fd = ::open((instance + "/" + std::to_string(index)).c_str(), O_RDWR | O_NOCTTY);
            answer(fd >= 0 ? 'y' : 'n');
            testing::readWithin(release[0], 1, 2 * Deadline);
            _exit(0);
        }
        testing::waitForChild(holder, 3 * Deadline);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    const std::string answer = testing::readWithin(ready[0], 1, Deadline);
    close(ready[0]);
    if (answer == "s") {
        close(release[1]);
        testing::waitForChild(child, Deadline);
        GTEST_SKIP() << "no private mount namespace with a devpts instance of its own here (needs root)";
    }
    EXPECT_EQ(answer, "y") << "the other instance's terminal of the same number is held";
    EXPECT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
    port.close();
    close(release[1]);
    const int status = testing::waitForChild(child, Deadline);
    EXPECT_TRUE(status != testing::ChildTimedOut && WIFEXITED(status)) << testing::describeStatus(status);
}

// A holder that opened the terminal through a bind mount of it onto a file
// in a mount namespace of its own: its descriptor's path names no device
// that the port's process can see, only its device number tells.
TEST_F(LinuxSerialPortTest, DeclinesATerminalHeldThroughABindMountInAnotherMountNamespace) {
    TempDir dir;
    const fs::path node = dir.path() / "node";
    std::ofstream(node).put('\0');
    const std::string slave = pty.slavePath();
    {
        Holder holder(node.string(), 0, [&] {
            return unshare(CLONE_NEWNS) == 0 &&
                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount(slave.c_str(), node.c_str(), nullptr, MS_BIND, nullptr) == 0;
        });
        if (holder.skipped())
            GTEST_SKIP() << "no private mount namespace with a bind mount here (needs root)";
        ASSERT_TRUE(holder.holding());
        struct stat outside{};
        ASSERT_EQ(::stat(node.c_str(), &outside), 0);
        ASSERT_TRUE(S_ISREG(outside.st_mode)) << "the bind mount stays in the holder's namespace";
        EXPECT_EQ(port.open(slave, ControllerPortParameters), OpenResult::HeldElsewhere);
    }
    EXPECT_EQ(port.open(slave, ControllerPortParameters), OpenResult::Opened)
        << "free once the holder has let go";
}

// A program that the test starts, ended by its id with SIGTERM.
class Started {
public:
    explicit Started(std::vector<std::string> command) {
        pid_ = fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            close_range(3, ~0U, 0);
            std::vector<char*> argv;
            for (std::string& word : command) argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        testing::waitForChild(pid_, Deadline);
    }
    bool running() const {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
};

// Waits until `link` leads to a terminal, while `program` runs.
bool terminalAppears(const fs::path& link, const Started& program) {
    const auto deadline = std::chrono::steady_clock::now() + Deadline;
    while (std::chrono::steady_clock::now() < deadline && program.running()) {
        struct stat st{};
        if (::stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return true;
        usleep(10000);
    }
    return false;
}

// socat holds both sides of the pseudo-terminals it makes: the master, which
// it reads and writes, and the terminal itself. Such a terminal is a bridged
// port that opens; one that another program holds as well does not.
TEST(LinuxSerialPortBridges, SocatsTerminalsOpenUnlessAnotherProgramHoldsThem) {
    ASSERT_EQ(access("/usr/bin/socat", X_OK), 0) << "socat is not installed (a test package)";
    TempDir dir;
    const fs::path first = dir.path() / "first", second = dir.path() / "second",
                   network = dir.path() / "network";
    // The network bridge's far end: a listener of the test's own on the loopback.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string tcp = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    Started pair(
        {"socat", "pty,link=" + first.string() + ",rawer", "pty,link=" + second.string() + ",rawer"});
    Started bridge({"socat", tcp, "pty,link=" + network.string() + ",rawer"});
    ASSERT_TRUE(terminalAppears(first, pair) && terminalAppears(second, pair)) << "socat's pair";
    ASSERT_TRUE(terminalAppears(network, bridge)) << "socat's network bridge";
    for (const fs::path& link : {first, second, network}) {
        SCOPED_TRACE(link.filename().string());
        const std::string terminal = fs::canonical(link).string();
        LinuxSerialPort port;
        EXPECT_EQ(port.open(link.string(), ControllerPortParameters), OpenResult::Opened)
            << "the bridged port opens";
        port.close();
        {
            Holder other(terminal);
            ASSERT_TRUE(other.holding());
            EXPECT_EQ(port.open(link.string(), ControllerPortParameters), OpenResult::HeldElsewhere)
                << "held by another program too";
        }
        EXPECT_EQ(port.open(link.string(), ControllerPortParameters), OpenResult::Opened)
            << "once the other program let go";
    }
    close(listener);
}

std::size_t ownDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// However many processes there are and wherever the holder's descriptor
// stands among its others, the holder is found; and the scan, which ends at
// the first holder, leaves no descriptor of its own behind.
TEST_F(LinuxSerialPortTest, FindsTheHolderAmongManyProcessesAndBehindManyDescriptors) {
    std::vector<std::unique_ptr<Holder>> crowd;
    for (int k = 0; k < 300; ++k) {
        crowd.push_back(std::make_unique<Holder>("/dev/null", 20));
        ASSERT_TRUE(crowd.back()->holding());
    }
    const struct {
        const char* what;
        int others;
    } cases[] = {
        {"the holder started last, its terminal its only descriptor", 0},
        {"the terminal behind 10 000 other descriptors", 10000},
    };
    rlimit room{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &room), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (room.rlim_max < static_cast<rlim_t>(c.others) + 64) {
            ADD_FAILURE() << "the descriptor limit " << room.rlim_max << " leaves no room for the case";
            continue;
        }
        {
            Holder holder(pty.slavePath(), c.others);
            ASSERT_TRUE(holder.holding());
            const std::size_t before = ownDescriptors();
            EXPECT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::HeldElsewhere);
            EXPECT_EQ(ownDescriptors(), before);
        }
        EXPECT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened)
            << "free once the holder has let go";
        port.close();
    }
}

// A program not run as root cannot look into another user's processes, so
// its scan of /proc misses a holder that root runs: a terminal program that
// locks the device with flock (as picocom does), or another copy of the panel.
// The port's own exclusive lock and mode must keep it out all the same.
TEST(LinuxSerialPortHiddenHolder, AnotherUsersLockKeepsAnUnprivilegedPortOut) {
    constexpr int ResultCodes = 10;  // a child's exit code: 10 + the opening's result
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the holder runs as root, the port as nobody";
    struct Case {
        const char* what;
        std::function<bool(PseudoTerminal&, LinuxSerialPort&)> hold;  // true when holding
        OpenResult result;
    };
    const Case cases[] = {
        {"a terminal program's flock",
         [](PseudoTerminal& pty, LinuxSerialPort&) { return flock(pty.slave(), LOCK_EX | LOCK_NB) == 0; },
         OpenResult::LockTaken},
        {"another copy of the panel",
         [](PseudoTerminal& pty, LinuxSerialPort& copy) {
             return copy.open(pty.slavePath(), ControllerPortParameters) == OpenResult::Opened;
         },
         OpenResult::HeldExclusively},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal pty;
        LinuxSerialPort copy;
        ASSERT_TRUE(c.hold(pty, copy));
        const std::string before = lineSettings(pty.slave());
        const pid_t holder = getpid();
        const pid_t child = fork();
        if (child == 0) {
            close_range(3, ~0U, 0);  // the holder's descriptors are the holder's
            if (setgroups(0, nullptr) != 0 || setgid(testing::NobodyGid) != 0 ||
                setuid(testing::NobodyUid) != 0)
                _exit(100);
            const std::string holderFds = "/proc/" + std::to_string(holder) + "/fd";
            if (DIR* seen = opendir(holderFds.c_str())) {
                closedir(seen);
                _exit(101);  // the scan would see the holder: the case tests nothing
            }
            LinuxSerialPort port;
            _exit(ResultCodes + static_cast<int>(port.open(pty.slavePath(), ControllerPortParameters)));
        }
        const int status = testing::waitForChild(child, Deadline);
        ASSERT_TRUE(status != testing::ChildTimedOut && WIFEXITED(status)) << testing::describeStatus(status);
        const int code = WEXITSTATUS(status);
        ASSERT_GE(code, ResultCodes) << (code == 101 ? "nobody can see the holder's descriptors"
                                                     : "step " + std::to_string(code));
        EXPECT_EQ(static_cast<OpenResult>(code - ResultCodes), c.result);
        EXPECT_EQ(lineSettings(pty.slave()), before) << "the holder's settings are left as they are";
    }
}

// The port with recording stand-ins for its table of system calls, each
// passing the call on to the system: which calls it made, on which device,
// in which order. A pseudo-terminal has no modem lines and refuses every
// request for them, so the requests are what is looked at.
struct Call {
    std::string what;       // "open", "lookup", "getSettings", "control", ...
    unsigned long request;  // of a control; the flags of an open
    int argument;           // of a control with one
    speed_t speedThen;      // the terminal's speed when the call was made
    dev_t device;           // what the descriptor is, for a call on one
};
struct Recording {
    std::vector<Call> calls;
    std::function<void()> beforeOpen;                  // runs after the lookup, before the device is opened
    std::function<int(const char*, int)> openInstead;  // opens the device in the port's place
};
Recording* recording = nullptr;

void note(const char* what, int fd, unsigned long request = 0, int argument = 0) {
    if (recording == nullptr) return;
    termios t{};
    struct stat st{};
    const bool known = fd >= 0 && fstat(fd, &st) == 0;
    if (known) tcgetattr(fd, &t);
    recording->calls.push_back(
        {what, request, argument, known ? cfgetospeed(&t) : 0, known ? st.st_rdev : 0});
}

const SerialApi RecordingApi{
    [](const char* path, int flags) {
        const bool lookup = (flags & O_PATH) != 0;
        if (!lookup && recording->beforeOpen) recording->beforeOpen();
        const int fd =
            !lookup && recording->openInstead ? recording->openInstead(path, flags) : ::open(path, flags);
        note(lookup ? "lookup" : "open", fd, static_cast<unsigned long>(flags));
        return fd;
    },
    [](int fd, termios* settings) {
        note("getSettings", fd);
        return tcgetattr(fd, settings);
    },
    [](int fd, const termios* settings) {
        note("setSettings", fd);
        return tcsetattr(fd, TCSANOW, settings);
    },
    [](int fd, int operation) {
        note("lock", fd, static_cast<unsigned long>(operation));
        return flock(fd, operation);
    },
    [](int fd, unsigned long request, int* argument) {
        note("control", fd, request, argument != nullptr ? *argument : 0);
        return ioctl(fd, request, argument);
    },
    [](int fd, int command, int flags) {
        note("fileFlags", fd, static_cast<unsigned long>(command), flags);
        return fcntl(fd, command, flags);
    },
    [](int fd) {
        note("close", fd);
        return ::close(fd);
    },
};

class RecordedLinuxSerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { recording = &record; }
    void TearDown() override {
        port.close();
        recording = nullptr;
    }
    std::vector<Call> callsNamed(const std::string& what) const {
        std::vector<Call> found;
        for (const Call& call : record.calls) {
            if (call.what == what) found.push_back(call);
        }
        return found;
    }
    Recording record;
    PseudoTerminal pty;
    LinuxSerialPort port{RecordingApi};
};

TEST_F(RecordedLinuxSerialPortTest, HoldsRtsOffOnceTheLineSettingsAreInForce) {
    struct stat terminal{};
    ASSERT_EQ(fstat(pty.slave(), &terminal), 0);
    ASSERT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
    std::vector<Call> modemRequests;
    for (const Call& call : callsNamed("control")) {
        if (call.request == TIOCMBIC || call.request == TIOCMBIS || call.request == TIOCMSET ||
            call.request == TIOCMGET)
            modemRequests.push_back(call);
    }
    ASSERT_EQ(modemRequests.size(), 1u);
    const Call& r = modemRequests[0];
    EXPECT_EQ(r.request, static_cast<unsigned long>(TIOCMBIC)) << "a line cleared";
    EXPECT_EQ(r.argument, TIOCM_RTS) << "RTS alone: DTR stays as the device has it";
    EXPECT_EQ(r.device, terminal.st_rdev);
    // Setting the speed of a port that stood at 0 baud raises RTS again, so
    // it is dropped after the line settings.
    EXPECT_EQ(r.speedThen, static_cast<speed_t>(B19200));
    const std::size_t before = record.calls.size();
    port.close();
    for (std::size_t k = before; k < record.calls.size(); ++k) {
        const Call& call = record.calls[k];
        EXPECT_FALSE(call.what == "control" && (call.request == TIOCMBIC || call.request == TIOCMBIS))
            << "closing asks for no modem line";
    }
}

// A name that cannot be the port is declined on what its lookup shows: it
// is resolved to an O_PATH descriptor, which opens nothing, and that is
// closed again. No other call is made on it: it is not opened, its settings
// are not read (a FIFO is not woken, /dev/ptmx makes no pseudo-terminal, the
// program's own terminal is not touched).
TEST_F(RecordedLinuxSerialPortTest, DeclinesWhatCannotBeThePortOnItsLookupAlone) {
    TempDir dir;
    const fs::path file = dir.path() / "file";
    std::ofstream(file) << "x";
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PseudoTerminal held;
    Holder holder(held.slavePath());
    ASSERT_TRUE(holder.holding());
    const struct {
        std::string name;
        OpenResult result;
    } cases[] = {
        {file.string(), OpenResult::NotATerminal},  {fifo.string(), OpenResult::NotATerminal},
        {"/dev/null", OpenResult::NotATerminal},    {"/dev/tty", OpenResult::OwnTerminal},
        {"/dev/ptmx", OpenResult::Multiplexer},     {"ptmx", OpenResult::Multiplexer},
        {"/dev/pts/ptmx", OpenResult::Multiplexer}, {"console", OpenResult::Multiplexer},
        {"tty0", OpenResult::Multiplexer},          {held.slavePath(), OpenResult::HeldElsewhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat st{};
        if (::stat(c.name.starts_with('/') ? c.name.c_str() : ("/dev/" + c.name).c_str(), &st) != 0) {
            ADD_FAILURE() << "not on this system";
            continue;
        }
        record.calls.clear();
        EXPECT_EQ(port.open(c.name, ControllerPortParameters), c.result);
        std::string calls;
        for (const Call& call : record.calls) calls += call.what + ' ';
        EXPECT_EQ(calls, "lookup close ");
        ASSERT_FALSE(record.calls.empty());
        EXPECT_EQ(record.calls.front().request, static_cast<unsigned long>(O_PATH | O_CLOEXEC));
    }
}

// Whatever the name leads to once it has been looked up (it is renamed while
// the other processes are looked through), the port opens the object that it
// looked up and checked, and nothing else: every call after the lookup is on
// that terminal, and what the name leads to now is left as it is. Each case
// runs in a child of its own; its exit code is 0, or the step that failed.
struct RedirectedCase {
    const char* what;
    // In the child: makes the target, returns its path; empty to skip.
    std::function<std::string()> makeTarget;
    // In the child, after the opening: 0 when the target is as it was.
    std::function<int()> targetUntouched;
};

constexpr int SkippedCase = 77;

int openRedirected(const RedirectedCase& c, PseudoTerminal& checked) {
    const std::string target = c.makeTarget();
    if (target.empty()) return SkippedCase;
    TempDir dir;
    const fs::path link = dir.path() / "port";
    fs::create_symlink(checked.slavePath(), link);
    Recording record;
    record.beforeOpen = [&] {
        fs::remove(link);
        fs::create_symlink(target, link);
    };
    recording = &record;
    struct stat terminal{};
    if (fstat(checked.master(), &terminal) != 0) return 100;
    LinuxSerialPort port(RecordingApi);
    const OpenResult result = port.open(link.string(), ControllerPortParameters);
    // Looked at (and the target's own processes ended) whatever the outcome.
    const int untouched = c.targetUntouched();
    if (result != OpenResult::Opened) return 101;
    termios now{};
    if (tcgetattr(checked.master(), &now) != 0 || cfgetospeed(&now) != B19200 || (now.c_lflag & ICANON) != 0)
        return 102;
    struct stat slave{};
    if (::stat(checked.slavePath().c_str(), &slave) != 0) return 103;
    for (const Call& call : record.calls) {
        if (call.what != "lookup" && call.what != "close" && call.device != slave.st_rdev) return 104;
    }
    if (fs::read_symlink(link) != target) return 105;  // the name did lead elsewhere
    return untouched;
}

TEST(LinuxSerialPortRedirected, OpensWhatItCheckedAndLeavesWhatTheNameLeadsToNow) {
    // What each case's child keeps of its target between its two steps.
    static int watch = -1;
    static std::string before;
    static pid_t other = -1;
    static int otherReport = -1;
    const RedirectedCase cases[] = {
        {"the program's own terminal, on its standard input",
         [] {
             static PseudoTerminal own;
             if (setsid() < 0 || dup2(own.slave(), STDIN_FILENO) != STDIN_FILENO) return std::string();
             watch = own.master();
             before = lineSettings(own.slave());
             return own.slavePath();
         },
         [] {
             int exclusive = 1;
             if (lineSettings(STDIN_FILENO) != before) return 110;
             if (ioctl(STDIN_FILENO, TIOCGEXCL, &exclusive) != 0 || exclusive != 0) return 111;
             return 0;
         }},
        {"a FIFO whose writer waits in its opening for a reader",
         [] {
             static TempDir fifoDir;
             const std::string fifo = (fifoDir.path() / "fifo").string();
             int report[2];
             if (mkfifo(fifo.c_str(), 0600) != 0 || pipe(report) != 0) return std::string();
             other = fork();
             if (other == 0) {
                 prctl(PR_SET_PDEATHSIG, SIGKILL);
                 close(report[0]);
                 const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for a reader
                 [[maybe_unused]] const ssize_t written = write(report[1], fd >= 0 ? "o" : "f", 1);
                 _exit(0);
             }
             close(report[1]);
             otherReport = report[0];
             return fifo;
         },
         [] {
             // A reader, had there been one, lets the writer's opening
             // through at once; a second is given for it to say so.
             const std::string said = testing::readWithin(otherReport, 1, std::chrono::seconds(1));
             kill(other, SIGKILL);
             testing::waitForChild(other, Deadline);
             return said.empty() ? 0 : 120;
         }},
        {"a terminal that another process holds",
         [] {
             static PseudoTerminal held;
             int report[2];
             if (pipe(report) != 0) return std::string();
             other = fork();
             if (other == 0) {
                 prctl(PR_SET_PDEATHSIG, SIGKILL);
                 const int fd = ::open(held.slavePath().c_str(), O_RDWR | O_NOCTTY);
                 [[maybe_unused]] const ssize_t written = write(report[1], fd >= 0 ? "o" : "f", 1);
                 pause();
                 _exit(0);
             }
             if (testing::readWithin(report[0], 1, Deadline) != "o") return std::string();
             watch = held.slave();
             before = lineSettings(held.slave());
             return held.slavePath();
         },
         [] {
             int exclusive = 1;
             const bool untouched =
                 lineSettings(watch) == before && ioctl(watch, TIOCGEXCL, &exclusive) == 0 && exclusive == 0;
             kill(other, SIGKILL);
             testing::waitForChild(other, Deadline);
             return untouched ? 0 : 130;
         }},
    };
    for (const RedirectedCase& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal checked;
        checked.releaseSlave();
        const pid_t child = fork();
        if (child == 0) _exit(openRedirected(c, checked));
        const int status = testing::waitForChild(child, 3 * Deadline);
        ASSERT_TRUE(status != testing::ChildTimedOut && WIFEXITED(status)) << testing::describeStatus(status);
        if (WEXITSTATUS(status) == SkippedCase) {
            ADD_FAILURE() << "the case could not be set up";
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status);
    }
}

// /proc/self/fd/N leads to the object looked up; were it ever to lead
// elsewhere (another device, or the same device's number through a node of
// another file system), what was opened is closed again untouched.
TEST_F(RecordedLinuxSerialPortTest, DeclinesWhatTheOpeningLedToWhenItIsNotWhatWasLookedUp) {
    PseudoTerminal other;
    TempDir dir;
    struct stat ours{};
    ASSERT_EQ(::stat(pty.slavePath().c_str(), &ours), 0);
    const fs::path node = dir.path() / "same-number";
    const bool madeNode = mknod(node.c_str(), S_IFCHR | 0600, ours.st_rdev) == 0;
    const std::string before = lineSettings(other.slave());
    const struct {
        const char* what;
        std::string instead;
        int flags;
    } cases[] = {
        {"another terminal", other.slavePath(), O_RDWR | O_NOCTTY | O_NONBLOCK},
        {"the same number on another file system", node.string(), O_PATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.flags == O_PATH && !madeNode) {
            std::cout << "[ SKIPPED  ] " << c.what << ": mknod needs root\n";
            continue;
        }
        record.calls.clear();
        record.openInstead = [&c](const char*, int flags) {
            return ::open(c.instead.c_str(), flags | c.flags);
        };
        EXPECT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::ChangedMeanwhile);
        EXPECT_FALSE(port.isOpen());
        std::string calls;
        for (const Call& call : record.calls) calls += call.what + ' ';
        EXPECT_EQ(calls, "lookup open close close ") << "closed without a look at its settings";
    }
    EXPECT_EQ(lineSettings(other.slave()), before);
    record.openInstead = nullptr;
    EXPECT_EQ(port.open(pty.slavePath(), ControllerPortParameters), OpenResult::Opened);
}

// The program's own table of system calls hands each request, its flags and
// its argument to the device unchanged: a pseudo-terminal has no modem lines,
// so another request of the same form (the bytes waiting to be read) shows it.
TEST(PosixSerialApi, TheSystemsCallsReachTheDeviceAsAsked) {
    PseudoTerminal pty;
    const SerialApi& api = gnulinux::systemSerialApi();
    ASSERT_EQ(write(pty.master(), "abc\n", 4), 4);  // one line: the terminal is in canonical mode
    pollfd arrived{pty.slave(), POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 10000), 1);
    int waiting = -1;
    EXPECT_EQ(api.control(pty.slave(), FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 4);
    int lines = 0;
    EXPECT_NE(api.control(pty.slave(), TIOCMGET, &lines), 0) << "no modem lines on a pseudo-terminal";

    const int fd = api.openFile(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    struct stat opened{}, terminal{};
    ASSERT_EQ(fstat(fd, &opened), 0);
    ASSERT_EQ(fstat(pty.slave(), &terminal), 0);
    EXPECT_EQ(opened.st_rdev, terminal.st_rdev);
    EXPECT_NE(api.fileFlags(fd, F_GETFL, 0) & O_NONBLOCK, 0);
    ASSERT_EQ(api.fileFlags(fd, F_SETFL, 0), 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

    termios settings{};
    ASSERT_EQ(api.getSettings(fd, &settings), 0);
    cfsetspeed(&settings, B1200);
    ASSERT_EQ(api.setSettings(fd, &settings), 0);
    termios now{};
    ASSERT_EQ(tcgetattr(pty.master(), &now), 0);
    EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B1200));
    EXPECT_EQ(api.lock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_NE(flock(pty.slave(), LOCK_EX | LOCK_NB), 0) << "locked by the table's call";
    EXPECT_EQ(api.closeFile(fd), 0);
    EXPECT_EQ(flock(pty.slave(), LOCK_EX | LOCK_NB), 0) << "the lock went with the descriptor";
}

TEST(LinuxSerialPortBadNames, FailWithoutSideEffectsOrBlocking) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.txt";
    std::ofstream(file) << "keep me";
    const auto fileTime = fs::last_write_time(file);
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path lonelyFifo = dir.path() / "lonely-fifo";  // no other end: must not block
    ASSERT_EQ(mkfifo(lonelyFifo.c_str(), 0600), 0);
    const int fifoWriter = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifoWriter, 0);
    ASSERT_EQ(write(fifoWriter, "data", 4), 4);
    const fs::path missing = dir.path() / "missing";

    const struct {
        std::string name;
        OpenResult result;
    } cases[] = {
        {file.string(), OpenResult::NotATerminal},
        {"/dev/null", OpenResult::NotATerminal},
        {"null", OpenResult::NotATerminal},
        {fifo.string(), OpenResult::NotATerminal},
        {lonelyFifo.string(), OpenResult::NotATerminal},
        {dir.path().string(), OpenResult::NotATerminal},
        {missing.string(), OpenResult::NotFound},
        {"", OpenResult::NotFound},
        {"kelvor-no-such-device", OpenResult::NotFound},
        {"COM", OpenResult::NotFound},
        {std::string("/dev/tty\0S0", 11), OpenResult::NotFound},
    };
    alarm(30);  // a name that blocks fails the test instead of hanging it
    for (const auto& c : cases) {
        LinuxSerialPort port;
        EXPECT_EQ(port.open(c.name, ControllerPortParameters), c.result) << "name: " << c.name;
        EXPECT_FALSE(port.isOpen()) << "name: " << c.name;
    }
    alarm(0);

    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep me") << "not truncated or written";
    EXPECT_EQ(fs::last_write_time(file), fileTime);
    EXPECT_FALSE(fs::exists(missing)) << "nothing created";
    EXPECT_FALSE(fs::exists("/dev/kelvor-no-such-device"));
    char buffer[8]{};
    EXPECT_EQ(read(fifoWriter, buffer, sizeof buffer), 4) << "the FIFO's bytes were not read";
    close(fifoWriter);
}

}  // namespace
}  // namespace kelvor
