// PosixSerialPort on pseudo-terminals: names, line settings, exclusivity,
// release, and names that are no terminal.
#include "link/linux/posix_serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/pty.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using posix::PosixSerialPort;
using posix::SerialApi;
using posix::serialDevicePath;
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

class PosixSerialPortTest : public ::testing::Test {
protected:
    PseudoTerminal pty;
    PosixSerialPort port;
};

constexpr std::chrono::seconds Deadline{10};

TEST_F(PosixSerialPortTest, MakesACookedTerminalRawWithTheLinksLineSettingsAndTouchesNoData) {
    // The terminal as a shell leaves it: line editing, echo, signals, and
    // carriage returns and newlines translated.
    termios cooked{};
    ASSERT_EQ(tcgetattr(pty.slave(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &cooked), 0);
    ASSERT_TRUE(port.open(pty.slavePath(), ControllerPortParameters));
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
// hardware handshake have none here, so the port declines them, the terminal
// untouched. (A pseudo-terminal keeps no parity bit, so the parities cannot
// be read back from one.)
TEST_F(PosixSerialPortTest, EachLineSettingIsItsTermiosFlagOrIsDeclined) {
    struct Case {
        const char* what;
        StopBits stopBits;
        Handshake handshake;
        bool opens;
    };
    const Case cases[] = {
        {"two stop bits", StopBits::Two, Handshake::None, true},
        {"one and a half stop bits", StopBits::OneAndAHalf, Handshake::None, false},
        {"hardware handshake", StopBits::One, Handshake::RtsCts, false},
    };
    const std::string before = lineSettings(pty.slave());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortParameters parameters = ControllerPortParameters;
        parameters.stopBits = c.stopBits;
        parameters.handshake = c.handshake;
        ASSERT_EQ(port.open(pty.slavePath(), parameters), c.opens);
        termios t{};
        ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
        if (c.opens) {
            EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB));
        } else {
            EXPECT_EQ(lineSettings(pty.slave()), before) << "left as it was";
            EXPECT_FALSE(port.isOpen());
        }
        port.close();
    }
}

TEST_F(PosixSerialPortTest, HoldsTheTerminalExclusivelyUntilClosed) {
    ASSERT_TRUE(port.open(pty.slavePath(), ControllerPortParameters));
    EXPECT_FALSE(port.open(pty.slavePath(), ControllerPortParameters)) << "open while open";

    // Another opener in this process (root included) and an unprivileged one.
    PosixSerialPort second;
    EXPECT_FALSE(second.open(pty.slavePath(), ControllerPortParameters));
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
    EXPECT_TRUE(second.open(pty.slavePath(), ControllerPortParameters));
    second.close();
    EXPECT_TRUE(port.open(pty.slavePath(), ControllerPortParameters)) << "reopening after close";
}

TEST_F(PosixSerialPortTest, DeclinesATerminalThatAnotherProgramHoldsExclusively) {
    ASSERT_EQ(ioctl(pty.slave(), TIOCEXCL), 0);
    EXPECT_FALSE(port.open(pty.slavePath(), ControllerPortParameters));
    int exclusive = 0;
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0) << "the other program's exclusive mode is left alone";
    ASSERT_EQ(ioctl(pty.slave(), TIOCNXCL), 0);
    EXPECT_TRUE(port.open(pty.slavePath(), ControllerPortParameters));
}

TEST_F(PosixSerialPortTest, UsesTheWholeNameLongOrCyrillic) {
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

    EXPECT_TRUE(port.open(longLink.string(), ControllerPortParameters));
    port.close();
    EXPECT_TRUE(port.open(cyrillicLink.string(), ControllerPortParameters));
    port.close();
    // The same name cut short names nothing.
    EXPECT_FALSE(port.open(longLink.string().substr(0, 299), ControllerPortParameters));
}

TEST_F(PosixSerialPortTest, PutsTheLineSettingsItFoundBackOnClose) {
    // A terminal as a shell leaves it: 9600 baud, 7 bits, even parity, echo.
    termios found{};
    ASSERT_EQ(tcgetattr(pty.slave(), &found), 0);
    cfsetispeed(&found, B9600);
    cfsetospeed(&found, B9600);
    found.c_cflag = (found.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
    found.c_lflag |= ECHO | ICANON | ISIG;
    found.c_cc[VMIN] = 1;
    found.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &found), 0);
    const std::string before = lineSettings(pty.slave());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round + 1));
        ASSERT_TRUE(port.open(pty.slavePath(), ControllerPortParameters));
        ASSERT_NE(lineSettings(pty.slave()), before) << "the link's settings are in force while open";
        port.close();
        EXPECT_EQ(lineSettings(pty.slave()), before);
    }
    // The destructor closes as close() does.
    {
        PosixSerialPort scoped;
        ASSERT_TRUE(scoped.open(pty.slavePath(), ControllerPortParameters));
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
        PosixSerialPort port;
        if (port.open(name, ControllerPortParameters)) return static_cast<int>(1 + k);
    }
    int exclusive = 1;
    if (ioctl(watch, TIOCGEXCL, &exclusive) != 0 || exclusive != 0) return 105;
    if (lineSettings(watch) != before) return 106;
    return 0;
}

TEST(PosixSerialPortOwnTerminals, AreDeclinedByDeviceAndLeftUntouched) {
    const OwnTerminalCase cases[] = {
        {"controlling terminal", takeAsControllingTerminal, {"SLAVE", "/dev/tty", "tty", "LINK"}},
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
        PosixSerialPort port;
        _exit(port.open(other.slavePath(), ControllerPortParameters) ? 0 : 1);
    }
    const int status = testing::waitForChild(child, Deadline);
    EXPECT_TRUE(status != testing::ChildTimedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << testing::describeStatus(status);
}

// A program that has no controlling terminal (started by a desktop, by
// systemd or by setsid) is a session leader without one: opening a terminal
// without O_NOCTTY would make the port its controlling terminal, and a hang-up
// at the far end (a USB adapter unplugged) would then end it with SIGHUP.
TEST(PosixSerialPortSessionLeader, OpensWithoutTakingTheTerminalAndOutlivesAHangUp) {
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
        PosixSerialPort port;
        const char outcome = port.open(pty.slavePath(), ControllerPortParameters) ? 'o' : 'f';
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

// A process that holds a terminal open: a serial console tool, say.
class Holder {
public:
    explicit Holder(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            // Only the terminal at `path` is held: none of the test's others.
            const auto [low, high] = std::minmax(ready[1], release_[0]);
            close_range(3, static_cast<unsigned>(low) - 1, 0);
            close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
            close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char byte = fd >= 0 ? 'y' : 'n';
            [[maybe_unused]] const ssize_t written = write(ready[1], &byte, 1);
            // Until released, or until the test is long gone.
            testing::readWithin(release_[0], 1, 2 * Deadline);
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        holding_ = testing::readWithin(ready[0], 1, Deadline) == "y";
        close(ready[0]);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { release(); }
    bool holding() const { return holding_; }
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
};

TEST_F(PosixSerialPortTest, DeclinesATerminalThatAnotherProcessHasOpenUntilItLetsGo) {
    TempDir dir;
    const fs::path link = dir.path() / "console";
    fs::create_symlink(pty.slavePath(), link);
    const std::string before = lineSettings(pty.slave());
    {
        Holder holder(link.string());  // the same device under another name
        ASSERT_TRUE(holder.holding());
        for (const std::string& name : {pty.slavePath(), link.string()}) {
            EXPECT_FALSE(port.open(name, ControllerPortParameters)) << name;
            EXPECT_FALSE(port.isOpen());
        }
        EXPECT_EQ(lineSettings(pty.slave()), before) << "the holder's terminal is left as it is";
        int exclusive = 1;
        ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);

        // Another terminal opens meanwhile.
        PseudoTerminal free;
        EXPECT_TRUE(port.open(free.slavePath(), ControllerPortParameters));
        port.close();
    }
    EXPECT_TRUE(port.open(pty.slavePath(), ControllerPortParameters)) << "free once the holder has let go";
}

// A program not run as root cannot look into another user's processes, so
// its scan of /proc misses a holder that root runs: a terminal program that
// locks the device with flock (as picocom does), or another copy of the panel.
// The port's own exclusive lock and mode must keep it out all the same.
TEST(PosixSerialPortHiddenHolder, AnotherUsersLockKeepsAnUnprivilegedPortOut) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the holder runs as root, the port as nobody";
    struct Case {
        const char* what;
        std::function<bool(PseudoTerminal&, PosixSerialPort&)> hold;  // true when holding
    };
    const Case cases[] = {
        {"a terminal program's flock",
         [](PseudoTerminal& pty, PosixSerialPort&) { return flock(pty.slave(), LOCK_EX | LOCK_NB) == 0; }},
        {"another copy of the panel",
         [](PseudoTerminal& pty, PosixSerialPort& copy) {
             return copy.open(pty.slavePath(), ControllerPortParameters);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal pty;
        PosixSerialPort copy;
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
            PosixSerialPort port;
            _exit(port.open(pty.slavePath(), ControllerPortParameters) ? 1 : 0);
        }
        const int status = testing::waitForChild(child, Deadline);
        ASSERT_TRUE(status != testing::ChildTimedOut && WIFEXITED(status)) << testing::describeStatus(status);
        const int code = WEXITSTATUS(status);
        EXPECT_EQ(code, 0) << (code == 1     ? "the port opened the held terminal"
                               : code == 101 ? "nobody can see the holder's descriptors"
                                             : "step " + std::to_string(code));
        EXPECT_EQ(lineSettings(pty.slave()), before) << "the holder's settings are left as they are";
    }
}

// The port with recording stand-ins for its table of system calls, each
// passing the call on to the system. A pseudo-terminal has no modem lines
// and refuses every request for them, so the requests are what is looked at.
struct ModemRequest {
    unsigned long request;
    int lines;
    speed_t speedThen;  // the terminal's speed when the request was made
    dev_t device;
};
struct Recording {
    std::vector<ModemRequest> modemRequests;
    std::function<void()> beforeOpen;  // runs between the port's lookup of the name and its opening
};
Recording* recording = nullptr;

const SerialApi RecordingApi{
    [](const char* path, int flags) {
        if (recording->beforeOpen) recording->beforeOpen();
        return ::open(path, flags);
    },
    [](int fd, unsigned long request, int* lines) {
        termios t{};
        tcgetattr(fd, &t);
        struct stat st{};
        fstat(fd, &st);
        recording->modemRequests.push_back({request, *lines, cfgetospeed(&t), st.st_rdev});
        return ioctl(fd, request, lines);
    },
};

class RecordedPosixSerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { recording = &record; }
    void TearDown() override { recording = nullptr; }
    Recording record;
    PseudoTerminal pty;
    PosixSerialPort port{RecordingApi};
};

TEST_F(RecordedPosixSerialPortTest, HoldsRtsOffOnceTheLineSettingsAreInForce) {
    struct stat terminal{};
    ASSERT_EQ(fstat(pty.slave(), &terminal), 0);
    ASSERT_TRUE(port.open(pty.slavePath(), ControllerPortParameters));
    ASSERT_EQ(record.modemRequests.size(), 1u);
    const ModemRequest& r = record.modemRequests[0];
    EXPECT_EQ(r.request, static_cast<unsigned long>(TIOCMBIC)) << "a line cleared";
    EXPECT_EQ(r.lines, TIOCM_RTS) << "RTS alone: DTR stays as the device has it";
    EXPECT_EQ(r.device, terminal.st_rdev);
    // Setting the speed of a port that stood at 0 baud raises RTS again, so
    // it is dropped after the line settings.
    EXPECT_EQ(r.speedThen, static_cast<speed_t>(B19200));
    port.close();
    EXPECT_EQ(record.modemRequests.size(), 1u) << "closing asks for no modem line";
}

// The name is looked up (its device: not the program's own terminal, open
// nowhere else) before it is opened; a name pointed elsewhere in between
// leads to a device that was never looked at, and is declined untouched.
TEST_F(RecordedPosixSerialPortTest, DeclinesANameThatLeadsElsewhereOnceOpened) {
    PseudoTerminal held;
    Holder holder(held.slavePath());
    ASSERT_TRUE(holder.holding());
    const std::string heldBefore = lineSettings(held.slave());
    TempDir dir;
    const fs::path link = dir.path() / "port";
    fs::create_symlink(pty.slavePath(), link);
    record.beforeOpen = [&] {
        fs::remove(link);
        fs::create_symlink(held.slavePath(), link);
    };
    EXPECT_FALSE(port.open(link.string(), ControllerPortParameters));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(lineSettings(held.slave()), heldBefore) << "the held terminal is left as it is";
    int exclusive = 1;
    ASSERT_EQ(ioctl(held.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_TRUE(record.modemRequests.empty());

    record.beforeOpen = nullptr;  // the same link, left alone, opens
    EXPECT_FALSE(port.open(link.string(), ControllerPortParameters)) << "it leads to the held terminal now";
    fs::remove(link);
    fs::create_symlink(pty.slavePath(), link);
    EXPECT_TRUE(port.open(link.string(), ControllerPortParameters));
}

TEST(PosixSerialPortBadNames, FailWithoutSideEffectsOrBlocking) {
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

    const std::string names[] = {
        file.string(),
        "/dev/null",
        "null",
        fifo.string(),
        lonelyFifo.string(),
        dir.path().string(),
        missing.string(),
        "",
        "kelvor-no-such-device",
        "COM",
        std::string("/dev/tty\0S0", 11),
    };
    alarm(30);  // a name that blocks fails the test instead of hanging it
    for (const std::string& name : names) {
        PosixSerialPort port;
        EXPECT_FALSE(port.open(name, ControllerPortParameters)) << "name: " << name;
        EXPECT_FALSE(port.isOpen()) << "name: " << name;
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
