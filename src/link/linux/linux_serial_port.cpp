// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and closing the controller's serial port through termios.
#include "link/linux/linux_serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "link/linux/holder_scan.h"

namespace kelvor::gnulinux {
namespace {

// "COMn" with n from 1, no sign, no leading zero: the number n, else 0.
unsigned comNumber(std::string_view name) {
    if (name.size() < 4) return 0;
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M') return 0;
    const std::string_view digits = name.substr(3);
    if (digits.front() < '1' || digits.front() > '9') return 0;
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size()) return 0;
    return number;
}

speed_t speedFor(int baudRate) {
    switch (baudRate) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

tcflag_t characterSizeFor(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        case 8:
            return CS8;
        default:
            return 0;
    }
}

// The control flags of a parity, of a number of stop bits and of a
// handshake; false where termios has none (one and a half stop bits) or the
// port offers none (hardware flow control, which the panel never uses).
bool parityFlags(Parity parity, tcflag_t& flags) {
    switch (parity) {
        case Parity::None:
            flags = 0;
            return true;
        case Parity::Odd:
            flags = PARENB | PARODD;
            return true;
        case Parity::Even:
            flags = PARENB;
            return true;
    }
    return false;
}

bool stopBitsFlags(StopBits stopBits, tcflag_t& flags) {
    switch (stopBits) {
        case StopBits::One:
            flags = 0;
            return true;
        case StopBits::OneAndAHalf:
            return false;
        case StopBits::Two:
            flags = CSTOPB;
            return true;
    }
    return false;
}

bool handshakeFlags(Handshake handshake, tcflag_t& flags) {
    switch (handshake) {
        case Handshake::None:
            flags = 0;
            return true;
        case Handshake::RtsCts:
            return false;
    }
    return false;
}

// The line settings for `parameters` on top of what the device reported;
// false when termios cannot express them.
bool makeLineSettings(termios& settings, const PortParameters& parameters) {
    const speed_t speed = speedFor(parameters.baudRate);
    const tcflag_t characterSize = characterSizeFor(parameters.dataBits);
    tcflag_t parity = 0, stopBits = 0, handshake = 0;
    if (speed == B0 || characterSize == 0 || !parityFlags(parameters.parity, parity) ||
        !stopBitsFlags(parameters.stopBits, stopBits) || !handshakeFlags(parameters.handshake, handshake))
        return false;

    // Raw bytes: no line editing, no echo, no signals, no translation of
    // carriage returns or newlines, no output processing.
    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // Receiver on, modem-control lines ignored.
    settings.c_cflag |= characterSize | parity | stopBits | handshake | CREAD | CLOCAL;
    // No software flow control either way.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) return false;

    // Time-outs. The link's read time-outs are 100 ms between bytes and
    // 100 ms plus 10 ms per byte in all; termios has one timer in tenths of
    // a second and no per-byte part. VMIN 0 with VTIME 1 makes a read return
    // what has arrived within 100 ms, which is the 100 ms constant and
    // interval; the per-byte share and the write time-outs (100 ms per byte
    // plus 10 ms) have no counterpart, since a write to a terminal returns
    // once the bytes are in the kernel's buffer. The same holds for the
    // 255-byte input and output buffer sizes: a terminal's buffers are the
    // kernel's and cannot be sized. Nothing is ever read or written, so none
    // of this takes effect; it is set so that the device is left as the
    // link expects it.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 1;
    return true;
}

// The settings took: tcsetattr succeeds when any part of a change took.
bool lineSettingsTook(int fd, const termios& wanted) {
    termios actual{};
    if (tcgetattr(fd, &actual) != 0) return false;
    const tcflag_t lineBits = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CREAD | CLOCAL;
    return cfgetispeed(&actual) == cfgetispeed(&wanted) && cfgetospeed(&actual) == cfgetospeed(&wanted) &&
           (actual.c_cflag & lineBits) == (wanted.c_cflag & lineBits) &&
           (actual.c_iflag & (IXON | IXOFF)) == (wanted.c_iflag & (IXON | IXOFF));
}

void closeDescriptor(int fd) {
    // A close interrupted by a signal has still released the descriptor on
    // Linux; it is not retried.
    ::close(fd);
}

// The controlling terminal as /proc/self/stat gives it (field 7, tty_nr),
// or 0 when there is none.
dev_t controllingTerminal() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in field 2 is in parentheses and may hold anything,
    // spaces and parentheses included: the fields after it follow the last ')'.
    const auto end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    long long parent = 0, group = 0, session = 0, ttyNumber = 0;
    if (!(fields >> state >> parent >> group >> session >> ttyNumber) || ttyNumber == 0) return 0;
    const auto number = static_cast<unsigned long long>(ttyNumber);
    return makedev((number >> 8) & 0xfff, (number & 0xff) | ((number >> 12) & 0xfff00));
}

// The program's own terminals: /dev/tty (which is always the caller's
// controlling terminal, whatever that is), the controlling terminal itself,
// and whatever terminal its standard input, output and error are on.
// Opening one of them as the port would set the user's shell raw and, for a
// program in the background, stop it with SIGTTOU.
bool isOwnTerminal(dev_t device) {
    if (device == makedev(5, 0)) return true;
    if (const dev_t controlling = controllingTerminal(); controlling != 0 && device == controlling)
        return true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st{};
        if (isatty(fd) && fstat(fd, &st) == 0 && st.st_rdev == device) return true;
    }
    return false;
}

// A character device that the kernel lists under a class other than "tty"
// (the memory devices such as /dev/null, a sound card, a disk's generic
// device) is no terminal; it is declined before the other processes are
// looked through, since nearly all of them hold /dev/null. A device that
// sysfs does not list (a pseudo-terminal, or no sysfs at all) may be one.
bool isListedAsNoTerminal(dev_t device) {
    const std::string link =
        "/sys/dev/char/" + std::to_string(major(device)) + ':' + std::to_string(minor(device)) + "/subsystem";
    char target[256];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
    const std::string_view subsystem(target, static_cast<std::size_t>(length));
    return !subsystem.ends_with("/tty");
}

}  // namespace

const SerialApi& systemSerialApi() {
    static const SerialApi api{
        [](const char* path, int flags) { return ::open(path, flags); },
        [](int fd, unsigned long request, int* lines) { return ::ioctl(fd, request, lines); },
    };
    return api;
}

std::string serialDevicePath(std::string_view portName) {
    if (portName.empty() || portName.find('\0') != std::string_view::npos) return {};
    if (const unsigned number = comNumber(portName); number != 0)
        return "/dev/ttyS" + std::to_string(number - 1);
    if (portName.front() == '/') return std::string(portName);
    return "/dev/" + std::string(portName);
}

LinuxSerialPort::~LinuxSerialPort() { close(); }

// The device is opened without O_CREAT or O_TRUNC, so a name that names no
// device creates nothing and a regular file is left as it is; O_NONBLOCK
// keeps a FIFO or a modem without carrier from holding up the window, and
// O_NOCTTY keeps the device from becoming the program's controlling
// terminal. Anything that is not a terminal is closed again at once, before
// any lock or setting touches it.
//
// Before anything is opened, the device is looked up by its number: one of
// the program's own terminals (its controlling terminal, the terminals on its
// standard input, output and error, however named) and a terminal that
// another process has open are declined untouched.
//
// Exclusivity: TIOCEXCL makes the kernel refuse further opens of the
// terminal, but not to root. So the port also takes an exclusive flock,
// which another copy of this program fails to get whoever runs it, and it
// declines a terminal that someone already holds in exclusive mode (which
// root could otherwise open).
OpenResult LinuxSerialPort::open(std::string_view name, const PortParameters& parameters) {
    if (fd_ >= 0) return OpenResult::AlreadyOpen;
    const std::string path = serialDevicePath(name);
    if (path.empty()) return OpenResult::NotFound;

    struct stat named{};
    if (::stat(path.c_str(), &named) != 0)
        return errno == EACCES ? OpenResult::OpenRefused : OpenResult::NotFound;
    if (!S_ISCHR(named.st_mode) || isListedAsNoTerminal(named.st_rdev)) return OpenResult::NotATerminal;
    if (isOwnTerminal(named.st_rdev)) return OpenResult::OwnTerminal;
    if (const HolderSearch holders = searchOtherHolders(named.st_rdev, named.st_dev);
        holders != HolderSearch::NoneSeen)
        return holders == HolderSearch::Found ? OpenResult::HeldElsewhere : OpenResult::HoldersUnknown;

    int fd = -1;
    do {
        fd = api_.openDevice(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A terminal in exclusive mode refuses everyone but root with EBUSY.
        return errno == EBUSY    ? OpenResult::HeldExclusively
               : errno == ENOENT ? OpenResult::NotFound
                                 : OpenResult::OpenRefused;
    }
    const auto refuse = [fd](OpenResult why) {
        closeDescriptor(fd);
        return why;
    };

    // The name may have been pointed elsewhere since it was looked up.
    struct stat opened{};
    if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != named.st_rdev)
        return refuse(OpenResult::ChangedMeanwhile);
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return refuse(OpenResult::NotATerminal);
#ifdef TIOCGEXCL
    int heldExclusively = 0;
    if (ioctl(fd, TIOCGEXCL, &heldExclusively) == 0 && heldExclusively != 0)
        return refuse(OpenResult::HeldExclusively);
#endif
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(OpenResult::LockTaken);
    if (ioctl(fd, TIOCEXCL) != 0) return refuse(OpenResult::OpenRefused);
    // From here on the exclusive mode is ours and is released on failure,
    // and the settings found are put back whenever the port is closed.
    fd_ = fd;
    found_ = settings;
    if (!makeLineSettings(settings, parameters) || tcsetattr(fd, TCSANOW, &settings) != 0 ||
        !lineSettingsTook(fd, settings)) {
        close();
        return OpenResult::SettingsRefused;
    }
    // RTS held off. A device without modem lines (a pseudo-terminal, for
    // one) refuses the request; there is nothing to drop then.
    int rts = TIOCM_RTS;
    api_.modemLines(fd, TIOCMBIC, &rts);
    // With CLOCAL set no carrier is waited for any more, so the descriptor
    // can block as the time-outs above expect.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return OpenResult::Opened;
}

// The device is left with the line settings it had when it was opened. The
// exclusive mode belongs to the terminal, not to the descriptor, and
// outlives it while the device stays open elsewhere: it is released next.
void LinuxSerialPort::close() {
    if (fd_ < 0) return;
    tcsetattr(fd_, TCSANOW, &found_);
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    closeDescriptor(fd_);
    fd_ = -1;
}

}  // namespace kelvor::gnulinux
