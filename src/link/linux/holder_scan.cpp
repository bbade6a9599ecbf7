// SPDX-License-Identifier: GPL-3.0-or-later
// The holder scan: every descriptor table of every visible process compared
// with one terminal, shared out among threads that live as long as the
// process and use only the memory they were given at their start.
#include "link/linux/holder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>

namespace kelvor::gnulinux {
namespace {

// /dev/tty: each descriptor of it is the controlling terminal that its opener
// had when it opened it.
dev_t controllingTerminalNode() { return makedev(5, 0); }

// The pseudo-terminal multiplexer: each descriptor of it is the master side
// of one pseudo-terminal, whose index the descriptor's fdinfo names.
dev_t multiplexerDevice() { return makedev(5, 2); }

// The pseudo-terminal slaves: major 136 (devpts numbers its terminals from
// minor 0 upwards), the minor being the terminal's index.
constexpr unsigned PtySlaveMajor = 136;

// A descriptor table is looked at in slices of this many descriptors, which
// any thread of the crew may take.
constexpr std::size_t SliceNames = 512;
// A directory entry of a descriptor number (at most 10 digits) takes at most
// 32 bytes, so a slice with "." and ".." fits in this.
constexpr std::size_t SliceBytes = (SliceNames + 2) * 32;
// /proc is listed in rounds of this many processes, which the threads then
// take one by one (each round ends when its last process is done, so a busy
// machine's scan takes one); its folder is read in batches of some 150
// entries. The tests build the scan once more with rounds of a few
// processes, so that every search they make takes many rounds.
#ifndef KELVOR_HOLDER_SCAN_PID_ROUND
#define KELVOR_HOLDER_SCAN_PID_ROUND 16384
#endif
constexpr std::size_t PidRound = KELVOR_HOLDER_SCAN_PID_ROUND;
constexpr std::size_t PidBatchBytes = 4096;
// A process's threads, some 80 a batch.
constexpr std::size_t ThreadBatchBytes = 2048;
// The first look into a table that is most likely hidden: a few names.
constexpr std::size_t ProbeBytes = 256;
// A line of fdinfo or stat, or a path that a descriptor was opened by.
constexpr std::size_t TextBytes = PATH_MAX + 64;

// One thread at most for each processor that the process may run on: a
// thread that has to wait for a processor adds nothing.
constexpr unsigned MaxWorkers = 16;

// What a thread of the crew works with, made and touched once when the crew
// is made: a scan allocates nothing.
struct Worker {
    unsigned index;  // 0 for the thread that scans, then the helpers'
    char slice[SliceBytes];
    char threads[ThreadBatchBytes];
    char text[TextBytes];
};

// A helper's stack, with the thread's own block (its thread-local storage)
// at its top. A scan's frames take under 8 KiB of it; the dynamic linker's
// first call of a function saves the processor's registers there (up to 11
// KiB with AMX), and a fatal signal's handler may run on it.
constexpr std::size_t HelperStackBytes = 32 * 1024;

bool isNumber(const char* text) {
    if (*text < '0' || *text > '9') return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

pid_t toPid(const char* text) {
    pid_t pid = 0;
    std::from_chars(text, text + std::strlen(text), pid);
    return pid;
}

// Each entry of a getdents64 batch in turn.
template <typename Visit>
void forEachEntry(const char* data, std::size_t length, Visit visit) {
    for (std::size_t at = 0; at < length;) {
        const auto* entry = reinterpret_cast<const dirent64*>(data + at);
        at += entry->d_reclen;
        visit(*entry);
    }
}

// A short path under /proc, built in place.
class ProcPath {
public:
    ProcPath& operator<<(std::string_view part) {
        const std::size_t room = sizeof text_ - 1 - length_;
        const std::size_t taken = std::min(part.size(), room);
        std::memcpy(text_ + length_, part.data(), taken);
        length_ += taken;
        text_[length_] = '\0';
        return *this;
    }
    const char* c_str() const { return text_; }
    std::size_t size() const { return length_; }
    void cut(std::size_t length) {
        length_ = std::min(length, length_);
        text_[length_] = '\0';
    }

private:
    char text_[96]{};
    std::size_t length_ = 0;
};

// The start of a file under /proc, read into `text` and ended with a zero;
// false when it cannot be read, with errno saying why.
bool readStart(int proc, const char* path, char* text, std::size_t size) {
    const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t length = 0;
    do {
        length = read(fd, text, size - 1);
    } while (length < 0 && errno == EINTR);
    const int why = errno;
    ::close(fd);
    errno = why;
    if (length < 0) return false;
    text[length] = '\0';
    return true;
}

// The number after `key` ("flags:", "tty-index:") in fdinfo's text.
bool fdinfoNumber(const char* text, const char* key, int base, unsigned long& number) {
    const std::size_t keyLength = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, key, keyLength) == 0) {
            const char* digits = line + keyLength;
            while (*digits == ' ' || *digits == '\t') ++digits;
            const auto [end, error] = std::from_chars(digits, digits + std::strlen(digits), number, base);
            return error == std::errc{} && end != digits;
        }
        const char* next = std::strchr(line, '\n');
        if (next == nullptr) break;
        line = next + 1;
    }
    return false;
}

// The job that the crew's threads share: `work` takes its share from a common
// pool and returns once the pool is empty.
class CrewJob {
public:
    virtual void work(Worker& worker) = 0;

protected:
    ~CrewJob() = default;
};

// The threads that share a scan with the thread that opens the port. They
// are started by the first scan and then wait for the next one for as long as
// the process lives: a thread started and ended at every opening cost more
// than the scan it helped with on a quiet machine (its stack mapped, and at
// its end unmapped with every core told so). They take no signal, hold
// nothing between scans, and are never joined; the process ends with them
// waiting. A child made by fork() has none of them and makes its own crew.
//
// Their memory is one mapping made with the crew: for each helper a guard
// page, its stack and its Worker, all touched before the helper starts, so
// that the process's memory is the same after its first scan as after its
// thousandth, whichever helpers took part in which scan. The calling
// thread's Worker is part of the crew too. Nothing of a scan is allocated
// from the heap: the allocator's arenas (one for each thread that allocates,
// each keeping what it once held) are not touched by the helpers at all.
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
            crew = new ScanCrew();
            owner = getpid();
        }
        return *crew;
    }

    // Held for a whole scan, which may run the crew several times.
    std::mutex& scanning() { return scanning_; }
    // A round of /proc's listing, and the batch that it is read in.
    pid_t* pids() { return pids_; }
    char* pidBatch() { return pidBatch_; }

    // Runs `job` on the calling thread and on every helper that wakes in
    // time, and returns when each of them has returned from it. A helper
    // that wakes once the calling thread has run out of work stays out of
    // that scan: the scan does not wait for a slow wake-up (on a busy or
    // virtual machine a sleeping thread can take a millisecond to run). Only
    // under scanning().
    void run(CrewJob& job) {
        {
            const std::lock_guard lock(lock_);
            job_ = &job;
            open_ = true;
            ++round_;
        }
        wake_.notify_all();
        job.work(caller_);
        std::unique_lock lock(lock_);
        open_ = false;
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
    }

    ScanCrew(const ScanCrew&) = delete;
    ScanCrew& operator=(const ScanCrew&) = delete;

private:
    static unsigned helpersWanted() {
        cpu_set_t allowed;
        unsigned processors = static_cast<unsigned>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            processors = static_cast<unsigned>(CPU_COUNT(&allowed));
        return std::clamp(processors, 1u, MaxWorkers) - 1;
    }

    static std::size_t pageRounded(std::size_t bytes) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        return (bytes + page - 1) / page * page;
    }

    ScanCrew() {
        const unsigned wanted = helpersWanted();
        if (wanted == 0) return;
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t stack = pageRounded(std::max<std::size_t>(
            HelperStackBytes, static_cast<std::size_t>(std::max(0L, sysconf(_SC_THREAD_STACK_MIN)))));
        const std::size_t each = page + stack + pageRounded(sizeof(Worker));
        void* memory =
            mmap(nullptr, each * wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;  // no helpers: the same scans, only slower
        // Small pages only, so that what is touched is what is held.
        madvise(memory, each * wanted, MADV_NOHUGEPAGE);
        auto* base = static_cast<char*>(memory);

        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        for (unsigned k = 0; k < wanted; ++k) {
            char* guard = base + k * each;
            char* stackBase = guard + page;
            auto* worker = reinterpret_cast<Worker*>(stackBase + stack);
            mprotect(guard, page, PROT_NONE);
            std::memset(stackBase, 0, stack + sizeof(Worker));
            worker->index = k + 1;
            starts_[k] = {this, worker};
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstack(&attributes, stackBase, stack);
            pthread_t thread;
            const int failed = pthread_create(&thread, &attributes, &ScanCrew::helperMain, &starts_[k]);
            pthread_attr_destroy(&attributes);
            if (failed != 0) break;  // fewer threads: the same scans, only slower
            pthread_detach(thread);
            ++helpers_;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    struct Start {
        ScanCrew* crew;
        Worker* worker;
    };

    static void* helperMain(void* start) {
        const auto* s = static_cast<const Start*>(start);
        s->crew->serve(*s->worker);
        return nullptr;
    }

    void serve(Worker& worker) {
        std::uint64_t seen = 0;
        std::unique_lock lock(lock_);
        for (;;) {
            wake_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            if (!open_) continue;  // woken too late for that scan
            ++busy_;
            CrewJob* job = job_;
            lock.unlock();
            job->work(worker);
            lock.lock();
            if (--busy_ == 0) done_.notify_one();
        }
    }

    Worker caller_{};
    pid_t pids_[PidRound]{};
    char pidBatch_[PidBatchBytes]{};
    Start starts_[MaxWorkers - 1]{};
    unsigned helpers_ = 0;

    std::mutex scanning_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    CrewJob* job_ = nullptr;
    std::uint64_t round_ = 0;
    bool open_ = false;     // a scan takes helpers
    std::size_t busy_ = 0;  // helpers in the scan
};

// One pass over the descriptor tables of every process that /proc lets this
// one see, looking for a holder of one device. Every descriptor is compared
// by the device number of its open file, by whatever path that was opened (a
// link, a node made elsewhere, a bind mount in a mount namespace of its own).
//
// statx on /proc/PID/fd/N follows the descriptor's link to the open file and
// reads that file's attributes: it opens nothing and changes nothing of the
// process. AT_STATX_DONT_SYNC answers from what the kernel holds, so that a
// file on a network file system that no longer answers cannot hold up the
// window.
//
// A process's descriptors are its leader's table, /proc/PID/fd. A thread may
// have a table of its own (after unshare(CLONE_FILES)), and a leader that has
// ended while its threads go on shows an empty one; so where /proc/PID/task
// counts more than one thread, each thread whose table kcmp(KCMP_FILES) does
// not find to be one already looked at is looked at as well, under
// /proc/PID/task/TID/fd. Where kcmp cannot tell, every thread's table is.
//
// The work is a lookup in the kernel per descriptor, a few microseconds
// each, which on a busy machine adds up to tens of milliseconds and more. It
// is shared out among the crew's threads (ScanCrew), and the pass returns
// when all of them are done: the opening stays one synchronous call. A table
// of many descriptors is read in slices that any thread takes. A holder
// found ends the pass.
class HolderScan final : public CrewJob {
public:
    // `device` is the terminal's number; `filesystem` the file system of its
    // node, which for a pseudo-terminal tells its devpts instance.
    HolderScan(int proc, dev_t device, dev_t filesystem, ScanCrew& crew)
        : proc_(proc),
          device_(device),
          filesystem_(filesystem),
          ptySlave_(major(device) == PtySlaveMajor),
          ptyIndex_(minor(device)),
          crew_(crew) {}

    HolderSearch run() {
        const std::lock_guard scan(crew_.scanning());
        // This process by the number /proc gives it. Where /proc belongs to
        // another pid namespace than this process, its numbers are not the
        // ones that kcmp takes.
        char self[16]{};
        const ssize_t length = readlinkat(proc_, "self", self, sizeof self - 1);
        if (length > 0) std::from_chars(self, self + length, self_);
        kcmpUsable_ = self_ == getpid();

        for (bool more = true; more && !stopped();) {
            more = listRound();
            nextPid_.store(0);
            if (listed_ > 0) crew_.run(*this);
        }
        if (found_.load()) return HolderSearch::Found;
        return cannotTell_.load() ? HolderSearch::CannotTell : HolderSearch::NoneSeen;
    }

private:
    // A descriptor table being looked at, by one thread or, in slices, by
    // several. Its first user takes it, its last one decides whether it holds
    // the device, closes it and gives it back. A thread uses one table at a
    // time, so there is always a free one; each thread looks for it from a
    // place of its own.
    struct Table {
        std::atomic<bool> taken{false};
        std::atomic<int> users{0};
        std::atomic<bool> shared{false};  // other threads may take its slices
        // Set by the first user before the table has users.
        int dir = -1;               // its descriptor folder
        ProcPath prefix;            // "PID/" or "PID/task/TID/"
        std::size_t pidLength = 0;  // of "PID/"
        std::mutex reading;         // one slice read at a time
        std::atomic<bool> drained{false};
        std::atomic<bool> holds{false};
        std::atomic<bool> multiplexer{false};  // holds a master side
        std::atomic<bool> hidden{false};       // its descriptors may not be looked at
    };
    static constexpr std::size_t TablesEach = 2;

    bool stopped() const {
        return found_.load(std::memory_order_relaxed) || cannotTell_.load(std::memory_order_relaxed);
    }

    // A failure to look at something of a process: one that has ended, or
    // that this process may not look into, is left out (the limits that the
    // header names); any other (no descriptor or memory left, an error of
    // /proc itself) leaves the scan unable to tell.
    void failed(int error) {
        if (error != ENOENT && error != ESRCH && error != EACCES && error != EPERM) cannotTell_.store(true);
    }

    // The next round of /proc's listing into the crew's list, without this
    // process; whether more may follow.
    bool listRound() {
        listed_ = 0;
        char* batch = crew_.pidBatch();
        while (listed_ < PidRound) {
            if (batchAt_ >= batchLength_) {
                const ssize_t length = getdents64(proc_, batch, PidBatchBytes);
                if (length <= 0) {
                    if (length < 0) cannotTell_.store(true);
                    return false;
                }
                batchLength_ = static_cast<std::size_t>(length);
                batchAt_ = 0;
            }
            const auto* entry = reinterpret_cast<const dirent64*>(batch + batchAt_);
            batchAt_ += entry->d_reclen;
            if (!isNumber(entry->d_name)) continue;
            const pid_t pid = toPid(entry->d_name);
            if (pid != self_) crew_.pids()[listed_++] = pid;
        }
        return true;
    }

    void work(Worker& worker) override {
        for (;;) {
            if (stopped()) return;
            if (Table* table = join()) {
                readTable(worker, *table, false);
                leave(worker, *table);
            } else if (const std::size_t next = nextPid_.fetch_add(1, std::memory_order_relaxed);
                       next < listed_) {
                lookThroughProcess(worker, crew_.pids()[next]);
            } else if (Table* late = join()) {  // shared since the look above
                readTable(worker, *late, false);
                leave(worker, *late);
            } else {
                return;
            }
        }
    }

    void lookThroughProcess(Worker& worker, pid_t pid) {
        char number[16];
        *std::to_chars(number, number + sizeof number - 1, pid).ptr = '\0';
        ProcPath path;
        path << number << "/";
        const std::size_t pidLength = path.size();
        const bool leaderSeen = lookThroughTable(worker, path, pidLength, false);
        if (stopped()) return;

        // /proc/PID/task's link count is 2 and one for each thread.
        path << "task";
        struct statx st{};
        if (statx(proc_, path.c_str(), AT_STATX_DONT_SYNC, STATX_NLINK, &st) != 0) return failed(errno);
        if (st.stx_nlink <= 3) return;
        const int tasks = openat(proc_, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tasks < 0) return failed(errno);
        path << "/";
        const std::size_t taskLength = path.size();
        // The threads whose tables were looked at, against which the others
        // are compared; beyond these, each is looked at without comparing.
        pid_t looked[8];
        std::size_t lookedCount = 0;
        bool comparable = kcmpUsable_;
        while (!stopped()) {
            const ssize_t length = getdents64(tasks, worker.threads, sizeof worker.threads);
            if (length <= 0) {
                if (length < 0) failed(errno);
                break;
            }
            forEachEntry(worker.threads, static_cast<std::size_t>(length), [&](const dirent64& entry) {
                if (stopped() || !isNumber(entry.d_name)) return;
                const pid_t thread = toPid(entry.d_name);
                if (thread == pid) return;
                if (comparable) {
                    // kcmp refuses where the process may not be looked into
                    // (or the kernel has none): then no thread is compared.
                    const long same = sameTable(pid, thread);
                    if (same == 0) return;
                    for (std::size_t k = 0; same > 0 && k < lookedCount; ++k) {
                        if (sameTable(looked[k], thread) == 0) return;
                    }
                    comparable = same > 0;
                }
                if (lookedCount < std::size(looked)) looked[lookedCount++] = thread;
                path.cut(taskLength);
                path << entry.d_name << "/";
                lookThroughTable(worker, path, pidLength, !leaderSeen);
            });
        }
        ::close(tasks);
    }

    // kcmp(KCMP_FILES): 0 when the two tasks share one descriptor table,
    // above 0 when they do not, below 0 when it cannot tell.
    static long sameTable(pid_t one, pid_t other) { return syscall(SYS_kcmp, one, other, KCMP_FILES, 0, 0); }

    // Looks through one table; false when its descriptors could not be
    // looked at. `probe`: most likely they cannot (its leader's could not),
    // so the first slice is a few descriptors only.
    bool lookThroughTable(Worker& worker, const ProcPath& prefix, std::size_t pidLength, bool probe) {
        ProcPath folder = prefix;
        folder << "fd";
        const int dir = openat(proc_, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            failed(errno);
            return false;
        }
        Table& table = take(worker);
        table.dir = dir;
        table.prefix = prefix;
        table.pidLength = pidLength;
        table.shared.store(false);
        table.drained.store(false);
        table.holds.store(false);
        table.multiplexer.store(false);
        table.hidden.store(false);
        table.users.store(1, std::memory_order_release);
        readTable(worker, table, true, probe);
        const bool seen = !table.hidden.load();
        leave(worker, table);
        return seen;
    }

    Table& take(const Worker& worker) {
        for (std::size_t k = 0;; ++k) {
            Table& table = tables_[(worker.index * TablesEach + k) % std::size(tables_)];
            bool free = false;
            if (table.taken.compare_exchange_strong(free, true, std::memory_order_acquire)) return table;
        }
    }

    // A table of many descriptors that another thread is reading, to take
    // slices of.
    Table* join() {
        if (sharedTables_.load(std::memory_order_acquire) == 0) return nullptr;
        for (Table& table : tables_) {
            if (!table.shared.load(std::memory_order_relaxed) ||
                table.drained.load(std::memory_order_relaxed))
                continue;
            // Only while it has users: its last user gives it back.
            for (int users = table.users.load(); users > 0;) {
                if (table.users.compare_exchange_weak(users, users + 1, std::memory_order_acq_rel))
                    return &table;
            }
        }
        return nullptr;
    }

    // Looks at the table's slices until none is left; its first user makes
    // it open to the others once there is more than one slice.
    void readTable(Worker& worker, Table& table, bool first, bool probe = false) {
        std::size_t size = probe ? ProbeBytes : sizeof worker.slice;
        while (!stopped()) {
            bool more = false;
            const std::size_t length = nextSlice(worker, table, size, more);
            if (length == 0) return;
            if (size == sizeof worker.slice) {
                if (first && more) {
                    table.shared.store(true);
                    sharedTables_.fetch_add(1, std::memory_order_release);
                }
                first = false;
            }
            size = sizeof worker.slice;
            forEachEntry(worker.slice, length, [&](const dirent64& entry) {
                if (!stopped() && !table.hidden.load(std::memory_order_relaxed) && isNumber(entry.d_name))
                    lookAt(worker, table, entry.d_name);
            });
        }
    }

    // The table's next slice of at most SliceNames descriptors (or of what
    // `size` bytes of the folder hold), in the worker's slice; its length in
    // bytes, 0 when none is left. `more` when more may follow: when the slice
    // was cut short of what the folder gave, the folder's position is set
    // back to the descriptor after the slice's last.
    std::size_t nextSlice(Worker& worker, Table& table, std::size_t size, bool& more) {
        const std::lock_guard lock(table.reading);
        if (table.drained.load()) return 0;
        const ssize_t length = getdents64(table.dir, worker.slice, size);
        if (length <= 0) {
            if (length < 0) failed(errno);
            table.drained.store(true);
            return 0;
        }
        std::size_t names = 0;
        for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
            const auto* entry = reinterpret_cast<const dirent64*>(worker.slice + at);
            at += entry->d_reclen;
            if (isNumber(entry->d_name) && ++names == SliceNames) {
                if (at < static_cast<std::size_t>(length)) {
                    if (lseek(table.dir, entry->d_off, SEEK_SET) < 0) {
                        failed(errno);
                        table.drained.store(true);
                    }
                    more = true;
                    return at;
                }
                break;
            }
        }
        // A full slice may be followed by more; a short one is the last.
        more = names == SliceNames || size < sizeof worker.slice;
        return static_cast<std::size_t>(length);
    }

    // Looks at one descriptor of the table.
    void lookAt(Worker& worker, Table& table, const char* name) {
        struct statx st{};
        if (statx(table.dir, name, AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0) {
            // A table whose descriptors may not be looked at (its process
            // made itself undumpable, say) is left at its first. A file whose
            // file system cannot give its attributes (a network share that has
            // gone) is no terminal, whose node answers from memory; only a
            // kernel out of memory leaves the scan unable to tell.
            if (errno == EACCES || errno == EPERM) {
                table.hidden.store(true);
                table.drained.store(true);
            }
            if (errno == ENOMEM) cannotTell_.store(true);
            return;
        }
        if (!S_ISCHR(st.stx_mode)) return;
        const dev_t device = makedev(st.stx_rdev_major, st.stx_rdev_minor);
        // Each devpts instance (a container's, a sandbox's) numbers its
        // terminals from 0, so one number can name several pseudo-terminals;
        // a pseudo-terminal opens only through a node of its own instance,
        // which tells them apart. Any other terminal is its number alone.
        if (device == device_ && (!ptySlave_ || makedev(st.stx_dev_major, st.stx_dev_minor) == filesystem_)) {
            if (opensTheFile(worker, table, name)) holds(table);
        } else if (device == controllingTerminalNode()) {
            // The process's controlling terminal by its number: which devpts
            // instance a pseudo-terminal of that number is in, /proc does not
            // say, so any of them counts.
            if (opensTheFile(worker, table, name) && controlledBy(worker, table)) holds(table);
        } else if (ptySlave_ && device == multiplexerDevice()) {
            table.multiplexer.store(true);
        }
    }

    void holds(Table& table) {
        table.holds.store(true);
        // Only a pseudo-terminal's holder may yet be excused.
        if (!ptySlave_) found_.store(true);
    }

    // Whether the descriptor is an opening of its file, not an O_PATH one,
    // which only names it: fdinfo's "flags:" tell (in octal). A descriptor
    // closed meanwhile opens nothing; one whose flags cannot be read counts.
    bool opensTheFile(Worker& worker, const Table& table, const char* name) {
        ProcPath path = table.prefix;
        path << "fdinfo/" << name;
        if (!readStart(proc_, path.c_str(), worker.text, sizeof worker.text)) return errno != ENOENT;
        unsigned long flags = 0;
        return !fdinfoNumber(worker.text, "flags:", 8, flags) || (flags & O_PATH) == 0;
    }

    // Whether the table's process has the device as its controlling
    // terminal: field 7 of /proc/PID/stat, after the command name in
    // parentheses (which may hold anything, parentheses and spaces too).
    bool controlledBy(Worker& worker, const Table& table) {
        ProcPath path = table.prefix;
        path.cut(table.pidLength);
        path << "stat";
        if (!readStart(proc_, path.c_str(), worker.text, sizeof worker.text)) return errno != ENOENT;
        const char* fields = std::strrchr(worker.text, ')');
        if (fields == nullptr) return true;
        // state, parent, process group, session, terminal
        const char* at = fields + 1;
        for (int field = 0; field < 4; ++field) {
            while (*at == ' ') ++at;
            while (*at != ' ' && *at != '\0') ++at;
        }
        while (*at == ' ') ++at;
        long long number = 0;
        const auto [end, error] = std::from_chars(at, at + std::strlen(at), number);
        if (error != std::errc{} || end == at) return true;
        const auto value = static_cast<unsigned long long>(number);
        return makedev((value >> 8) & 0xfff, (value & 0xff) | ((value >> 12) & 0xfff00)) == device_;
    }

    // The table's last user: a holder of the terminal that holds its master
    // side too made the pair itself (socat, a network bridge): it is the
    // terminal's other end, not a user of the port, and does not count.
    void leave(Worker& worker, Table& table) {
        if (table.users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (table.holds.load() && !found_.load()) {
            // A table read only in part may hold a master that was not seen.
            const bool maybeMaster = table.multiplexer.load() || !table.drained.load();
            if (!(ptySlave_ && maybeMaster && holdsThisMaster(worker, table))) found_.store(true);
        }
        if (table.shared.load()) sharedTables_.fetch_sub(1, std::memory_order_release);
        ::close(table.dir);
        table.dir = -1;
        table.taken.store(false, std::memory_order_release);
    }

    // Whether the table holds the master side of this very pseudo-terminal:
    // a multiplexer descriptor whose fdinfo names the terminal's index
    // ("tty-index:", on a kernel that writes no such line nobody is excused),
    // of the terminal's own devpts instance. Only the table's last user reads
    // it, from its start.
    bool holdsThisMaster(Worker& worker, Table& table) {
        if (lseek(table.dir, 0, SEEK_SET) != 0) return false;
        for (;;) {
            const ssize_t length = getdents64(table.dir, worker.slice, sizeof worker.slice);
            if (length <= 0) return false;
            bool master = false;
            forEachEntry(worker.slice, static_cast<std::size_t>(length), [&](const dirent64& entry) {
                if (!master && isNumber(entry.d_name)) master = isThisMaster(worker, table, entry.d_name);
            });
            if (master) return true;
        }
    }

    bool isThisMaster(Worker& worker, const Table& table, const char* name) {
        struct statx st{};
        if (statx(table.dir, name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO | STATX_MNT_ID, &st) != 0 ||
            !S_ISCHR(st.stx_mode) || makedev(st.stx_rdev_major, st.stx_rdev_minor) != multiplexerDevice())
            return false;
        ProcPath path = table.prefix;
        path << "fdinfo/" << name;
        unsigned long index = 0;
        if (!readStart(proc_, path.c_str(), worker.text, sizeof worker.text) ||
            !fdinfoNumber(worker.text, "tty-index:", 10, index) || index != ptyIndex_)
            return false;
        return inTheTerminalsInstance(worker, table, name, st);
    }

    // Whether a master, opened through the multiplexer node `node`, belongs
    // to the terminal's devpts instance. A master opened through the
    // instance's own node (pts/ptmx) does. One opened through a node
    // elsewhere (/dev/ptmx) belongs to the instance that was mounted on
    // "pts" beside that node when it was opened, as the kernel looks it up:
    // the node is found again by the path /proc gives for the descriptor,
    // as the same node in the same mount (so in this process's mount
    // namespace), and "pts" beside it must be the root of the terminal's
    // instance. Only root in this mount namespace can have changed what is
    // mounted there since. A master of another mount namespace (a container's,
    // a sandbox's), or one whose node cannot be found so, is not excused.
    bool inTheTerminalsInstance(Worker& worker, const Table& table, const char* name,
                                const struct statx& node) {
        if (makedev(node.stx_dev_major, node.stx_dev_minor) == filesystem_) return true;
        if ((node.stx_mask & STATX_MNT_ID) == 0) return false;
        char* path = worker.text;
        const ssize_t length = readlinkat(table.dir, name, path, sizeof worker.text - 8);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof worker.text - 8 || path[0] != '/')
            return false;
        path[length] = '\0';
        struct statx again{};
        if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                  STATX_TYPE | STATX_INO | STATX_MNT_ID, &again) != 0 ||
            (again.stx_mask & STATX_MNT_ID) == 0 || again.stx_mnt_id != node.stx_mnt_id ||
            again.stx_ino != node.stx_ino || again.stx_dev_major != node.stx_dev_major ||
            again.stx_dev_minor != node.stx_dev_minor || !S_ISCHR(again.stx_mode))
            return false;
        std::strcpy(std::strrchr(path, '/') + 1, "pts");
        struct statx pts{};
        return statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE, &pts) == 0 &&
               S_ISDIR(pts.stx_mode) && makedev(pts.stx_dev_major, pts.stx_dev_minor) == filesystem_ &&
               (pts.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
               (pts.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }

    const int proc_;
    const dev_t device_;
    const dev_t filesystem_;
    const bool ptySlave_;
    const unsigned ptyIndex_;
    ScanCrew& crew_;
    pid_t self_ = 0;
    bool kcmpUsable_ = false;

    // /proc's listing: where its last batch was left, and the round that the
    // crew's list holds.
    std::size_t batchAt_ = 0;
    std::size_t batchLength_ = 0;
    std::size_t listed_ = 0;
    std::atomic<std::size_t> nextPid_{0};

    Table tables_[MaxWorkers * TablesEach];
    std::atomic<int> sharedTables_{0};
    std::atomic<bool> found_{false};
    std::atomic<bool> cannotTell_{false};
};

}  // namespace

HolderSearch searchOtherHolders(dev_t device, dev_t filesystem) {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return HolderSearch::CannotTell;
    struct statfs fs{};
    HolderSearch result = HolderSearch::CannotTell;
    if (fstatfs(proc, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC)
        result = HolderScan(proc, device, filesystem, ScanCrew::forThisProcess()).run();
    ::close(proc);
    return result;
}

}  // namespace kelvor::gnulinux
