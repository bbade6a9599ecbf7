// SPDX-License-Identifier: GPL-3.0-or-later
// The holder scan's floor: the steps of ScanFloorWork and nothing else, with
// as little bookkeeping between the system calls as they allow.
#include "bench/scan_floor.h"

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
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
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

// A process of more than SliceSize descriptors, whose slices any thread
// takes; the thread that finishes its last slice closes its folder.
struct SlicedProcess {
    int dir = -1;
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
        thread_local std::vector<unsigned> fds;
        std::size_t processes = 0, descriptors = 0;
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
            char folder[24];
            char* end = std::to_chars(folder, folder + 12, pids_[next]).ptr;
            std::memcpy(end, "/fd", 4);
            const int dir = openat(proc_, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0) continue;
            fds.clear();
            listNumbers(dir, fds);
            ++processes;
            descriptors += fds.size();
            if (fds.size() <= SliceSize) {
                look(dir, fds.data(), fds.size());
                ::close(dir);
                continue;
            }
            SlicedProcess* sliced = share(dir, fds);
            look({sliced, 0, SliceSize});
        }
        processes_ += processes;
        descriptors_ += descriptors;
    }

    SlicedProcess* share(int dir, std::vector<unsigned>& fds) {
        auto process = std::make_unique<SlicedProcess>();
        process->dir = dir;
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
        look(slice.process->dir, slice.process->fds.data() + slice.begin, slice.end - slice.begin);
        if (slice.process->slicesLeft.fetch_sub(1) == 1) ::close(slice.process->dir);
    }

    void look(int dir, const unsigned* fds, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            if (found_.load(std::memory_order_relaxed)) return;
            char name[12];
            *std::to_chars(name, name + sizeof name - 1, fds[k]).ptr = '\0';
            struct statx st{};
            if (statx(dir, name, AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0 || !S_ISCHR(st.stx_mode)) continue;
            if (makedev(st.stx_rdev_major, st.stx_rdev_minor) == device_ &&
                (!ptySlave_ || makedev(st.stx_dev_major, st.stx_dev_minor) == filesystem_))
                found_.store(true);
        }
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
