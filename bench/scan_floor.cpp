// SPDX-License-Identifier: GPL-3.0-or-later
// The holder scan's floor: the steps of ScanFloorWork and nothing else, with
// as little bookkeeping between the system calls as they allow.
#include "bench/scan_floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvor::bench {
namespace {

constexpr std::size_t ListingBytes = 64 * 1024;
constexpr std::size_t SliceSize = 512;
constexpr unsigned MaxThreads = 16;
constexpr unsigned PtySlaveMajor = 136;

// The numeric names of a directory, appended to `numbers`. Each thread's
// buffer is taken from the heap once: a large thread-local array would make
// the process's static thread-local block too large for threads started on
// small stacks of their own.
void listNumbers(int dir, std::vector<unsigned>& numbers) {
    thread_local const std::unique_ptr<char[]> buffer(new char[ListingBytes]);
    for (;;) {
        const ssize_t length = getdents64(dir, buffer.get(), ListingBytes);
        if (length <= 0) return;
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
            at += entry->d_reclen;
            const char* end = entry->d_name + std::strlen(entry->d_name);
            unsigned number = 0;
            const auto [stop, error] = std::from_chars(entry->d_name, end, number);
            if (error == std::errc{} && stop == end && stop != entry->d_name) numbers.push_back(number);
        }
    }
}

// The helper threads: one for each further processor the process may run
// on, started at the first scan, waiting between scans, woken by one
// broadcast; a helper that wakes once the caller has run out of work stays
// out of that scan.
class Crew {
public:
    using Job = void (*)(void*);

    // Never destroyed: its threads wait on it until the process ends.
    static Crew& forThisProcess() {
        static Crew* crew = new Crew;
        return *crew;
    }

    void run(Job job, void* data) {
        const std::lock_guard one(scanning_);
        {
            const std::lock_guard lock(lock_);
            job_ = job;
            data_ = data;
            open_ = true;
            ++round_;
        }
        wake_.notify_all();
        job(data);
        std::unique_lock lock(lock_);
        open_ = false;
        done_.wait(lock, [this] { return busy_ == 0; });
    }

private:
    Crew() {
        cpu_set_t allowed;
        unsigned processors = std::thread::hardware_concurrency();
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            processors = static_cast<unsigned>(CPU_COUNT(&allowed));
        const unsigned helpers = std::clamp(processors, 1u, MaxThreads) - 1;
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        for (unsigned k = 0; k < helpers; ++k) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error&) {
                break;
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
            if (!open_) continue;
            ++busy_;
            const Job job = job_;
            void* const data = data_;
            lock.unlock();
            job(data);
            lock.lock();
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::mutex scanning_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Job job_ = nullptr;
    void* data_ = nullptr;
    std::uint64_t round_ = 0;
    bool open_ = false;
    std::size_t busy_ = 0;
};

// A short path under /proc: "PID/", "PID/task/TID/", with what follows.
struct Path {
    char text[64];
    std::size_t length = 0;
    Path& add(std::string_view part) {
        std::memcpy(text + length, part.data(), part.size());
        length += part.size();
        text[length] = '\0';
        return *this;
    }
    Path& add(unsigned number) {
        length = static_cast<std::size_t>(std::to_chars(text + length, text + 40, number).ptr - text);
        text[length] = '\0';
        return *this;
    }
};

// A descriptor table of more than SliceSize descriptors, whose slices any
// thread takes; the thread that finishes its last slice closes its folder.
struct SlicedProcess {
    int dir = -1;
    Path prefix;              // "PID/" or "PID/task/TID/"
    std::size_t pidPart = 0;  // the length of "PID/"
    std::vector<unsigned> fds;
    std::atomic<std::size_t> slicesLeft{0};
};

struct Slice {
    SlicedProcess* process;
    std::size_t begin, end;
};

class Scan {
public:
    Scan(int proc, dev_t device, dev_t filesystem)
        : proc_(proc), device_(device), filesystem_(filesystem), ptySlave_(major(device) == PtySlaveMajor) {}

    bool run(ScanCounts* counts) {
        struct statfs fs{};
        if (fstatfs(proc_, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return true;  // cannot tell
        listNumbers(proc_, pids_);
        std::erase(pids_, static_cast<unsigned>(getpid()));
        // With no other process to look at, the helpers are not woken at all.
        if (!pids_.empty())
            Crew::forThisProcess().run([](void* scan) { static_cast<Scan*>(scan)->work(); }, this);
        while (std::optional<Slice> slice = takeSlice()) look(*slice);
        if (counts != nullptr) *counts = {processes_.load(), descriptors_.load()};
        return found_.load();
    }

private:
    void work() {
        Counts counts;
        while (!found_.load(std::memory_order_relaxed)) {
            if (std::optional<Slice> slice = takeSlice()) {
                look(*slice);
                continue;
            }
            const std::size_t next = nextPid_.fetch_add(1, std::memory_order_relaxed);
            if (next >= pids_.size()) {
                if (std::optional<Slice> slice = takeSlice()) {
                    look(*slice);
                    continue;
                }
                break;
            }
            lookThroughProcess(pids_[next], counts);
        }
        processes_ += counts.processes;
        descriptors_ += counts.descriptors;
    }

    struct Counts {
        std::size_t processes = 0, descriptors = 0;
    };

    // The leader's table, and each thread's that is a table of its own.
    void lookThroughProcess(unsigned pid, Counts& counts) {
        Path prefix;
        prefix.add(pid).add("/");
        const std::size_t pidPart = prefix.length;
        if (lookThroughTable(prefix, pidPart, counts)) ++counts.processes;
        Path tasks = prefix;
        tasks.add("task");
        struct statx st{};
        if (found_.load(std::memory_order_relaxed) ||
            statx(proc_, tasks.text, AT_STATX_DONT_SYNC, STATX_NLINK, &st) != 0 || st.stx_nlink <= 3)
            return;
        const int dir = openat(proc_, tasks.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        thread_local std::vector<unsigned> threads;
        threads.clear();
        listNumbers(dir, threads);
        ::close(dir);
        unsigned looked[8];
        std::size_t lookedCount = 0;
        for (const unsigned thread : threads) {
            if (thread == pid || found_.load(std::memory_order_relaxed)) continue;
            if (syscall(SYS_kcmp, pid, thread, KCMP_FILES, 0, 0) == 0) continue;
            bool seen = false;
            for (std::size_t k = 0; k < lookedCount && !seen; ++k)
                seen = syscall(SYS_kcmp, looked[k], thread, KCMP_FILES, 0, 0) == 0;
            if (seen) continue;
            if (lookedCount < std::size(looked)) looked[lookedCount++] = thread;
            Path own = prefix;
            own.add("task/").add(thread).add("/");
            lookThroughTable(own, pidPart, counts);
        }
    }

    // Whether the table's folder could be opened.
    bool lookThroughTable(const Path& prefix, std::size_t pidPart, Counts& counts) {
        thread_local std::vector<unsigned> fds;
        Path folder = prefix;
        folder.add("fd");
        const int dir = openat(proc_, folder.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return false;
        fds.clear();
        listNumbers(dir, fds);
        counts.descriptors += fds.size();
        if (fds.size() <= SliceSize) {
            look(dir, prefix, pidPart, fds.data(), fds.size());
            ::close(dir);
            return true;
        }
        SlicedProcess* sliced = share(dir, prefix, pidPart, fds);
        look({sliced, 0, SliceSize});
        return true;
    }

    SlicedProcess* share(int dir, const Path& prefix, std::size_t pidPart, std::vector<unsigned>& fds) {
        auto process = std::make_unique<SlicedProcess>();
        process->dir = dir;
        process->prefix = prefix;
        process->pidPart = pidPart;
        process->fds.swap(fds);
        const std::size_t listed = process->fds.size();
        const std::size_t slices = (listed + SliceSize - 1) / SliceSize;
        process->slicesLeft.store(slices);
        SlicedProcess* shared = process.get();
        const std::lock_guard lock(slicesLock_);
        for (std::size_t s = 1; s < slices; ++s)
            slices_.push_back({shared, s * SliceSize, std::min(listed, (s + 1) * SliceSize)});
        sliced_.push_back(std::move(process));
        return shared;
    }

    std::optional<Slice> takeSlice() {
        const std::lock_guard lock(slicesLock_);
        if (slices_.empty()) return std::nullopt;
        const Slice slice = slices_.back();
        slices_.pop_back();
        return slice;
    }

    void look(const Slice& slice) {
        SlicedProcess& table = *slice.process;
        look(table.dir, table.prefix, table.pidPart, table.fds.data() + slice.begin, slice.end - slice.begin);
        if (table.slicesLeft.fetch_sub(1) == 1) ::close(table.dir);
    }

    void look(int dir, const Path& prefix, std::size_t pidPart, const unsigned* fds, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            if (found_.load(std::memory_order_relaxed)) return;
            char name[12];
            *std::to_chars(name, name + sizeof name - 1, fds[k]).ptr = '\0';
            struct statx st{};
            if (statx(dir, name, AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0 || !S_ISCHR(st.stx_mode)) continue;
            const dev_t device = makedev(st.stx_rdev_major, st.stx_rdev_minor);
            if (device == device_ &&
                (!ptySlave_ || makedev(st.stx_dev_major, st.stx_dev_minor) == filesystem_)) {
                if (opens(prefix, name)) found_.store(true);
            } else if (device == makedev(5, 0)) {
                if (opens(prefix, name) && controlledBy(prefix, pidPart)) found_.store(true);
            }
        }
    }

    // Whether the descriptor opens its file: not an O_PATH one, by its
    // fdinfo's flags (in octal).
    bool opens(const Path& prefix, const char* name) {
        Path info = prefix;
        info.add("fdinfo/").add(name);
        char text[256];
        if (!readStart(info.text, text, sizeof text)) return true;
        const char* flags = std::strstr(text, "flags:");
        if (flags == nullptr) return true;
        flags += 6;
        while (*flags == ' ' || *flags == '\t') ++flags;
        unsigned long value = 0;
        std::from_chars(flags, flags + std::strlen(flags), value, 8);
        return (value & O_PATH) == 0;
    }

    // Whether the terminal is the controlling terminal of the table's
    // process: field 7 of /proc/PID/stat, after the name in parentheses.
    bool controlledBy(const Path& prefix, std::size_t pidPart) {
        Path stat = prefix;
        stat.length = pidPart;
        stat.add("stat");
        char text[1024];
        if (!readStart(stat.text, text, sizeof text)) return true;
        const char* at = std::strrchr(text, ')');
        if (at == nullptr) return true;
        ++at;
        for (int field = 0; field < 4; ++field) {
            while (*at == ' ') ++at;
            while (*at != ' ' && *at != '\0') ++at;
        }
        while (*at == ' ') ++at;
        long long number = 0;
        std::from_chars(at, at + std::strlen(at), number);
        const auto value = static_cast<unsigned long long>(number);
        return makedev((value >> 8) & 0xfff, (value & 0xff) | ((value >> 12) & 0xfff00)) == device_;
    }

    bool readStart(const char* path, char* text, std::size_t size) {
        const int fd = openat(proc_, path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const ssize_t length = read(fd, text, size - 1);
        ::close(fd);
        if (length < 0) return false;
        text[length] = '\0';
        return true;
    }

    const int proc_;
    const dev_t device_;
    const dev_t filesystem_;
    const bool ptySlave_;
    std::vector<unsigned> pids_;
    std::atomic<std::size_t> nextPid_{0};
    std::mutex slicesLock_;
    std::vector<Slice> slices_;
    std::vector<std::unique_ptr<SlicedProcess>> sliced_;
    std::atomic<bool> found_{false};
    std::atomic<std::size_t> processes_{0};
    std::atomic<std::size_t> descriptors_{0};
};

}  // namespace

bool scanForHolder(dev_t device, dev_t filesystem, ScanCounts* counts) {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return false;
    const bool found = Scan(proc, device, filesystem).run(counts);
    ::close(proc);
    return found;
}

}  // namespace kelvor::bench
