// The programs as separate processes: kelvor-panel without a display, and
// copies of the panel contending for one serial port, as root and as an
// unprivileged user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/port_selector.h"
#include "support/expected.h"
#include "support/pty.h"

namespace kelvor {
namespace {

using testing::NobodyGid;
using testing::NobodyUid;
using testing::openAsUnprivileged;
using testing::PseudoTerminal;
using testing::TempDir;

// A child process with its standard input, output and error on pipes.
class Child {
public:
    struct Options {
        std::vector<std::string> environment;  // NAME=value to set, or NAME to remove
        bool asNobody = false;
    };
    Child(const std::vector<std::string>& command, const Options& options) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (const std::string& entry : options.environment) {
                const auto equals = entry.find('=');
                if (equals == std::string::npos) {
                    unsetenv(entry.c_str());
                } else {
                    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
                }
            }
            if (options.asNobody) {
                setenv("HOME", "/tmp", 1);
                if (setgroups(0, nullptr) != 0 || setgid(NobodyGid) != 0 || setuid(NobodyUid) != 0)
                    _exit(126);
            }
            std::vector<char*> argv;
            for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        input_ = in[1];
        output_ = fdopen(out[0], "r");
        error_ = err[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        closeInput();
        if (pid_ > 0) wait();
        if (output_ != nullptr) fclose(output_);
        close(error_);
    }
    // One line of standard output, without its newline; empty at the end.
    std::string readLine() {
        char buffer[4096];
        if (fgets(buffer, sizeof buffer, output_) == nullptr) return {};
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    std::string readError() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(error_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    void closeInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    // The wait status of the process once it has ended within `seconds`;
    // otherwise it is killed and -1 returned.
    int waitWithin(int seconds) {
        for (int k = 0; k < seconds * 100; ++k) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            usleep(10000);
        }
        kill(pid_, SIGKILL);
        wait();
        return -1;
    }
    pid_t pid() const { return pid_; }
    // The wait status of the ended process.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
    int error_ = -1;
};

TEST(ProgramWithoutDisplay, PrintsOneLineAndExitsWithCodeOne) {
    const std::vector<std::vector<std::string>> environments{
        {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},                          // no display at all
        {"DISPLAY=:64999", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},                   // a display nobody serves
        {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=kelvor-no-such-platform"},  // no such platform plugin
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment[0] + " " + environment[2]);
        Child program({KELVOR_PANEL_PROGRAM}, {environment, false});
        program.closeInput();
        const std::string output = program.readLine();
        const std::string error = program.readError();
        const int status = program.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "; stderr: " << error;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(output, "");
        EXPECT_TRUE(error.starts_with("kelvor-panel: cannot open the display: ")) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    }
}

// A copy of a program in a folder of its own under /tmp, for running it as
// "nobody": a build tree inside a home folder of mode 0700, or in a folder
// made by mktemp -d, cannot be entered by another user.
class ProgramCopyForNobody {
public:
    explicit ProgramCopyForNobody(const std::string& program) {
        std::string folder = "/tmp/kelvor-nobody-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) {
            problem_ = "cannot make a folder under /tmp";
            return;
        }
        folder_ = folder;
        path_ = folder_ / std::filesystem::path(program).filename();
        std::error_code error;
        std::filesystem::copy_file(program, path_, error);
        if (error) {
            problem_ = "cannot copy " + program + ": " + error.message();
            return;
        }
        chmod(folder_.c_str(), 0755);
        chmod(path_.c_str(), 0755);
        if (!nobodyCanRun()) problem_ = "user nobody cannot run " + path_.string();
    }
    ProgramCopyForNobody(const ProgramCopyForNobody&) = delete;
    ProgramCopyForNobody& operator=(const ProgramCopyForNobody&) = delete;
    ~ProgramCopyForNobody() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    std::string path() const { return path_.string(); }
    // Why the copy cannot serve; empty when it can.
    const std::string& problem() const { return problem_; }

private:
    bool nobodyCanRun() const {
        const pid_t child = fork();
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(NobodyGid) != 0 || setuid(NobodyUid) != 0) _exit(2);
            _exit(access(path_.c_str(), X_OK) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::string problem_;
};

// Starts a copy of the panel that types `name` into its port list; returns
// its status line.
std::string startCopy(Child& copy) {
    const std::string line = copy.readLine();
    return line.starts_with("status: ") ? line.substr(8) : "unexpected output: " + line;
}

TEST(ProgramCopies, SecondCopyCannotOpenTheHeldPortUntilTheFirstCloses) {
    PseudoTerminal pty;
    pty.releaseSlave();  // the copies alone hold the terminal
    const std::string name = pty.slavePath();
    const Child::Options asRoot{{}, false};
    const Child::Options asNobody{{}, geteuid() == 0};
    // As root the unprivileged copies run as "nobody", from a place it can reach.
    std::string unprivilegedProbe = KELVOR_PANEL_PROBE;
    std::optional<ProgramCopyForNobody> copyForNobody;
    if (asNobody.asNobody) {
        copyForNobody.emplace(KELVOR_PANEL_PROBE);
        if (!copyForNobody->problem().empty())
            GTEST_SKIP() << "no copy of the probe that user nobody can run: " << copyForNobody->problem();
        unprivilegedProbe = copyForNobody->path();
    }

    Child first({KELVOR_PANEL_PROBE, name}, asRoot);
    ASSERT_EQ(startCopy(first), testing::expectedPortOpenedText(name));

    for (const Child::Options& options : {asRoot, asNobody}) {
        SCOPED_TRACE(options.asNobody ? "second copy as nobody" : "second copy as this user");
        Child second({options.asNobody ? unprivilegedProbe : KELVOR_PANEL_PROBE, name}, options);
        EXPECT_EQ(startCopy(second), testing::expectedPortFailedText(name));
        second.closeInput();
        EXPECT_EQ(second.readLine(), "closed");
    }

    first.closeInput();
    EXPECT_EQ(first.readLine(), "closed");
    const int status = first.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Freed on close, for an unprivileged user too.
    Child after({unprivilegedProbe, name}, asNobody);
    EXPECT_EQ(startCopy(after), testing::expectedPortOpenedText(name));
}

// An X server of the test's own (Xvfb picks a free display number), which
// the test can stop under a program, by its process id.
class XServer {
public:
    XServer() {
        int number[2];
        if (pipe(number) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(number[1], 3);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                   nullptr);
            _exit(127);
        }
        close(number[1]);
        char text[16]{};
        const ssize_t n = read(number[0], text, sizeof text - 1);
        close(number[0]);
        if (n <= 0) throw std::runtime_error("Xvfb did not start");
        display_ = ":" + std::string(text, static_cast<std::size_t>(n - (text[n - 1] == '\n' ? 1 : 0)));
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { stop(); }
    const std::string& display() const { return display_; }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The lines of standard error that are the program's own, not the toolkit's
// notes on the environment of the test.
std::string withoutToolkitNotes(const std::string& error) {
    std::string kept;
    std::size_t start = 0;
    while (start < error.size()) {
        const std::size_t end = error.find('\n', start);
        const std::string line = error.substr(start, end == std::string::npos ? end : end - start + 1);
        if (!line.starts_with("QStandardPaths:")) kept += line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return kept;
}

TEST(ProgramLosingTheDisplay, ClosesThePortFirstThenPrintsOneLineAndExitsWithCodeOne) {
    PseudoTerminal pty;
    pty.releaseSlave();
    XServer server;
    TempDir runtime;
    chmod(runtime.path().c_str(), 0700);
    Child copy({KELVOR_PANEL_PROBE, pty.slavePath()}, {{"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb",
                                                        "XDG_RUNTIME_DIR=" + runtime.path().string()},
                                                       false});
    ASSERT_EQ(startCopy(copy), testing::expectedPortOpenedText(pty.slavePath()));
    ASSERT_EQ(openAsUnprivileged(pty.slavePath()), EBUSY) << "held exclusively while it runs";

    server.stop();
    const int status = copy.waitWithin(30);
    ASSERT_NE(status, -1) << "the program did not end when its display went away";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string error = withoutToolkitNotes(copy.readError());
    EXPECT_TRUE(error.starts_with("kelvor-panel: lost the display: ")) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(copy.readLine(), "") << "no orderly shutdown after the display is gone";
    EXPECT_EQ(openAsUnprivileged(pty.slavePath()), 0) << "the terminal's exclusive mode was released";
}

TEST(ProgramTerminated, WhileTheMessageBoxIsUpClosesThePortAndEnds) {
    PseudoTerminal pty;
    pty.releaseSlave();
    Child copy({KELVOR_PANEL_PROBE, pty.slavePath(), "read"}, {{}, false});
    ASSERT_EQ(startCopy(copy), testing::expectedPortOpenedText(pty.slavePath()));
    ASSERT_EQ(copy.readLine(), "message box");
    kill(copy.pid(), SIGTERM);
    const int status = copy.waitWithin(30);
    ASSERT_NE(status, -1) << "SIGTERM did not end the program while the message box was up";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(copy.readLine(), "closed");
    EXPECT_EQ(openAsUnprivileged(pty.slavePath()), 0) << "the terminal's exclusive mode was released";
}

}  // namespace
}  // namespace kelvor
