// Opening and closing the controller's serial port through termios.
#include "link/linux/linux_serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

// The pseudo-terminal multiplexer: each descriptor of it is the master side
// of one pseudo-terminal, whose index the descriptor's fdinfo names.
dev_t multiplexerDevice() { return makedev(5, 2); }

// The pseudo-terminal slaves: major 136 (devpts numbers its terminals from
// minor 0 upwards), the minor being the terminal's index.
constexpr unsigned PtySlaveMajor = 136;

bool isNumber(const char* text) {
    if (*text < '0' || *text > '9') return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

// The numeric names of a directory, read with getdents64 into one large
// buffer: one call reads the descriptors of nearly every process.
class DirectoryReader {
public:
    void numbers(int dir, std::vector<std::string>& names) {
        for (;;) {
            const ssize_t length = getdents64(dir, data_.data(), data_.size());
            if (length <= 0) return;
            for (ssize_t at = 0; at < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(data_.data() + at);
                at += entry->d_reclen;
                if (isNumber(entry->d_name)) names.emplace_back(entry->d_name);
            }
        }
    }

private:
    std::vector<char> data_ = std::vector<char>(64 * 1024);
};

// Whether the process whose folder in /proc is `pid` holds the master side
// of the pseudo-terminal `index` through one of the multiplexer descriptors
// `masters`: the fdinfo of such a descriptor names its terminal in a line
// "tty-index:" (on a kernel that writes no such line nobody is excused).
bool holdsMaster(int proc, const std::string& pid, const std::vector<std::string>& masters, unsigned index) {
    for (const std::string& fd : masters) {
        const std::string path = pid + "/fdinfo/" + fd;
        const int info = openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC);
        if (info < 0) continue;
        char text[1024];
        const ssize_t length = read(info, text, sizeof text - 1);
        ::close(info);
        if (length <= 0) continue;
        text[length] = '\0';
        const char* line = std::strstr(text, "\ntty-index:");
        if (line == nullptr) continue;
        const char* number = line + std::strlen("\ntty-index:");
        while (*number == ' ' || *number == '\t') ++number;
        unsigned found = 0;
        const auto [end, error] = std::from_chars(number, static_cast<const char*>(text) + length, found);
        if (error == std::errc{} && end != number && found == index) return true;
    }
    return false;
}

// The threads that share a scan with the thread that opens the port. They
// are started by the first scan and then wait for the next one for as long as
// the process lives: a thread started and ended at every opening cost more
// than the scan it helped with on a quiet machine (its stack mapped, and at
// its end unmapped with every core told so). They take no signal, hold
// nothing between scans, and are never joined; the process ends with them
// waiting. A child made by fork() has none of them and makes its own crew.
class ScanCrew {
public:
    static ScanCrew& forThisProcess() {
        static std::mutex making;
        static ScanCrew* crew = nullptr;
        static pid_t owner = 0;
        const std::lock_guard lock(making);
        if (crew == nullptr || owner != getpid()) {
            // A parent's crew in a child is left as it is: its threads are
            // not there to be stopped.
            crew = new ScanCrew(helpersWanted());
            owner = getpid();
        }
        return *crew;
    }

    // Runs `work` on the calling thread and on every helper that wakes in
    // time, and returns when each of them has returned from it. A helper
    // that wakes once the calling thread has run out of work stays out of
    // that scan: the scan does not wait for a slow wake-up (on a busy or
    // virtual machine a sleeping thread can take a millisecond to run).
    // `work` must take its share from a common pool and return once the pool
    // is empty. One scan at a time.
    void run(const std::function<void()>& work) {
        const std::lock_guard scan(scanning_);
        {
            const std::lock_guard lock(lock_);
            job_ = &work;
            open_ = true;
            ++round_;
        }
        wake_.notify_all();
        work();
        std::unique_lock lock(lock_);
        open_ = false;
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

    ScanCrew(const ScanCrew&) = delete;
    ScanCrew& operator=(const ScanCrew&) = delete;

private:
    // One thread for each processor that the process may run on, up to
    // this many: a thread that has to wait for a processor adds nothing.
    static constexpr unsigned MaxThreads = 16;

    static unsigned helpersWanted() {
        cpu_set_t allowed;
        unsigned processors = std::thread::hardware_concurrency();
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            processors = static_cast<unsigned>(CPU_COUNT(&allowed));
        return std::clamp(processors, 1u, MaxThreads) - 1;
    }

    explicit ScanCrew(unsigned wanted) {
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        for (unsigned k = 0; k < wanted; ++k) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error&) {
                break;  // fewer threads: the same scans, only slower
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    void serve() {
        std::uint64_t seen = 0;
        std::unique_lock lock(lock_);
        for (;;) {
            wake_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            if (!open_) continue;  // woken too late for that scan
            ++busy_;
            const std::function<void()>* work = job_;
            lock.unlock();
            (*work)();
            lock.lock();
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::mutex scanning_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void()>* job_ = nullptr;
    std::uint64_t round_ = 0;
    bool open_ = false;     // a scan takes helpers
    std::size_t busy_ = 0;  // helpers in the scan
};

// One pass over the descriptors of every process that /proc lets this one
// see, looking for a holder of one device. Every descriptor is compared by
// the device number of its open file, by whatever path that was opened (a
// link, a node made elsewhere, a bind mount in a mount namespace of its own).
//
// statx on /proc/PID/fd/N follows the descriptor's link to the open file and
// reads that file's attributes: it opens nothing and changes nothing of the
// process. AT_STATX_DONT_SYNC answers from what the kernel holds, so that a
// file on a network file system that no longer answers cannot hold up the
// window.
//
// The work is a lookup in the kernel per descriptor, a few microseconds
// each, which on a busy machine adds up to tens of milliseconds and more. It
// is shared out among the crew's threads (ScanCrew), and the pass returns
// when all of them are done: the opening stays one synchronous call. A
// process with many descriptors is cut into slices that any thread takes.
// The first holder found ends the pass.
class HolderScan {
public:
    // `device` is the terminal's number; `filesystem` the file system of its
    // node, which for a pseudo-terminal tells its devpts instance.
    HolderScan(int proc, dev_t device, dev_t filesystem)
        : proc_(proc),
          device_(device),
          filesystem_(filesystem),
          ptySlave_(major(device) == PtySlaveMajor),
          ptyIndex_(minor(device)) {}

    bool run() {
        const std::string self = std::to_string(getpid());
        {
            DirectoryReader reader;
            reader.numbers(proc_, pids_);
        }
        std::erase(pids_, self);
        ScanCrew::forThisProcess().run([this] { work(); });
        // Slices left over once a holder was found: their folders are closed.
        while (std::optional<Slice> slice = takeSlice()) look(*slice);
        return found_.load();
    }

private:
    static constexpr std::size_t SliceSize = 512;

    // A process whose descriptors are being looked at, by one thread or, cut
    // into slices, by several.
    struct Process {
        std::string pid;
        int dir = -1;  // its descriptor folder
        std::vector<std::string> fds;
        std::atomic<std::size_t> slicesLeft{0};
        std::atomic<bool> holds{false};
        std::mutex mastersLock;
        std::vector<std::string> masters;  // its multiplexer descriptors
    };
    struct Slice {
        std::shared_ptr<Process> process;
        std::size_t begin, end;
    };

    void work() {
        DirectoryReader reader;
        while (!found_.load(std::memory_order_relaxed)) {
            if (std::optional<Slice> slice = takeSlice()) {
                look(*slice);
                continue;
            }
            const std::size_t next = nextPid_.fetch_add(1);
            if (next >= pids_.size()) {
                if (std::optional<Slice> slice = takeSlice())
                    look(*slice);
                else
                    break;
                continue;
            }
            auto process = std::make_shared<Process>();
            process->pid = pids_[next];
            const std::string folder = process->pid + "/fd";
            process->dir = openat(proc_, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (process->dir < 0) continue;  // gone, or not ours to see
            reader.numbers(process->dir, process->fds);
            const std::size_t listed = process->fds.size();
            const std::size_t slices = std::max<std::size_t>(1, (listed + SliceSize - 1) / SliceSize);
            process->slicesLeft.store(slices);
            if (slices > 1) {
                const std::lock_guard lock(slicesLock_);
                for (std::size_t s = 1; s < slices; ++s)
                    slices_.push_back({process, s * SliceSize, std::min(listed, (s + 1) * SliceSize)});
            }
            look({process, 0, std::min(listed, SliceSize)});
        }
    }

    std::optional<Slice> takeSlice() {
        const std::lock_guard lock(slicesLock_);
        if (slices_.empty()) return std::nullopt;
        Slice slice = std::move(slices_.back());
        slices_.pop_back();
        return slice;
    }

    // Looks at one descriptor of the process; false when there is none of
    // that number.
    bool lookAt(Process& process, const char* name) {
        struct statx st{};
        if (statx(process.dir, name, AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0) return errno != ENOENT;
        if (!S_ISCHR(st.stx_mode)) return true;
        const dev_t device = makedev(st.stx_rdev_major, st.stx_rdev_minor);
        // Each devpts instance (a container's, a sandbox's) numbers its
        // terminals from 0, so one number can name several pseudo-terminals;
        // a pseudo-terminal opens only through a node of its own instance,
        // which tells them apart. Any other terminal is its number alone.
        if (device == device_ && (!ptySlave_ || makedev(st.stx_dev_major, st.stx_dev_minor) == filesystem_)) {
            process.holds.store(true);
        } else if (ptySlave_ && device == multiplexerDevice()) {
            const std::lock_guard lock(process.mastersLock);
            process.masters.emplace_back(name);
        }
        return true;
    }

    // Looks at the descriptors of one slice; the thread that finishes a
    // process's last slice decides whether it holds the device.
    void look(const Slice& slice) {
        Process& process = *slice.process;
        for (std::size_t k = slice.begin; k < slice.end; ++k) {
            // Only a pseudo-terminal's holder may yet be excused.
            if (found_.load(std::memory_order_relaxed) || (process.holds.load() && !ptySlave_)) break;
            lookAt(process, process.fds[k].c_str());
        }
        if (process.slicesLeft.fetch_sub(1) == 1) finish(process);
    }

    void finish(Process& process) {
        // A holder of the terminal that holds its master side too made the
        // pair itself (socat, a network bridge): it is the terminal's other
        // end, not a user of the port, and does not count.
        if (process.holds.load() &&
            !(ptySlave_ && holdsMaster(proc_, process.pid, process.masters, ptyIndex_)))
            found_.store(true);
        ::close(process.dir);
    }

    const int proc_;
    const dev_t device_;
    const dev_t filesystem_;
    const bool ptySlave_;
    const unsigned ptyIndex_;
    std::vector<std::string> pids_;
    std::atomic<std::size_t> nextPid_{0};
    std::mutex slicesLock_;
    std::vector<Slice> slices_;
    std::atomic<bool> found_{false};
};

// Whether a process other than this one has the device open. Processes of
// other users are hidden from an unprivileged program, and processes of other
// pid namespaces from every program.
//
// A reopening of the port that this program held a moment ago scans again
// as a first opening does. While the port was held, its exclusive mode kept
// out every opener but root's; a root program that opened the terminal
// meanwhile (through any node of the device), or a child that a bridge
// excused as the terminal's other end handed its descriptor to, holds it now,
// and nothing that the kernel shows short of this scan tells so.
bool isOpenElsewhere(const struct stat& node) {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return false;
    const bool found = HolderScan(proc, node.st_rdev, node.st_dev).run();
    ::close(proc);
    return found;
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
    if (isOpenElsewhere(named)) return OpenResult::HeldElsewhere;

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
