// SPDX-License-Identifier: GPL-3.0-or-later
// The search for other holders of a terminal, against holders that the test
// makes in processes of its own: how each kind of holder is seen or not,
// where in a table its descriptor stands, how the search is shared among its
// threads, what it does where /proc cannot be read, and its memory.
#include "link/linux/holder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/linux/linux_serial_port.h"
#include "support/pty.h"

namespace kelvor {

void PrintTo(OpenResult result, std::ostream* out) { *out << openResultName(result); }

namespace gnulinux {
void PrintTo(HolderSearch search, std::ostream* out) {
    switch (search) {
        case HolderSearch::NoneSeen:
            *out << "NoneSeen";
            return;
        case HolderSearch::Found:
            *out << "Found";
            return;
        case HolderSearch::CannotTell:
            *out << "CannotTell";
            return;
    }
    *out << "?";
}
}  // namespace gnulinux

namespace {

using gnulinux::HolderSearch;
using testing::PseudoTerminal;

constexpr std::chrono::seconds Deadline{10};

// The search for holders of the terminal at `path`, as the port makes it.
HolderSearch search(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    return gnulinux::searchOtherHolders(st.st_rdev, st.st_dev);
}

// A holder's two pipes and the descriptors handed to it, at numbers above
// any that a case arranges.
constexpr int KeptBase = 3000;
constexpr int ReadyFd = 3100;
constexpr int ReleaseFd = 3101;

// What a holder answers: holding as asked, could not, or cannot be set up
// here (no namespaces for this user), and nothing yet (the hold answers
// itself, from another thread).
constexpr char Holding = 'y';
constexpr char NotHolding = 'n';
constexpr char CannotSetUp = 's';
constexpr char AnswersItself = 0;

void answerTest(char byte) { [[maybe_unused]] const ssize_t written = write(ReadyFd, &byte, 1); }

// Until the test releases the holder or ends: the test's end closes the
// pipe, and the holder goes with it when the test is killed. The deadline is
// the last resort only: a test on a busy machine may take minutes, and a
// holder gone before the test's last search makes that search find nobody.
[[noreturn]] void holdUntilReleased() {
    testing::readWithin(ReleaseFd, 1, std::chrono::minutes(20));
    _exit(0);
}

// A process of the test's own that holds what `hold` opens, until released
// or long after the test. It starts with no descriptor but its two pipes and
// `kept` (the k-th at KeptBase + k), and a descriptor limit as high as it may
// be; `hold` answers one of the answers above.
class HolderProcess {
public:
    explicit HolderProcess(const std::function<char()>& hold, const std::vector<int>& kept = {}) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            rlimit room{};
            getrlimit(RLIMIT_NOFILE, &room);
            room.rlim_cur = room.rlim_max;
            setrlimit(RLIMIT_NOFILE, &room);
            if (dup2(ready[1], ReadyFd) != ReadyFd || dup2(release[0], ReleaseFd) != ReleaseFd) _exit(1);
            for (std::size_t k = 0; k < kept.size(); ++k) {
                if (dup2(kept[k], KeptBase + static_cast<int>(k)) < 0) _exit(1);
            }
            close_range(0, KeptBase - 1, 0);
            close_range(KeptBase + static_cast<unsigned>(kept.size()), ReadyFd - 1, 0);
            close_range(ReleaseFd + 1, ~0U, 0);
            const char answered = hold();
            if (answered != AnswersItself) answerTest(answered);
            holdUntilReleased();
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        const std::string answered = testing::readWithin(ready[0], 1, Deadline);
        close(ready[0]);
        answer_ = answered.empty() ? '?' : answered[0];
    }
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;
    ~HolderProcess() { release(); }
    char answer() const { return answer_; }
    pid_t pid() const { return pid_; }
    void release() {
        if (pid_ <= 0) return;
        close(release_);
        testing::waitForChild(pid_, Deadline);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    char answer_ = '?';
};

// `count` descriptors of /dev/null in the holder, from its lowest free number.
bool openNulls(int count) {
    for (int k = 0; k < count; ++k) {
        if (::open("/dev/null", O_RDONLY) < 0) return false;
    }
    return true;
}

// The processes that a busy machine has: `count` holders of `descriptors`
// descriptors of /dev/null each.
std::vector<std::unique_ptr<HolderProcess>> crowd(int count, int descriptors) {
    std::vector<std::unique_ptr<HolderProcess>> processes;
    for (int k = 0; k < count; ++k) {
        processes.push_back(std::make_unique<HolderProcess>(
            [descriptors] { return openNulls(descriptors) ? Holding : NotHolding; }));
        if (processes.back()->answer() != Holding)
            throw std::runtime_error("a process of the crowd did not start");
    }
    return processes;
}

// The state letter of a process (R, S, Z...) from /proc/PID/stat.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

std::size_t entries(const std::string& folder) {
    std::size_t count = 0;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// A mount namespace of the holder's own, in a user namespace of its own
// where the test does not run as root.
bool ownMountNamespace() {
    if (geteuid() != 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER) != 0) return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Opens masters through `multiplexer` until one is of the pseudo-terminal
// `index` (each new devpts instance numbers its own from 0).
bool masterOfIndex(const std::string& multiplexer, unsigned index) {
    for (int number = -1; number < static_cast<int>(index);) {
        const int master = ::open(multiplexer.c_str(), O_RDWR | O_NOCTTY);
        if (master < 0 || ioctl(master, TIOCGPTN, &number) != 0) return false;
    }
    return true;
}

class HolderScanTest : public ::testing::Test {
protected:
    unsigned index() const {
        struct stat st{};
        ::stat(pty.slavePath().c_str(), &st);
        return minor(st.st_rdev);
    }
    PseudoTerminal pty;  // the test's own descriptors of it are not another holder's
};

// Holders that /proc shows in several ways, and descriptors that hold nothing.
TEST_F(HolderScanTest, SeesEveryKindOfHolderAndOnlyHolders) {
    const std::string path = pty.slavePath();
    PseudoTerminal other;
    const std::string otherPath = other.slavePath();
    struct Case {
        const char* what;
        std::function<char()> hold;
        HolderSearch expected;
        bool leaderEnded = false;  // its leader's own folder shows no descriptor
    };
    const Case cases[] = {
        {"an ordinary descriptor",
         [&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY) >= 0 ? Holding : NotHolding; },
         HolderSearch::Found},
        {"a thread with a descriptor table of its own, the third of its process",
         [&] {
             std::thread([] { pause(); }).detach();  // shares the process's table
             std::atomic<int> opened{0};
             std::thread([&opened, &path] {
                 const bool own = unshare(CLONE_FILES) == 0;
                 opened = own && ::open(path.c_str(), O_RDWR | O_NOCTTY) >= 0 ? 1 : -1;
                 for (;;) pause();
             }).detach();
             const auto deadline = std::chrono::steady_clock::now() + Deadline;
             while (opened == 0 && std::chrono::steady_clock::now() < deadline) usleep(1000);
             return opened == 1 ? Holding : NotHolding;
         },
         HolderSearch::Found},
        {"a thread whose process's leader has ended",
         [&] {
             if (::open(path.c_str(), O_RDWR | O_NOCTTY) < 0) return NotHolding;
             const pid_t process = getpid();
             std::thread([process] {
                 const auto deadline = std::chrono::steady_clock::now() + Deadline;
                 while (processState(process) != 'Z' && std::chrono::steady_clock::now() < deadline)
                     usleep(1000);
                 answerTest(processState(process) == 'Z' ? Holding : NotHolding);
                 holdUntilReleased();
             }).detach();
             // The leader's end alone, without unwinding its stack (through
             // the test's frames).
             syscall(SYS_exit, 0);
             return NotHolding;
         },
         HolderSearch::Found, true},
        {"/dev/tty, the terminal being its controlling terminal",
         [&] {
             if (setsid() < 0) return NotHolding;
             const int fd =
                 ::open(path.c_str(), O_RDWR);  // without O_NOCTTY: it becomes the controlling terminal
             if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) return NotHolding;
             const int tty = ::open("/dev/tty", O_RDWR);
             close(fd);
             return tty >= 0 ? Holding : NotHolding;
         },
         HolderSearch::Found},
        {"/dev/tty, another terminal being its controlling terminal",
         [&] {
             if (setsid() < 0) return NotHolding;
             const int fd = ::open(otherPath.c_str(), O_RDWR);
             if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) return NotHolding;
             return ::open("/dev/tty", O_RDWR) >= 0 ? Holding : NotHolding;
         },
         HolderSearch::NoneSeen},
        {"an O_PATH descriptor, which opens nothing",
         [&] { return ::open(path.c_str(), O_PATH) >= 0 ? Holding : NotHolding; }, HolderSearch::NoneSeen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HolderProcess holder(c.hold);
        ASSERT_EQ(holder.answer(), Holding);
        EXPECT_EQ(search(path), c.expected);
        if (c.leaderEnded) {
            EXPECT_EQ(entries("/proc/" + std::to_string(holder.pid()) + "/fd"), 0u)
                << "the leader's own folder";
        }
    }
    EXPECT_EQ(search(path), HolderSearch::NoneSeen) << "once every holder let go";
}

// A process that holds the terminal and the master side of this very
// pseudo-terminal made the pair (socat, a network bridge) and is its other
// end, not a holder. A master of another terminal, of the same index in
// another devpts instance among them, does not make a holder a bridge.
TEST_F(HolderScanTest, ExcusesABridgeOnlyForTheMasterOfThisVeryTerminal) {
    const std::string path = pty.slavePath();
    const unsigned ours = index();
    const auto slave = [&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY) >= 0; };
    struct Case {
        const char* what;
        std::function<char()> hold;
        HolderSearch expected;
    };
    const Case cases[] = {
        {"the master of this terminal", [&] { return slave() ? Holding : NotHolding; },
         HolderSearch::NoneSeen},
        {"a master of another terminal",
         [&] { return slave() && posix_openpt(O_RDWR | O_NOCTTY) >= 0 ? Holding : NotHolding; },
         HolderSearch::Found},
        {"a master of the same index in another devpts instance, through its own node",
         [&] {
             if (!slave()) return NotHolding;
             char folder[] = "/tmp/kelvor-devpts-XXXXXX";
             if (!ownMountNamespace() || mkdtemp(folder) == nullptr ||
                 mount("devpts", folder, "devpts", 0, "newinstance,ptmxmode=0666") != 0)
                 return CannotSetUp;
             return masterOfIndex(std::string(folder) + "/ptmx", ours) ? Holding : NotHolding;
         },
         HolderSearch::Found},
        {"a master of the same index in another devpts instance, through /dev/ptmx",
         [&] {
             if (!slave()) return NotHolding;
             if (!ownMountNamespace() ||
                 mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0)
                 return CannotSetUp;
             return masterOfIndex("/dev/ptmx", ours) ? Holding : NotHolding;
         },
         HolderSearch::Found},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case's holder has this terminal's master as the test's
        // PseudoTerminal opened it (through /dev/ptmx); the others none.
        HolderProcess holder(
            c.hold, c.expected == HolderSearch::NoneSeen ? std::vector{pty.master()} : std::vector<int>{});
        if (holder.answer() == CannotSetUp) {
            std::printf(
                "SKIPPED here: %s (no mount namespace with a devpts instance of its own for uid %d)\n",
                c.what, static_cast<int>(geteuid()));
            continue;
        }
        ASSERT_EQ(holder.answer(), Holding);
        EXPECT_EQ(search(path), c.expected);
    }
}

// Wherever the terminal stands in a holder's table, it is found: as its only
// descriptor, on standard input, and on either side of each edge of the
// slices (512 descriptors) that the table is read in.
TEST_F(HolderScanTest, LooksAtEveryDescriptorOfEverySlice) {
    const std::string path = pty.slavePath();
    const struct {
        int position;
        int descriptors;
    } cases[] = {{0, 1},      {0, 1100},   {1, 1100},    {510, 1100},  {511, 1100},
                 {512, 1100}, {513, 1100}, {1023, 1100}, {1024, 1100}, {1099, 1100}};
    for (const auto& c : cases) {
        SCOPED_TRACE("the terminal at " + std::to_string(c.position) + " of " +
                     std::to_string(c.descriptors));
        HolderProcess holder([&] {
            if (!openNulls(c.position)) return NotHolding;
            if (::open(path.c_str(), O_RDWR | O_NOCTTY) != c.position) return NotHolding;
            return openNulls(c.descriptors - c.position - 1) ? Holding : NotHolding;
        });
        ASSERT_EQ(holder.answer(), Holding);
        EXPECT_EQ(search(path), HolderSearch::Found);
    }
}

// The descriptors of this process, by their number.
std::size_t ownDescriptors() { return entries("/proc/self/fd"); }

// A search that ends at a holder while other threads are in the middle of
// other tables leaves none of their folders open.
TEST_F(HolderScanTest, EndsAtAHolderWithoutLeavingAFolderOpen) {
    auto before = crowd(60, 20);
    HolderProcess holder(
        [&] { return ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY) >= 0 ? Holding : NotHolding; });
    ASSERT_EQ(holder.answer(), Holding);
    auto after = crowd(60, 600);  // tables of more than one slice
    const std::size_t descriptors = ownDescriptors();
    for (int k = 0; k < 50; ++k) {
        ASSERT_EQ(search(pty.slavePath()), HolderSearch::Found) << "search " << k;
        ASSERT_EQ(ownDescriptors(), descriptors) << "after search " << k;
    }
}

// What a child of the test reports through its exit code: 0 to 99, or 100 +
// a step that failed.
int inChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    const int status = testing::waitForChild(child, 3 * Deadline);
    if (status == testing::ChildTimedOut || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The first `count` processors that the process may run on.
bool runOnProcessors(int count) {
    cpu_set_t allowed, chosen;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < count) return false;
    CPU_ZERO(&chosen);
    for (std::size_t cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < static_cast<std::size_t>(count);
         ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    return sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

int allowedProcessors() {
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
}

// One thread for each processor that the process may run on, up to 16: the
// thread that searches and the helpers it starts at its first search.
TEST_F(HolderScanTest, TakesOneThreadForEachProcessorItMayRunOn) {
    for (const int processors : {1, 2, 3, allowedProcessors()}) {
        if (processors > allowedProcessors()) continue;
        SCOPED_TRACE(std::to_string(processors) + " processors");
        const int threads = inChild([&] {
            if (!runOnProcessors(processors)) return 100;
            if (search(pty.slavePath()) != HolderSearch::NoneSeen) return 101;
            return static_cast<int>(entries("/proc/self/task"));
        });
        EXPECT_EQ(threads, std::min(processors, 16));
    }
}

// On one processor there is no helper: the thread that searches looks at
// everything itself.
TEST_F(HolderScanTest, OnOneProcessorTheSearchingThreadLooksAtEverything) {
    auto before = crowd(50, 20);
    HolderProcess holder(
        [&] { return ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY) >= 0 ? Holding : NotHolding; });
    ASSERT_EQ(holder.answer(), Holding);
    auto after = crowd(50, 20);
    const int code = inChild([&] {
        if (!runOnProcessors(1)) return 100;
        const HolderSearch found = search(pty.slavePath());
        if (entries("/proc/self/task") != 1) return 101;
        return found == HolderSearch::Found ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << (code == 1 ? "the holder was not found" : "step " + std::to_string(code));
}

// Where /proc cannot be looked through, nobody can be ruled out, and the
// port does not open.
TEST_F(HolderScanTest, CannotTellWhereProcCannotBeRead) {
    const std::string path = pty.slavePath();
    struct Case {
        const char* what;
        std::function<bool()> prepare;  // true when ready
        bool namespaces = false;
    };
    const Case cases[] = {
        {"an empty file system over /proc",
         [] { return ownMountNamespace() && mount("tmpfs", "/proc", "tmpfs", 0, "mode=0755") == 0; }, true},
        {"no descriptor left for a process's folder",
         [] {
             // The lowest free number, which /proc's own descriptor takes.
             const int free = ::open("/dev/null", O_RDONLY);
             if (free < 0 || close(free) != 0) return false;
             const rlimit room{static_cast<rlim_t>(free) + 1, static_cast<rlim_t>(free) + 1};
             return setrlimit(RLIMIT_NOFILE, &room) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int code = inChild([&] {
            if (!c.prepare()) return 100;
            const HolderSearch found = search(path);
            if (found == HolderSearch::NoneSeen) return 1;
            if (found == HolderSearch::Found) return 2;
            if (c.namespaces) {
                gnulinux::LinuxSerialPort port;
                if (port.open(path, ControllerPortParameters) != OpenResult::HoldersUnknown) return 3;
            }
            return 0;
        });
        if (code == 100 && c.namespaces) {
            std::printf("SKIPPED here: %s (no mount namespace of its own for uid %d)\n", c.what,
                        static_cast<int>(geteuid()));
            continue;
        }
        EXPECT_EQ(code, 0) << (code == 1   ? "nobody seen"
                               : code == 2 ? "a holder found"
                               : code == 3 ? "the port did not say HoldersUnknown"
                                           : "step " + std::to_string(code));
    }
}

// Resident anonymous memory of this process, in KiB.
long residentAnonymousKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("RssAnon:")) return std::stol(line.substr(8));
    }
    return -1;
}

// The allocator's arenas: one, the main thread's, until another thread
// allocates.
int allocatorArenas() {
    char* text = nullptr;
    std::size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    malloc_info(0, out);
    fclose(out);
    int arenas = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++arenas;
    free(text);
    return arenas;
}

// Everything the search needs exists once the first one returns: after it,
// however many processes and descriptors the machine gets, the process's
// memory stays as it was, and no helper allocates (which would give it an
// arena of the allocator's, kept with what it once held).
TEST_F(HolderScanTest, MemoryAfterTheFirstSearchStaysAsItIsWhateverTheMachineHolds) {
    ASSERT_EQ(search(pty.slavePath()), HolderSearch::NoneSeen);
    const long resident = residentAnonymousKiB();
    const int arenas = allocatorArenas();
    {
        auto many = crowd(300, 20);
        HolderProcess large([] { return openNulls(10000) ? Holding : NotHolding; });
        ASSERT_EQ(large.answer(), Holding);
        for (int k = 0; k < 40; ++k) ASSERT_EQ(search(pty.slavePath()), HolderSearch::NoneSeen);
    }
    const long growth = residentAnonymousKiB() - resident;
    std::printf("resident anonymous memory: %ld KiB after the first search, %+ld KiB after 40 more\n",
                resident, growth);
    EXPECT_LT(growth, 64) << "KiB grown after the first search";
    EXPECT_EQ(allocatorArenas(), arenas) << "arenas of the allocator";
}

}  // namespace
}  // namespace kelvor
