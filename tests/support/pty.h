// Pseudo-terminals, temporary folders and an unprivileged opener for the
// tests of the POSIX serial port and of the programs that use it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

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
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kelvor::testing
