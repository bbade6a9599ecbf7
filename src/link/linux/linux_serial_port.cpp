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
#include <utility>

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
bool lineSettingsTook(const SerialApi& api, int fd, const termios& wanted) {
    termios actual{};
    if (api.getSettings(fd, &actual) != 0) return false;
    const tcflag_t lineBits = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CREAD | CLOCAL;
    return cfgetispeed(&actual) == cfgetispeed(&wanted) && cfgetospeed(&actual) == cfgetospeed(&wanted) &&
           (actual.c_cflag & lineBits) == (wanted.c_cflag & lineBits) &&
           (actual.c_iflag & (IXON | IXOFF)) == (wanted.c_iflag & (IXON | IXOFF));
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

// Whether a character device is a terminal, told without opening it: the
// kernel lists every terminal device under the class "tty" in sysfs, and
// other character devices under their own (the memory devices such as
// /dev/null, a sound card, a disk's generic device, a watchdog, whose mere
// opening may start it). The pseudo-terminals' slaves alone are not listed;
// their numbers are fixed. Where sysfs is not mounted at all nothing can be
// told beforehand, and the terminal's settings, read once it is open, decide.
bool isTerminalDevice(dev_t device) {
    const std::string link =
        "/sys/dev/char/" + std::to_string(major(device)) + ':' + std::to_string(minor(device)) + "/subsystem";
    char target[256];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof target)
        return std::string_view(target, static_cast<std::size_t>(length)).ends_with("/tty");
    constexpr unsigned FirstPtySlaveMajor = 136, LastPtySlaveMajor = 143;
    if (major(device) >= FirstPtySlaveMajor && major(device) <= LastPtySlaveMajor) return true;
    struct stat sysfs{};
    return ::stat("/sys/dev/char", &sysfs) != 0;
}

// The nodes that open no one terminal of their own: /dev/ptmx (also as
// /dev/pts/ptmx) makes a new pseudo-terminal pair at each opening, and
// /dev/console and /dev/tty0 lead to whichever terminal is the console or
// the virtual console in front, a device of another number, which the
// checks here never looked at. /dev/tty, the caller's controlling terminal,
// is one of the program's own.
bool isMultiplexer(dev_t device) {
    return device == makedev(5, 2) || device == makedev(5, 1) || device == makedev(4, 0);
}

}  // namespace

void DeviceRecord::clear() noexcept {
    fd_ = -1;
    settingsFound_ = false;
    lockTaken_ = false;
    exclusiveTaken_ = false;
}

// The same steps as LinuxSerialPort::close(), in the system's own calls.
// The descriptor is closed by whoever empties the record first, so a closing
// that a signal interrupted and the handler that finishes it never both
// close it. Without `closeDescriptor` the record stays as it is: the port's
// own close() undoes it all again later, and closes the descriptor.
void DeviceRecord::putBack(bool closeDescriptor) noexcept {
    int fd = fd_.load();
    if (fd < 0) return;
    if (settingsFound_) tcsetattr(fd, TCSANOW, &found_);
    if (exclusiveTaken_) ioctl(fd, TIOCNXCL);
    if (lockTaken_) flock(fd, LOCK_UN);
    if (closeDescriptor && fd_.compare_exchange_strong(fd, -1)) {
        clear();
        ::close(fd);
    }
}

const SerialApi& systemSerialApi() {
    static const SerialApi api{
        [](const char* path, int flags) { return ::open(path, flags); },
        [](int fd, termios* settings) { return tcgetattr(fd, settings); },
        [](int fd, const termios* settings) { return tcsetattr(fd, TCSANOW, settings); },
        [](int fd, int operation) { return flock(fd, operation); },
        [](int fd, unsigned long request, int* argument) { return ::ioctl(fd, request, argument); },
        [](int fd, int command, int flags) { return fcntl(fd, command, flags); },
        // A close interrupted by a signal has still released the descriptor
        // on Linux; it is not retried.
        [](int fd) { return ::close(fd); },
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

// The name is resolved once, to an O_PATH descriptor, which opens nothing of
// what it names: a FIFO's other end is not woken, a device's driver is not
// called. Every check is made on that descriptor's object, and only after
// all of them the object is opened, through /proc/self/fd/N of that
// descriptor, which leads to that very object whatever the name leads to by
// then. Until then nothing but open(O_PATH) and fstat touches it.
//
// The checks, in order: a character device (a file, a folder, a FIFO, a
// socket are declined), a terminal by its sysfs class (/dev/null and the
// other devices are declined before the other processes are looked
// through, since nearly all of them hold /dev/null), not a node that opens
// another terminal (/dev/ptmx, /dev/console, /dev/tty0), not one of the
// program's own terminals (its controlling terminal, /dev/tty, the terminals
// on its standard input, output and error, however named), and open in no
// other process (the devpts instance of the node tells apart pseudo-terminals
// of the same number in different instances).
//
// The device is opened without O_CREAT or O_TRUNC, so a device that has gone
// meanwhile is not made a file; O_NONBLOCK keeps a modem without carrier from
// holding up the window, and O_NOCTTY keeps the device from becoming the
// program's controlling terminal.
//
// Exclusivity: TIOCEXCL makes the kernel refuse further opens of the
// terminal, but not to root. So the port also takes an exclusive flock,
// which another copy of this program fails to get whoever runs it, and it
// declines a terminal that someone already holds in exclusive mode (which
// root could otherwise open).
//
// Each change to the device is noted in the record before it is made, so
// that an ending at any step can undo what was reached.
OpenResult LinuxSerialPort::open(std::string_view name, const PortParameters& parameters) {
    if (fd_ >= 0) return OpenResult::AlreadyOpen;
    const std::string path = serialDevicePath(name);
    if (path.empty()) return OpenResult::NotFound;

    int lookedUp = -1;
    do {
        lookedUp = api_.openFile(path.c_str(), O_PATH | O_CLOEXEC);
    } while (lookedUp < 0 && errno == EINTR);
    if (lookedUp < 0) return errno == EACCES ? OpenResult::OpenRefused : OpenResult::NotFound;
    OpenResult why = OpenResult::Opened;
    const int fd = openChecked(lookedUp, why);
    api_.closeFile(lookedUp);
    if (fd < 0) return why;
    return takeAndSet(fd, parameters);
}

int LinuxSerialPort::openChecked(int lookedUp, OpenResult& why) {
    struct stat named{};
    if (fstat(lookedUp, &named) != 0) {
        why = OpenResult::NotFound;
        return -1;
    }
    if (!S_ISCHR(named.st_mode) || !isTerminalDevice(named.st_rdev)) {
        why = OpenResult::NotATerminal;
    } else if (isOwnTerminal(named.st_rdev)) {
        why = OpenResult::OwnTerminal;
    } else if (isMultiplexer(named.st_rdev)) {
        why = OpenResult::Multiplexer;
    } else if (const HolderSearch holders = searchOtherHolders(named.st_rdev, named.st_dev);
               holders != HolderSearch::NoneSeen) {
        why = holders == HolderSearch::Found ? OpenResult::HeldElsewhere : OpenResult::HoldersUnknown;
    }
    if (why != OpenResult::Opened) return -1;

    const std::string self = "/proc/self/fd/" + std::to_string(lookedUp);
    int fd = -1;
    do {
        fd = api_.openFile(self.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A terminal in exclusive mode refuses everyone but root with EBUSY;
        // a device whose driver has gone since the lookup, with ENXIO or ENODEV.
        why = errno == EBUSY                                         ? OpenResult::HeldExclusively
              : errno == ENXIO || errno == ENODEV || errno == ENOENT ? OpenResult::NotFound
                                                                     : OpenResult::OpenRefused;
        return -1;
    }
    record_.fd_ = fd;
    // /proc/self/fd/N leads to the object of the descriptor; a system on which
    // it led anywhere else is not opened on.
    struct stat opened{};
    if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != named.st_rdev ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        closeUntaken(fd);
        why = OpenResult::ChangedMeanwhile;
        return -1;
    }
    return fd;
}

OpenResult LinuxSerialPort::takeAndSet(int fd, const PortParameters& parameters) {
    termios settings{};
    if (api_.getSettings(fd, &settings) != 0) {
        closeUntaken(fd);
        return OpenResult::NotATerminal;
    }
    record_.found_ = settings;
    record_.settingsFound_ = true;
    int heldExclusively = 0;
    if (api_.control(fd, TIOCGEXCL, &heldExclusively) == 0 && heldExclusively != 0) {
        closeUntaken(fd);
        return OpenResult::HeldExclusively;
    }
    // A lock or exclusive mode that is not taken after all is not released
    // by the record either: neither request touches another holder's.
    record_.lockTaken_ = true;
    if (api_.lock(fd, LOCK_EX | LOCK_NB) != 0) {
        closeUntaken(fd);
        return OpenResult::LockTaken;
    }
    record_.exclusiveTaken_ = true;
    if (api_.control(fd, TIOCEXCL, nullptr) != 0) {
        closeUntaken(fd);
        return OpenResult::OpenRefused;
    }
    // From here on close() puts back what was found.
    fd_ = fd;
    if (!makeLineSettings(settings, parameters) || api_.setSettings(fd, &settings) != 0 ||
        !lineSettingsTook(api_, fd, settings)) {
        close();
        return OpenResult::SettingsRefused;
    }
    // RTS held off. A device without modem lines (a pseudo-terminal, for
    // one) refuses the request; there is nothing to drop then.
    int rts = TIOCM_RTS;
    api_.control(fd, TIOCMBIC, &rts);
    // With CLOCAL set no carrier is waited for any more, so the descriptor
    // can block as the time-outs above expect.
    const int flags = api_.fileFlags(fd, F_GETFL, 0);
    if (flags >= 0) api_.fileFlags(fd, F_SETFL, flags & ~O_NONBLOCK);
    return OpenResult::Opened;
}

// A descriptor whose terminal is unchanged (the lock, if taken, goes with
// the descriptor's last close).
void LinuxSerialPort::closeUntaken(int fd) {
    record_.clear();
    api_.closeFile(fd);
}

// The device is left with the line settings it had when it was opened. The
// exclusive mode belongs to the terminal, not to the descriptor, and
// outlives it while the device stays open elsewhere: it is released next.
// The record is emptied only once all is back, before the descriptor goes.
// A descriptor that an ending has taken from the record it has put back and
// closed already; its number may be another file's by now, and is left alone.
void LinuxSerialPort::close() {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (record_.fd_.load() != fd) return;
    api_.setSettings(fd, &record_.found_);
    api_.control(fd, TIOCNXCL, nullptr);
    api_.lock(fd, LOCK_UN);
    record_.clear();
    api_.closeFile(fd);
}

}  // namespace kelvor::gnulinux
