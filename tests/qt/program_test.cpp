// The programs as separate processes, each with serial ports of its own:
// kelvor-panel without a display, ended by a signal and losing its X
// server, and copies of the panel contending for one serial port, as root
// and as an unprivileged user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/port_selector.h"
#include "processes.h"
#include "support/expected.h"
#include "support/pty.h"

namespace kelvor {
namespace {

using testing::Child;
using testing::ChildTimedOut;
using testing::eventually;
using testing::heldByThePanel;
using testing::lineSettings;
using testing::NobodyGid;
using testing::NobodyUid;
using testing::openAsUnprivileged;
using testing::PseudoTerminal;
using testing::sameLineSettings;
using testing::TempDir;
using testing::waitForChild;
using testing::withoutToolkitNotes;
using testing::XServer;

TEST(ProgramWithoutDisplay, PrintsOneLineAndExitsWithCodeOne) {
    const std::vector<std::vector<std::string>> environments{
        {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},                          // no display at all
        {"DISPLAY=:64999", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},                   // a display nobody serves
        {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=kelvor-no-such-platform"},  // no such platform plugin
        {"DISPLAY", "WAYLAND_DISPLAY=kelvor-no-such-compositor",
         "QT_QPA_PLATFORM"},  // a compositor nobody serves
        {"DISPLAY", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM",
         "XDG_RUNTIME_DIR"},  // nowhere to look for it
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(::testing::PrintToString(environment));
        Child::Options options;
        options.environment = environment;
        Child program({KELVOR_PANEL_PROGRAM}, options);
        program.closeInput();
        const std::string output = program.readLine();
        const std::string error = program.readError();
        const int status = program.waitWithin();
        ASSERT_NE(status, -1) << "the program did not end";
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
        const int status = waitForChild(child);
        return status != ChildTimedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    const Child::Options asRoot{};
    Child::Options asNobody{};
    asNobody.asNobody = geteuid() == 0;
    // As root the unprivileged copies run as "nobody", from a place it can reach.
    std::string unprivilegedProbe = KELVOR_PANEL_PROBE;
    std::optional<ProgramCopyForNobody> probeForNobody, ownPortsForNobody;
    if (asNobody.asNobody) {
        probeForNobody.emplace(KELVOR_PANEL_PROBE);
        ownPortsForNobody.emplace(KELVOR_OWN_PORTS);
        for (const auto* copy : {&*probeForNobody, &*ownPortsForNobody}) {
            if (!copy->problem().empty())
                GTEST_SKIP() << "no copy that user nobody can run: " << copy->problem();
        }
        unprivilegedProbe = probeForNobody->path();
        asNobody.ownPorts = ownPortsForNobody->path();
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
    const int status = first.waitWithin();
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Freed on close, for an unprivileged user too.
    Child after({unprivilegedProbe, name}, asNobody);
    EXPECT_EQ(startCopy(after), testing::expectedPortOpenedText(name));
}

// kelvor-panel as it is built, on an X server of the test's own with a
// pseudo-terminal as its COM1: started, it holds the terminal raw at 19200
// baud and exclusively, as the status line "Порт COM1 открыт" says.
class RealProgram : public ::testing::Test {
protected:
    // `locale`: further NAME=value or NAME entries of the environment.
    void start(const std::vector<std::string>& locale = {}) {
        server_.emplace();
        pty_.releaseSlave();
        found_ = lineSettings(pty_);
        chmod(runtime_.path().c_str(), 0700);
        Child::Options options;
        options.environment = {"DISPLAY=" + server_->display(), "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                               "XDG_RUNTIME_DIR=" + runtime_.path().string()};
        options.environment.insert(options.environment.end(), locale.begin(), locale.end());
        options.com1 = pty_.slavePath();
        program_.emplace(std::vector<std::string>{KELVOR_PANEL_PROGRAM}, options);
        ASSERT_TRUE(eventually([this] { return heldByThePanel(pty_); })) << "COM1 was not opened";
        ASSERT_EQ(openAsUnprivileged(pty_.slavePath()), EBUSY) << "held exclusively while it runs";
    }
    // The terminal as the program found it, and free again.
    void expectTheTerminalLeftAsFound() {
        EXPECT_TRUE(sameLineSettings(lineSettings(pty_), found_)) << "the line settings were not put back";
        EXPECT_EQ(openAsUnprivileged(pty_.slavePath()), 0)
            << "the terminal's exclusive mode was not released";
    }

    PseudoTerminal pty_;
    termios found_{};
    std::optional<XServer> server_;
    TempDir runtime_;
    std::optional<Child> program_;
};

TEST_F(RealProgram, EndsOnTerminationSignalsAsThroughItsCloseBox) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        start();
        kill(program_->pid(), signal);
        const int status = program_->waitWithin();
        ASSERT_NE(status, -1) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(withoutToolkitNotes(program_->readError()), "");
        expectTheTerminalLeftAsFound();
        program_.reset();
    }
}

// Under whatever locale the user has, the C one of a fresh machine included
// (where Qt would note on standard error that it switches to UTF-8), the
// program says nothing.
TEST_F(RealProgram, SaysNothingUnderEveryLocale) {
    const std::vector<std::vector<std::string>> locales{
        {"LANG", "LC_ALL", "LC_CTYPE"},            // none set at all
        {"LANG=C", "LC_ALL", "LC_CTYPE"},          // the C locale by name
        {"LANG=ru_RU.UTF-8", "LC_ALL=C"},          // C over everything
        {"LANG", "LC_ALL=POSIX", "LC_CTYPE"},      // POSIX over everything
        {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE=C"},  // C for the character type alone
        {"LANG=ru_RU.UTF-8", "LC_ALL", "LC_CTYPE"},
    };
    for (const auto& locale : locales) {
        SCOPED_TRACE(::testing::PrintToString(locale));
        start(locale);
        kill(program_->pid(), SIGTERM);
        const int status = program_->waitWithin();
        ASSERT_NE(status, -1) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(withoutToolkitNotes(program_->readError()), "");
        program_.reset();
    }
}

TEST_F(RealProgram, LosingTheXServerClosesThePortFirstThenPrintsOneLineAndExitsWithCodeOne) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(std::string("X server ended by ") + strsignal(signal));
        start();
        server_->stop(signal);
        const int status = program_->waitWithin();
        ASSERT_NE(status, -1) << "the program did not end when its display went away";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string error = withoutToolkitNotes(program_->readError());
        EXPECT_TRUE(error.starts_with("kelvor-panel: lost the display: ")) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        expectTheTerminalLeftAsFound();
        program_.reset();
    }
}

TEST(ProgramTerminated, WhileTheMessageBoxIsUpClosesThePortAndEnds) {
    PseudoTerminal pty;
    pty.releaseSlave();
    Child copy({KELVOR_PANEL_PROBE, pty.slavePath(), "read"}, {});
    ASSERT_EQ(startCopy(copy), testing::expectedPortOpenedText(pty.slavePath()));
    ASSERT_EQ(copy.readLine(), "message box");
    kill(copy.pid(), SIGTERM);
    const int status = copy.waitWithin();
    ASSERT_NE(status, -1) << "SIGTERM did not end the program while the message box was up";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(copy.readLine(), "closed");
    EXPECT_EQ(openAsUnprivileged(pty.slavePath()), 0) << "the terminal's exclusive mode was released";
}

}  // namespace
}  // namespace kelvor
