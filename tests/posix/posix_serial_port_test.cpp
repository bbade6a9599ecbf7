// PosixSerialPort on pseudo-terminals: names, line settings, exclusivity,
// release, and names that are no terminal.
#include "link/posix/posix_serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/pty.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using posix::PosixSerialPort;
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

class PosixSerialPortTest : public ::testing::Test {
protected:
    PseudoTerminal pty;
    PosixSerialPort port;
};

TEST_F(PosixSerialPortTest, OpensWithTheLinksLineSettingsAndTouchesNoData) {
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

    // Bytes sent by the far end stay unread; nothing is written towards it.
    ASSERT_EQ(write(pty.master(), "abc", 3), 3);
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(pty.readSlave(), "abc");
    EXPECT_EQ(pty.readMaster(), "");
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
