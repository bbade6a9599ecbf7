// SPDX-License-Identifier: GPL-3.0-or-later
// The programs as separate processes, each with serial ports of its own:
// kelvor-panel without a display, ended by a signal and losing its X
// server, and copies of the panel contending for one serial port, as root
// and as an unprivileged user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/panel_table.h"
#include "link/port_selector.h"
#include "support/expected.h"
#include "support/processes.h"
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

// The command line: --help and --version answered on standard output with
// exit status 0, with a display or without one, and COM1 never opened;
// anything else refused with one line on standard error that names --help,
// exit status 2.
TEST(ProgramCommandLine, AnswersHelpAndVersionAndRefusesAnythingElse) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string firstLine;  // of standard output
        std::string error;      // the whole of standard error
    };
    const std::string version = "kelvor-panel " KELVOR_PROJECT_VERSION;
    const std::string usage = "Usage: kelvor-panel [OPTION]";
    const std::vector<Case> cases{
        {{"--version"}, 0, version, ""},
        {{"--help"}, 0, usage, ""},
        {{"--help", "--bogus"}, 0, usage, ""},  // the first one decides, as with getopt
        {{"--bogus"}, 2, "", "kelvor-panel: unknown option '--bogus'; see 'kelvor-panel --help'\n"},
        {{"-v"}, 2, "", "kelvor-panel: unknown option '-v'; see 'kelvor-panel --help'\n"},
        {{"--bogus", "--version"},
         2,
         "",
         "kelvor-panel: unknown option '--bogus'; see 'kelvor-panel --help'\n"},
        {{"COM3"},
         2,
         "",
         "kelvor-panel: unexpected argument 'COM3': the panel takes none; see 'kelvor-panel --help'\n"},
        {{"-"},
         2,
         "",
         "kelvor-panel: unexpected argument '-': the panel takes none; see 'kelvor-panel --help'\n"},
        {{"--", "--version"},
         2,
         "",
         "kelvor-panel: unexpected argument '--version': the panel takes none; see 'kelvor-panel --help'\n"},
    };
    XServer server;
    TempDir runtime;
    chmod(runtime.path().c_str(), 0700);
    const std::vector<std::vector<std::string>> displays{
        {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
        {"DISPLAY=" + server.display(), "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
         "XDG_RUNTIME_DIR=" + runtime.path().string()},
    };
    for (const auto& display : displays) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.arguments) + " with " +
                         ::testing::PrintToString(display));
            PseudoTerminal pty;
            pty.releaseSlave();
            // Any opening of COM1, under whatever name, is an event of the terminal's node.
            const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, pty.slavePath().c_str(), IN_OPEN), 0);
            Child::Options options;
            options.environment = display;
            options.com1 = pty.slavePath();
            std::vector<std::string> command{KELVOR_PANEL_PROGRAM};
            command.insert(command.end(), c.arguments.begin(), c.arguments.end());
            Child program(command, options);
            program.closeInput();
            const std::string firstLine = program.readLine();
            const std::string error = program.readError();
            const int status = program.waitWithin();
            ASSERT_NE(status, ChildTimedOut) << "the program did not end";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status)
                << testing::describeStatus(status);
            EXPECT_EQ(firstLine, c.firstLine);
            EXPECT_EQ(error, c.error);
            inotify_event event{};
            EXPECT_EQ(read(watch, &event, sizeof event), -1) << "COM1 was opened";
            close(watch);
        }
    }
}

// Standard output that cannot be written (a full disk): the reason on
// standard error and exit status 1, as GNU programs end.
TEST(ProgramCommandLine, ReportsAWriteErrorOfItsAnswer) {
    for (const std::string option : {"--version", "--help"}) {
        SCOPED_TRACE(option);
        Child program({"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", KELVOR_PANEL_PROGRAM, option}, {});
        program.closeInput();
        const std::string error = program.readError();
        const int status = program.waitWithin();
        EXPECT_TRUE(status != ChildTimedOut && WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << testing::describeStatus(status);
        EXPECT_EQ(error, "kelvor-panel: write error: No space left on device\n");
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
    // On a fresh X server, unless `freshServer` is false (the test has
    // prepared one).
    void start(const testing::Theme& theme = testing::noTheme(), const std::vector<std::string>& more = {},
               bool freshServer = true) {
        if (freshServer || !server_) server_.emplace();
        pty_.releaseSlave();
        found_ = lineSettings(pty_);
        chmod(runtime_.path().c_str(), 0700);
        Child::Options options;
        options.environment = {"DISPLAY=" + server_->display(), "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                               "XDG_RUNTIME_DIR=" + runtime_.path().string()};
        options.environment.insert(options.environment.end(), theme.environment.begin(),
                                   theme.environment.end());
        options.environment.insert(options.environment.end(), more.begin(), more.end());
        options.com1 = pty_.slavePath();
        program_.emplace(std::vector<std::string>{KELVOR_PANEL_PROGRAM}, options);
        ASSERT_TRUE(eventually([this] { return heldByThePanel(pty_); })) << "COM1 was not opened";
        ASSERT_EQ(openAsUnprivileged(pty_.slavePath()), EBUSY) << "held exclusively while it runs";
        ASSERT_EQ(testing::hasGdk(program_->pid()), theme.gtk) << "GDK loaded";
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
        {"LANG", "LC_ALL", "LC_CTYPE"},                    // none set at all
        {"LANG=C", "LC_ALL", "LC_CTYPE"},                  // the C locale by name
        {"LANG=ru_RU.UTF-8", "LC_ALL=C"},                  // C over everything
        {"LANG", "LC_ALL=POSIX", "LC_CTYPE"},              // POSIX over everything
        {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE=C"},          // C for the character type alone
        {"LANG", "LC_ALL=", "LC_CTYPE"},                   // LC_ALL set, but empty: as if unset
        {"LANG=C.UTF-8", "LC_ALL=C", "LC_CTYPE=C.UTF-8"},  // C over a character type set on its own
        {"LANG=ru_RU.UTF-8", "LC_ALL", "LC_CTYPE"},
    };
    for (const auto& locale : locales) {
        SCOPED_TRACE(::testing::PrintToString(locale));
        start(testing::noTheme(), locale);
        kill(program_->pid(), SIGTERM);
        const int status = program_->waitWithin();
        ASSERT_NE(status, -1) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(withoutToolkitNotes(program_->readError()), "");
        program_.reset();
    }
}

// With GTK's platform theme GDK watches the X server too, on the main thread,
// and ends the process itself when it sees the loss first; the threads race,
// hence the rounds.
TEST_F(RealProgram, LosingTheXServerClosesThePortFirstThenPrintsOneLineAndExitsWithCodeOne) {
    for (const testing::Theme& theme : {testing::noTheme(), testing::gtkTheme()})
        for (const int signal : {SIGTERM, SIGKILL})
            for (int round = 1; round <= 3; ++round) {
                SCOPED_TRACE(std::string(theme.name) + ", X server ended by " + strsignal(signal) +
                             ", round " + std::to_string(round));
                start(theme);
                server_->stop(signal);
                const int status = program_->waitWithin();
                ASSERT_NE(status, -1) << "the program did not end when its display went away";
                ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
                EXPECT_EQ(WEXITSTATUS(status), 1);
                const std::string error = withoutToolkitNotes(program_->readError());
                EXPECT_TRUE(error.starts_with("kelvor-panel: lost the display: ")) << error;
                EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
                EXPECT_EQ(error.find("kelvor-panel:", 1), std::string::npos)
                    << "the program named once: " << error;
                expectTheTerminalLeftAsFound();
                program_.reset();
            }
}

// Standard error read by nobody (a terminal closed, a pipe into a program
// that has ended): the program's line about the lost display meets a broken
// pipe, as a write to an X server that has just gone may too. That write fails
// and the program ends as it would have, with exit code 1.
TEST_F(RealProgram, LosingTheXServerWithNobodyReadingItsLineStillExitsWithCodeOne) {
    start();
    program_->closeError();
    server_->stop(SIGTERM);
    const int status = program_->waitWithin();
    ASSERT_NE(status, -1) << "the program did not end when its display went away";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    expectTheTerminalLeftAsFound();
}

// Endings that go past the panel's shutdown: the port is put back first,
// then the process ends as it would have, by that signal. Every signal whose
// default action ends a process (signal(7)), but SIGKILL, which nothing
// catches, and the three that close the window; then the real-time ones.
TEST_F(RealProgram, ReleasesThePortOnEveryFatalSignalAndEndsByIt) {
    std::vector<int> signals{SIGABRT, SIGALRM, SIGBUS,    SIGFPE,  SIGILL,    SIGIO,  SIGPIPE,
                             SIGPROF, SIGPWR,  SIGQUIT,   SIGSEGV, SIGSTKFLT, SIGSYS, SIGTRAP,
                             SIGUSR1, SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ};
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) signals.push_back(number);
    const rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0) << "no core files left by the program";
    for (const int signal : signals) {
        SCOPED_TRACE(std::to_string(signal) + " (" + strsignal(signal) + ")");
        start(testing::noTheme(), {}, !server_);
        kill(program_->pid(), signal);
        const int status = program_->waitWithin();
        ASSERT_NE(status, -1) << "the program did not end";
        ASSERT_TRUE(WIFSIGNALED(status)) << testing::describeStatus(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        expectTheTerminalLeftAsFound();
        program_.reset();
    }
}

// A library that ends the program from a callback on the main thread: with
// exit() or quick_exit() and its own code, by a stack overflow (the handler
// has a stack of its own to run on), by a call that a sandbox refuses
// (SIGSYS). The port is put back first each time.
TEST_F(RealProgram, ReleasesThePortWhenALibraryEndsTheProgram) {
    const struct {
        const char* ending;
        bool bySignal;
        int code;  // the exit code, or the signal
    } cases[] = {
        {"exit", false, 3},
        {"quick_exit", false, 4},
        {"overflow", true, SIGSEGV},
        {"sandboxed", true, SIGSYS},
    };
    const rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0) << "no core files left by the program";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        start(testing::noTheme(),
              {"LD_PRELOAD=" KELVOR_EXITING_LIBRARY, std::string("KELVOR_TEST_ENDING=") + c.ending},
              !server_);
        program_->closeInput();
        const int status = program_->waitWithin();
        ASSERT_NE(status, -1) << "the program did not end";
        if (c.bySignal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.code) << testing::describeStatus(status);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code)
                << testing::describeStatus(status);
        }
        expectTheTerminalLeftAsFound();
        program_.reset();
    }
}

// Under GTK's platform theme GDK has a connection of its own to the X
// server and ends the program itself on its loss. Played at a moment of the
// test's choosing (tests/qt/gdk_troubles.cpp): GDK's socket hung up with no
// read failed on it yet, and GDK's message for it; the port is put back, and
// the line names the program once.
TEST_F(RealProgram, UnderGtksThemeAHangUpThatGdkSeesFirstReleasesThePortAndPrintsOneLine) {
    start(testing::gtkTheme(), {"LD_PRELOAD=" KELVOR_GDK_TROUBLES, "KELVOR_GDK_TROUBLE=hang-up"});
    program_->closeInput();
    const int status = program_->waitWithin();
    ASSERT_TRUE(status != ChildTimedOut && WIFEXITED(status)) << testing::describeStatus(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(
        withoutToolkitNotes(program_->readError()),
        "kelvor-panel: lost the display: Fatal IO error 11 (Resource temporarily unavailable) on X server " +
            server_->display() + "\n");
    expectTheTerminalLeftAsFound();
}

// Whether the process `pid` has ended (a zombie, or gone), or its main
// thread waits in pause(2) (which the C library makes with ppoll where the
// system has no pause call of its own).
bool endedOrPaused(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    if (end == std::string::npos || text.compare(end + 1, 3, " Z ") == 0) return true;
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
#ifdef SYS_pause
    const long pause = SYS_pause;
#else
    const long pause = SYS_ppoll;
#endif
    return syscall >> number && number == std::to_string(pause);
}

// GDK's message on the main thread while another thread is already ending
// the program for the loss (its line held up by a full standard error): the
// port is back before GDK's _exit() could run, and GDK's thread waits for
// the other one's end instead, so that the line is written, once.
TEST_F(RealProgram, UnderGtksThemeGdksMessageWhileAnotherThreadEndsTheProgramWaitsForThatEnd) {
    start(testing::gtkTheme(), {"LD_PRELOAD=" KELVOR_GDK_TROUBLES, "KELVOR_GDK_TROUBLE=while-ending"});
    ASSERT_EQ(withoutToolkitNotes(program_->readError(std::chrono::seconds(1))), "") << "at start-up";
    const std::size_t filler = testing::fillStandardError(program_->pid());
    ASSERT_GT(filler, 0u) << "standard error could not be filled";
    program_->closeInput();
    EXPECT_TRUE(eventually([&] {
        return sameLineSettings(lineSettings(pty_), found_) && openAsUnprivileged(pty_.slavePath()) == 0;
    })) << "the terminal was not released while the line waited to be written";
    ASSERT_TRUE(eventually([&] { return endedOrPaused(program_->pid()); }));
    EXPECT_EQ(waitpid(program_->pid(), nullptr, WNOHANG), 0) << "ended by GDK before the line was written";
    const std::string error = program_->readError();
    const int status = program_->waitWithin();
    ASSERT_TRUE(status != ChildTimedOut && WIFEXITED(status)) << testing::describeStatus(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_GE(error.size(), filler);
    EXPECT_EQ(withoutToolkitNotes(error.substr(filler)),
              "kelvor-panel: lost the display: kelvor-test: a report of Qt's from another thread\n");
}

// GTK's, GLib's and GDK's warnings about anything but a lost display reach
// standard error as GLib writes them.
TEST_F(RealProgram, UnderGtksThemeOtherWarningsOfTheToolkitReachStandardError) {
    start(testing::gtkTheme(), {"LD_PRELOAD=" KELVOR_GDK_TROUBLES, "KELVOR_GDK_TROUBLE=warnings"});
    program_->closeInput();
    std::string error;
    const auto all = [&] {
        return error.find("Gtk-WARNING") != std::string::npos &&
               error.find("GLib-WARNING") != std::string::npos &&
               error.find("Gdk-WARNING") != std::string::npos;
    };
    const auto deadline = testing::Clock::now() + testing::Patience;
    while (!all() && testing::Clock::now() < deadline) error += program_->readError(std::chrono::seconds(1));
    for (const char* text : {"Gtk-WARNING **: ", "kelvor-test: a warning of GTK's\n",
                             "GLib-WARNING **: ", "kelvor-test: a warning of GLib's\n",
                             "Gdk-WARNING **: ", "kelvor-test: a warning of GDK's\n"})
        EXPECT_NE(error.find(text), std::string::npos) << text << " in: " << error;
    kill(program_->pid(), SIGTERM);
    const int status = program_->waitWithin();
    EXPECT_TRUE(status != ChildTimedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << testing::describeStatus(status);
    expectTheTerminalLeftAsFound();
}

// Qt's messages while it connects are held back (a failed start prints one
// line of the program's own); after a good start they are shown as Qt wrote
// them, here one about a plugin that the environment names.
TEST_F(RealProgram, ShowsQtsMessagesOfAGoodStartOnceStarted) {
    start(testing::noTheme(), {"QT_QPA_GENERIC_PLUGINS=kelvor-no-such-plugin"});
    EXPECT_EQ(withoutToolkitNotes(program_->readError(std::chrono::seconds(2))),
              "No such plugin for spec \"kelvor-no-such-plugin\"\n");
    kill(program_->pid(), SIGTERM);
    const int status = program_->waitWithin();
    EXPECT_TRUE(status != ChildTimedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << testing::describeStatus(status);
}

// Runs a tool of the rig on `display` with `input` on its standard input;
// what it printed, or its failure.
std::string runTool(const std::vector<std::string>& command, const std::string& display,
                    const std::string& input = {}) {
    Child::Options options;
    options.environment = {"DISPLAY=" + display};
    Child tool(command, options);
    if (!input.empty() && write(tool.inputFd(), input.data(), input.size()) < 0) return "cannot write";
    tool.closeInput();
    std::string output, line;
    while (!(line = tool.readLine()).empty()) output += line + "\n";
    const int status = tool.waitWithin();
    if (status == ChildTimedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return command.front() + " failed: " + testing::describeStatus(status);
    return output;
}

// A click into the port list gives it the focus, which reopens the port:
// the panel's own close releases the terminal and the new opening sets it
// up again, also after someone changed it meanwhile. A close that released
// nothing would leave the terminal as changed.
TEST_F(RealProgram, ReopensThePortWhenThePortListTakesTheFocus) {
    start();
    termios changed = lineSettings(pty_);
    cfsetspeed(&changed, B9600);
    ASSERT_EQ(tcsetattr(pty_.master(), TCSANOW, &changed), 0);
    const std::optional<Gadget> list = findGadget(gid::PortList);
    ASSERT_TRUE(list);
    ASSERT_EQ(runTool({"xdotool", "mousemove", "--sync", std::to_string(100 + list->rect.x + 10),
                       std::to_string(100 + list->rect.y + list->rect.height / 2), "click", "1"},
                      server_->display()),
              "");
    EXPECT_TRUE(eventually([this] { return heldByThePanel(pty_); }, std::chrono::seconds(10)))
        << "the port was not opened again";
    ASSERT_EQ(openAsUnprivileged(pty_.slavePath()), EBUSY) << "held exclusively after the reopening";
    kill(program_->pid(), SIGTERM);
    const int status = program_->waitWithin();
    EXPECT_TRUE(status != ChildTimedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << testing::describeStatus(status);
    expectTheTerminalLeftAsFound();
}

// A desktop set to 144 dpi (Xft.dpi, as GNOME's and KDE's settings write
// it): the window keeps its client size in pixels at (100, 100). Qt would
// otherwise scale the whole window by 1.5 (953 x 600 at 150, 150).
TEST_F(RealProgram, AtAHighDpiSettingKeepsItsSizeInPixels) {
    server_.emplace();
    ASSERT_EQ(runTool({"xrdb", "-nocpp", "-merge"}, server_->display(), "Xft.dpi: 144\n"), "");
    start(testing::noTheme(), {}, false);
    const std::string geometry =
        runTool({"xdotool", "search", "--sync", "--pid", std::to_string(program_->pid()), "--name",
                 "Управление контроллером Кельвор", "getwindowgeometry"},
                server_->display());
    EXPECT_NE(geometry.find("Position: 100,100 "), std::string::npos) << geometry;
    const std::string size =
        std::to_string(testing::ExpectedClientWidth) + "x" + std::to_string(testing::ExpectedClientHeight);
    EXPECT_NE(geometry.find("Geometry: " + size), std::string::npos) << geometry;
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
