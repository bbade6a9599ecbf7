// SPDX-License-Identifier: GPL-3.0-or-later
// Times a program's start from outside, without a tracer: from the moment its
// process runs the program's file to the moment its start-up is over, when
// none of its threads (nor any of its display server's) runs, is runnable or
// has used processor time for a while. The program is then ended by its
// process id with SIGTERM.
//
//   kelvor_start_to_idle [--hold] [--server PID] PROGRAM QUIET_MS DEADLINE_S -- COMMAND [ARG...]
//
// COMMAND may be a wrapper that execs PROGRAM in the same process (as
// tests/support/own-ports does): the time starts when /proc shows PROGRAM as
// the process's file. The threads are sampled every millisecond (their state
// in /proc/PID/task/TID/stat, their processor time in .../schedstat); the end
// is the first sample after the last one in which any thread ran or could
// run, once QUIET_MS have passed without either. The threads of the display
// server given with --server count too, so that a program waiting for a
// server that waits for a processor is not taken for one that is done.
// Prints
//   start NS idle NS pid PID     (the monotonic clock's nanoseconds, and the
//                                 program's process id)
// and, with --hold, waits for its standard input to end before it ends the
// program, so that the screen can be looked at meanwhile; then
//   ended exit N | ended signal N
// Exit status 0 once measured and ended; 1 when the program ended early, did
// not start or settle within DEADLINE_S seconds (it is then killed by its id),
// or did not end within 10 s of SIGTERM; 2 for a wrong command line.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

std::int64_t now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepNs(std::int64_t ns) {
    const timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    nanosleep(&t, nullptr);
}

// A /proc file kept open and read again from its start.
class ProcFile {
public:
    explicit ProcFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ProcFile(const ProcFile&) = delete;
    ProcFile& operator=(const ProcFile&) = delete;
    ProcFile(ProcFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ~ProcFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The text, or empty once the thread is gone.
    std::string read() const {
        char text[1024];
        const ssize_t length = fd_ < 0 ? -1 : pread(fd_, text, sizeof text - 1, 0);
        return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
    }

private:
    int fd_;
};

struct Thread {
    ProcFile stat;
    ProcFile schedstat;
};

// One look at every thread of the process: whether one of them is running,
// runnable or in an uninterruptible wait, and their processor time in all.
class Threads {
public:
    explicit Threads(pid_t pid) : folder_("/proc/" + std::to_string(pid) + "/task/") {}

    bool sample(bool& running, std::uint64_t& runtime) {
        DIR* dir = opendir(folder_.c_str());
        if (dir == nullptr) return false;
        running = false;
        runtime = 0;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            auto found = threads_.find(entry->d_name);
            if (found == threads_.end()) {
                const std::string base = folder_ + entry->d_name;
                found = threads_
                            .emplace(entry->d_name,
                                     Thread{ProcFile(base + "/stat"), ProcFile(base + "/schedstat")})
                            .first;
            }
            const std::string stat = found->second.stat.read();
            const auto close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size()) {
                const char state = stat[close + 2];
                running = running || state == 'R' || state == 'D';
            }
            runtime += std::strtoull(found->second.schedstat.read().c_str(), nullptr, 10);
        }
        closedir(dir);
        return true;
    }

private:
    std::string folder_;
    std::map<std::string, Thread> threads_;
};

// Whether the process has ended; its status then.
bool ended(pid_t pid, int& status) { return waitpid(pid, &status, WNOHANG) == pid; }

void printEnd(int status) {
    if (WIFSIGNALED(status))
        std::printf("ended signal %d\n", WTERMSIG(status));
    else
        std::printf("ended exit %d\n", WEXITSTATUS(status));
    std::fflush(stdout);
}

int fail(pid_t pid, const char* why) {
    std::fprintf(stderr, "kelvor_start_to_idle: %s\n", why);
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool hold = false;
    pid_t server = 0;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--hold") == 0) {
            hold = true;
        } else if (std::strcmp(argv[first], "--server") == 0 && first + 1 < argc) {
            server = static_cast<pid_t>(std::atoi(argv[++first]));
        } else {
            break;
        }
    }
    if (argc < first + 5 || std::strcmp(argv[first + 3], "--") != 0) {
        std::fprintf(stderr,
                     "usage: %s [--hold] [--server PID] PROGRAM QUIET_MS DEADLINE_S -- COMMAND [ARG...]\n",
                     argv[0]);
        return 2;
    }
    char program[PATH_MAX];
    if (realpath(argv[first], program) == nullptr) {
        std::perror(argv[first]);
        return 2;
    }
    const std::int64_t quiet = std::atoll(argv[first + 1]) * 1000000;
    const std::int64_t deadline = now() + std::atoll(argv[first + 2]) * 1000000000;
    char** command = argv + first + 4;

    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("kelvor_start_to_idle: fork");
        return 1;
    }
    if (pid == 0) {
        // Should this timer end before the program, so does the program
        // (where no change of credentials on the way clears this).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }

    // The exec of the program, looked for every 50 µs.
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    std::int64_t start = 0;
    int status = 0;
    while (start == 0) {
        char target[PATH_MAX];
        const ssize_t length = readlink(exe.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == program) {
            start = now();
            break;
        }
        if (ended(pid, status)) {
            std::fprintf(stderr, "kelvor_start_to_idle: the command ended before it ran %s\n", program);
            return 1;
        }
        if (now() > deadline) return fail(pid, "the program did not start in time");
        sleepNs(50000);
    }

    // Its threads and the server's, every millisecond, until they have been
    // quiet long enough.
    Threads threads(pid);
    std::optional<Threads> serverThreads;
    if (server > 0) serverThreads.emplace(server);
    std::uint64_t lastRuntime = 0;
    std::int64_t lastActive = start, idle = 0;
    for (;;) {
        bool running = false, serverRunning = false;
        std::uint64_t runtime = 0, serverRuntime = 0;
        const std::int64_t sampled = now();
        const bool gone = ended(pid, status);
        if (gone || !threads.sample(running, runtime)) {
            std::fprintf(stderr, "kelvor_start_to_idle: %s ended before its start-up was over\n", program);
            if (gone || waitpid(pid, &status, 0) == pid) printEnd(status);
            return 1;
        }
        if (serverThreads && !serverThreads->sample(serverRunning, serverRuntime))
            return fail(pid, "the display server has gone");
        running = running || serverRunning;
        runtime += serverRuntime;
        if (running || runtime != lastRuntime) {
            lastActive = sampled;
            idle = 0;
            lastRuntime = runtime;
        } else if (idle == 0) {
            idle = sampled;
        }
        if (idle != 0 && sampled - lastActive >= quiet) break;
        if (sampled > deadline) return fail(pid, "the program did not settle in time");
        sleepNs(1000000);
    }
    std::printf("start %lld idle %lld pid %d\n", static_cast<long long>(start), static_cast<long long>(idle),
                static_cast<int>(pid));
    std::fflush(stdout);
    if (hold) {
        char ignored[256];
        while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
        }
    }

    kill(pid, SIGTERM);
    const std::int64_t endBy = now() + 10 * std::int64_t{1000000000};
    while (!ended(pid, status)) {
        if (now() > endBy) return fail(pid, "the program did not end within 10 s of SIGTERM");
        sleepNs(2000000);
    }
    printEnd(status);
    return 0;
}
