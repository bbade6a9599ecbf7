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
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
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

// A descriptor table being looked through, by one thread or, slice by
// slice, by several: each read of its folder is a slice of up to some 512
// descriptors. The thread that leaves it last closes it.
struct Table {
    int dir = -1;
    Path prefix;              // "PID/" or "PID/task/TID/"
    std::size_t pidPart = 0;  // the length of "PID/"
    std::mutex reading;
    std::atomic<bool> drained{false};
    std::atomic<bool> hidden{false};  // its descriptors may not be looked at
    int users = 1;                    // under the scan's tablesLock_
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
        if (counts != nullptr) *counts = {processes_.load(), descriptors_.load()};
        return found_.load();
    }

private:
    // A slice is read into this; a first look into a table that is most
    // likely hidden reads a few names only.
    static constexpr std::size_t SliceBytes = (SliceSize + 2) * 32;
    static constexpr std::size_t ProbeBytes = 256;

    struct Counts {
        std::size_t processes = 0, descriptors = 0;
    };

    void work() {
        thread_local const std::unique_ptr<char[]> slice(new char[SliceBytes]);
        Counts counts;
        while (!found_.load(std::memory_order_relaxed)) {
            if (Table* table = join()) {
                readSlices(*table, slice.get(), counts);
                leave(table);
                continue;
            }
            const std::size_t next = nextPid_.fetch_add(1, std::memory_order_relaxed);
            if (next >= pids_.size()) {
                if (Table* table = join()) {
                    readSlices(*table, slice.get(), counts);
                    leave(table);
                    continue;
                }
                break;
            }
            lookThroughProcess(pids_[next], slice.get(), counts);
        }
        processes_ += counts.processes;
        descriptors_ += counts.descriptors;
    }

    // The leader's table, and each thread's that is a table of its own.
    void lookThroughProcess(unsigned pid, char* slice, Counts& counts) {
        Path prefix;
        prefix.add(pid).add("/");
        const std::size_t pidPart = prefix.length;
        bool opened = false;
        const bool leaderSeen = lookThroughTable(prefix, pidPart, slice, false, counts, opened);
        if (opened) ++counts.processes;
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
        bool comparable = true;
        for (const unsigned thread : threads) {
            if (thread == pid || found_.load(std::memory_order_relaxed)) continue;
            if (comparable) {
                // Where kcmp cannot tell, every thread's table is looked at.
                const long same = syscall(SYS_kcmp, pid, thread, KCMP_FILES, 0, 0);
                if (same == 0) continue;
                bool seen = false;
                for (std::size_t k = 0; same > 0 && k < lookedCount && !seen; ++k)
                    seen = syscall(SYS_kcmp, looked[k], thread, KCMP_FILES, 0, 0) == 0;
                if (seen) continue;
                comparable = same > 0;
            }
            if (lookedCount < std::size(looked)) looked[lookedCount++] = thread;
            Path own = prefix;
            own.add("task/").add(thread).add("/");
            lookThroughTable(own, pidPart, slice, !leaderSeen, counts, opened);
        }
    }

    // Whether the table's descriptors could be looked at. `probe`: most
    // likely they cannot, so the first read is of a few names only.
    bool lookThroughTable(const Path& prefix, std::size_t pidPart, char* slice, bool probe, Counts& counts,
                          bool& opened) {
        Path folder = prefix;
        folder.add("fd");
        const int dir = openat(proc_, folder.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        opened = dir >= 0;
        if (dir < 0) return false;
        auto* table = new Table;
        table->dir = dir;
        table->prefix = prefix;
        table->pidPart = pidPart;
        // Once its first slice shows that more may follow, other threads may
        // take its slices too.
        const std::size_t first = readSlice(*table, slice, probe ? ProbeBytes : SliceBytes);
        if (first + 512 > SliceBytes && !table->drained.load()) {
            const std::lock_guard lock(tablesLock_);
            shared_.push_back(table);
        }
        look(*table, slice, first, counts);
        readSlices(*table, slice, counts);
        const bool seen = !table->hidden.load();
        leave(table);
        return seen;
    }

    // The next read of the table's folder into `slice`, its length in bytes.
    std::size_t readSlice(Table& table, char* slice, std::size_t size) {
        const std::lock_guard lock(table.reading);
        if (table.drained.load()) return 0;
        const ssize_t length = getdents64(table.dir, slice, size);
        if (length <= 0) {
            table.drained.store(true);
            return 0;
        }
        return static_cast<std::size_t>(length);
    }

    void readSlices(Table& table, char* slice, Counts& counts) {
        while (!found_.load(std::memory_order_relaxed)) {
            const std::size_t length = readSlice(table, slice, SliceBytes);
            if (length == 0) return;
            look(table, slice, length, counts);
        }
    }

    Table* join() {
        const std::lock_guard lock(tablesLock_);
        for (Table* table : shared_) {
            if (!table->drained.load(std::memory_order_relaxed)) {
                ++table->users;
                return table;
            }
        }
        return nullptr;
    }

    void leave(Table* table) {
        {
            const std::lock_guard lock(tablesLock_);
            if (--table->users > 0) return;
            std::erase(shared_, table);
        }
        ::close(table->dir);
        delete table;
    }

    void look(Table& table, const char* slice, std::size_t length, Counts& counts) {
        for (std::size_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(slice + at);
            at += entry->d_reclen;
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            ++counts.descriptors;
            if (found_.load(std::memory_order_relaxed) || table.hidden.load(std::memory_order_relaxed))
                continue;
            struct statx st{};
            if (statx(table.dir, entry->d_name, AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0) {
                // A table whose descriptors may not be looked at is left at its first.
                if (errno == EACCES || errno == EPERM) {
                    table.hidden.store(true);
                    table.drained.store(true);
                }
                continue;
            }
            if (!S_ISCHR(st.stx_mode)) continue;
            const dev_t device = makedev(st.stx_rdev_major, st.stx_rdev_minor);
            if (device == device_ &&
                (!ptySlave_ || makedev(st.stx_dev_major, st.stx_dev_minor) == filesystem_)) {
                if (opens(table.prefix, entry->d_name)) found_.store(true);
            } else if (device == makedev(5, 0)) {
                if (opens(table.prefix, entry->d_name) && controlledBy(table.prefix, table.pidPart))
                    found_.store(true);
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
    std::mutex tablesLock_;
    std::vector<Table*> shared_;  // tables whose slices any thread may take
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
