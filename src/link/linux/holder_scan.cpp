// SPDX-License-Identifier: GPL-3.0-or-later
// The holder scan: every descriptor of every visible process compared with
// one terminal, shared out among threads that live as long as the process.
#include "link/linux/holder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvor::gnulinux {
namespace {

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

}  // namespace

bool isOpenElsewhere(dev_t device, dev_t filesystem) {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return false;
    const bool found = HolderScan(proc, device, filesystem).run();
    ::close(proc);
    return found;
}

}  // namespace kelvor::gnulinux
