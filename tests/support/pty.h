// SPDX-License-Identifier: GPL-3.0-or-later
// Pseudo-terminals, temporary folders, waits for child processes with a
// deadline and an unprivileged opener for the tests of the POSIX serial port
// and of the programs that use it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/held_port_sight.h"

namespace kelvor::testing {

// The uid and gid of "nobody" on Debian.
inline constexpr uid_t NobodyUid = 65534;
inline constexpr gid_t NobodyGid = 65534;

// A pseudo-terminal pair, both ends held by the test. The slave end is made
// usable by an unprivileged user too, for the exclusivity tests.
class PseudoTerminal {
public:
    PseudoTerminal() {
        char name[256]{};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        slavePath_ = name;
        fchmod(slave_, 0666);
        // Not handed on to the programs that the tests start: a program
        // holding the terminal would be another process that has it open.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal() {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    // Hangs the terminal up from the far end, as an unplugged device does.
    // The test's own slave descriptor stays open, which keeps the terminal's
    // number from being handed to another program's new pseudo-terminal:
    // its path is gone at once, so later openings by that path fail.
    void closeMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }
    // Lets go of the test's own slave descriptor, so that the terminal is
    // open in no process until one opens it by its path; the master end
    // keeps it, its number and its line settings, which tcgetattr on the
    // master end reads.
    void releaseSlave() {
        if (slave_ >= 0) close(slave_);
        slave_ = -1;
    }
    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& slavePath() const { return slavePath_; }
    std::string readSlave() const { return readWaiting(slave_); }
    std::string readMaster() const { return readWaiting(master_); }

private:
    // What is waiting to be read, without blocking.
    static std::string readWaiting(int fd) {
        std::string text;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
            char buffer[256];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// A fresh folder, removed with its contents afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvor-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        chmod(path_.c_str(), 0755);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// What a wait for a child returns when the child outlived its deadline.
inline constexpr int ChildTimedOut = -1;

// Waits at most `within` for the child `pid` to end (or, with WUNTRACED in
// `options`, to stop) and returns its wait status. A child still running at
// the deadline is killed and reaped, and the result is ChildTimedOut. The
// wait sleeps on the child's pidfd; a stop wakes no pidfd, so while stops are
// asked for it looks again every 10 ms.
inline int waitForChild(pid_t pid, std::chrono::milliseconds within = std::chrono::seconds(30),
                        int options = 0) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + within;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(pid, &status, WNOHANG | options);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) {
            status = ChildTimedOut;  // not a child of this process, or reaped already
            break;
        }
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            status = ChildTimedOut;
            break;
        }
        const bool tick = (options & WUNTRACED) != 0 || pidfd < 0;
        pollfd p{pidfd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(tick ? std::min(left, milliseconds(10)).count() : left.count()));
    }
    if (pidfd >= 0) close(pidfd);
    return status;
}

// Up to `count` bytes from `fd`, waiting at most `within` for them in all:
// fewer when the deadline passes or the other end has closed.
inline std::string readWithin(int fd, std::size_t count, std::chrono::milliseconds within) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + within;
    std::string text;
    while (text.size() < count) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left <= milliseconds(0) || poll(&p, 1, static_cast<int>(left.count())) != 1) break;
        char buffer[256];
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - text.size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// A child process's exit in words, for a test's failure message.
inline std::string describeStatus(int status) {
    if (status == ChildTimedOut) return "still running at its deadline (killed)";
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFSTOPPED(status)) return "stopped by signal " + std::to_string(WSTOPSIG(status));
    return "status " + std::to_string(status);
}

// Opens `path` for reading and writing in a child process that runs as
// "nobody" when the test runs as root (and as the test's own user
// otherwise), as any program that honours a terminal's exclusive mode
// would. 0 when the open succeeded, else its errno.
inline int openAsUnprivileged(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(NobodyGid) != 0 || setuid(NobodyUid) != 0))
            _exit(250);
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd >= 0 ? 0 : errno);
    }
    const int status = waitForChild(child);
    return status != ChildTimedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kelvor::testing
