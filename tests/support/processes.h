// SPDX-License-Identifier: GPL-3.0-or-later
// Processes for the tests of the programs: a program started with serial
// ports of its own, read with deadlines, and an X server of the test's own.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/environment.h"
#include "support/pty.h"

namespace kelvor::testing {

using Clock = std::chrono::steady_clock;

// How long a test waits for what a program prints or does; past it the
// test fails, saying what it waited for.
inline constexpr std::chrono::seconds Patience{30};

// Qt's platform theme as users get it. Without a desktop named (a bare X
// session, CI) Qt loads none; on GNOME and its kin (XDG_CURRENT_DESKTOP or
// DESKTOP_SESSION), or with QT_QPA_PLATFORMTHEME=gtk3, it loads GTK's from
// qt6-gtk-platformtheme, a Recommends of libqt6gui6, whose GDK holds a
// connection of its own to the display. A test that starts the program
// names the theme it means, whatever the desktop it runs in.
struct Theme {
    const char* name;
    std::vector<std::string> environment;  // for Child::Options::environment
    bool gtk;                              // GDK is loaded
};

inline Theme noTheme() {
    return {"no platform theme",
            {"QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_DESKTOP",
             "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"},
            false};
}
inline Theme gtkTheme() {
    Theme theme = noTheme();
    theme.name = "GTK's platform theme";
    theme.environment.front() = "QT_QPA_PLATFORMTHEME=gtk3";
    theme.gtk = true;
    return theme;
}
// A GNOME session: Qt picks GTK's theme by itself.
inline Theme gnomeTheme() {
    Theme theme = noTheme();
    theme.name = "on GNOME";
    theme.environment[1] = "XDG_CURRENT_DESKTOP=GNOME";
    theme.gtk = true;
    return theme;
}

// A program started through own-ports, with its standard input, output and
// error on pipes: every serial node of the machine is /dev/null to it and,
// with `com1`, its COM1 (/dev/ttyS0) is that terminal of the test's own.
// The program keeps the process id of own-ports, so signals reach it.
class Child {
public:
    struct Options {
        std::vector<std::string> environment;  // NAME=value to set, or NAME to remove; no theme unless set
        bool asNobody = false;
        std::string com1;                         // the terminal that is COM1 to the program; none when empty
        std::string ownPorts = KELVOR_OWN_PORTS;  // a copy that "nobody" can run, for one
    };
    Child(const std::vector<std::string>& command, const Options& options) {
        std::vector<std::string> full{options.ownPorts};
        if (!options.com1.empty()) full.insert(full.end(), {"--com1", options.com1});
        full.push_back("--");
        full.insert(full.end(), command.begin(), command.end());
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            // No platform theme unless the test names one.
            std::vector<std::string> environment = noTheme().environment;
            environment.insert(environment.end(), options.environment.begin(), options.environment.end());
            applyEnvironment(environment);
            if (options.asNobody) {
                setenv("HOME", "/tmp", 1);
                if (setgroups(0, nullptr) != 0 || setgid(NobodyGid) != 0 || setuid(NobodyUid) != 0)
                    _exit(126);
            }
            std::vector<char*> argv;
            for (const std::string& part : full) argv.push_back(const_cast<char*>(part.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        input_ = in[1];
        output_ = out[0];
        error_ = err[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A program that a failed test leaves running is asked to end, then killed.
    ~Child() {
        closeInput();
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != pid_) {
            kill(pid_, SIGTERM);
            waitWithin(std::chrono::seconds(10));
        }
        close(output_);
        if (error_ >= 0) close(error_);
    }
    // One line of standard output, without its newline; empty at the end of
    // the output, and "no line within N s" when none came in time.
    std::string readLine(std::chrono::seconds within = Patience) {
        const auto deadline = Clock::now() + within;
        for (;;) {
            if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
                std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return line;
            }
            if (outputEnded_) return std::exchange(pending_, {});
            if (!readSome(output_, pending_, deadline)) {
                if (Clock::now() >= deadline)
                    return "no line within " + std::to_string(within.count()) + " s";
                outputEnded_ = true;
            }
        }
    }
    // Standard error up to its end, or what came before the deadline.
    std::string readError(std::chrono::seconds within = Patience) {
        const auto deadline = Clock::now() + within;
        std::string text;
        while (readSome(error_, text, deadline)) {
        }
        return text;
    }
    void closeInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    // Standard error with nobody reading it any more: the program's next
    // write there fails with a broken pipe.
    void closeError() {
        if (error_ >= 0) close(error_);
        error_ = -1;
    }
    // The wait status of the process once it has ended within `within`;
    // otherwise it is killed and ChildTimedOut (-1) returned.
    int waitWithin(std::chrono::seconds within = Patience) {
        const int status = waitForChild(pid_, within);
        pid_ = -1;
        return status;
    }
    pid_t pid() const { return pid_; }
    int inputFd() const { return input_; }

private:
    // Appends what `fd` has before the deadline; false at its end or at the
    // deadline.
    static bool readSome(int fd, std::string& text, Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        text.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string pending_;
    bool outputEnded_ = false;
};

// Waits for `condition` to hold, looking every 20 ms until `within` has
// passed; whether it held.
template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds within = Patience) {
    const auto deadline = Clock::now() + within;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The line settings of a pseudo-terminal, read on its master end.
inline termios lineSettings(const PseudoTerminal& pty) {
    termios settings{};
    tcgetattr(pty.master(), &settings);
    return settings;
}

// Whether the settings are the same, field by field.
inline bool sameLineSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// The terminal as the panel leaves it while it holds it: raw at 19200 baud.
inline bool heldByThePanel(const PseudoTerminal& pty) {
    const termios settings = lineSettings(pty);
    return cfgetospeed(&settings) == B19200 && (settings.c_lflag & (ICANON | ECHO)) == 0;
}

// A server of the test's own (a display server), which the test stops by
// its process id, under a program if it likes, with the signal it chooses.
class ServerProcess {
public:
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    pid_t pid() const { return pid_; }
    void stop(int signal = SIGTERM) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        waitForChild(pid_, Patience);
        pid_ = -1;
    }

protected:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    pid_t pid_ = -1;
};

// An X server of the test's own (Xvfb picks a free display number).
class XServer final : public ServerProcess {
public:
    explicit XServer(const std::string& screen = "1024x768x24") {
        int number[2];
        if (pipe(number) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(number[1], 3);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0",
                   screen.c_str(), nullptr);
            _exit(127);
        }
        close(number[1]);
        std::string text;
        pollfd p{number[0], POLLIN, 0};
        char buffer[16];
        while (text.find('\n') == std::string::npos &&
               poll(&p, 1, static_cast<int>(std::chrono::milliseconds(Patience).count())) == 1) {
            const ssize_t n = read(number[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(number[0]);
        if (text.find('\n') == std::string::npos) {
            stop(SIGKILL);
            throw std::runtime_error("Xvfb did not start");
        }
        display_ = ":" + text.substr(0, text.find('\n'));
    }
    const std::string& display() const { return display_; }

private:
    std::string display_;
};

// Fills the pipe of the program's standard error, so that its next write
// waits until the test reads; how many bytes it took.
inline std::size_t fillStandardError(pid_t pid) {
    const int fd =
        open(("/proc/" + std::to_string(pid) + "/fd/2").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    const std::string filler(4096, '.');
    std::size_t written = 0;
    for (;;) {
        const ssize_t n = write(fd, filler.data(), filler.size());
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    close(fd);
    return written;
}

// Whether the running process `pid` has GDK loaded.
inline bool hasGdk(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/libgdk-3.so") != std::string::npos) return true;
    }
    return false;
}

// Whether `line` (without its newline) opens a message of the toolkit's own
// by its form, as Qt 6.4 to 6.11, GLib and GTK write them:
// - Qt's logging categories, "qt.qpa.theme.dbus: Session DBus not running."
//   (Qt 6.8), "qt.qpa.theme.gnome: dbus connection failed. ..." (Qt 6.11),
//   "qt.accessibility.atspi: ...": "qt." and lower-case dotted words, then
//   ": ";
// - QStandardPaths' notes on the runtime folder ("QStandardPaths: ...");
// - GLib's log writer (GDK and GTK under Qt's GTK theme):
//   "(kelvor-panel:4711): Gdk-CRITICAL **: 10:11:12.345: ...",
//   "Gdk-Message: 10:11:12.345: ...", "** (kelvor-panel:4711): WARNING **: ...".
// Qt's messages of no category ("No such plugin for spec ...") and
// libwayland's complaints have no such form, and are the program's to show.
inline bool opensToolkitMessage(std::string_view line) {
    if (line.starts_with("QStandardPaths: ")) return true;
    if (line.starts_with("qt.")) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) return false;
        const std::string_view category = line.substr(0, colon);
        return std::all_of(category.begin(), category.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        });
    }
    // GLib: an optional "** ", an optional "(program:pid): ", then
    // "Domain-LEVEL" or "LEVEL" with " **" after an alarm's level, then ": ".
    if (line.starts_with("** ")) line.remove_prefix(3);
    if (line.starts_with('(')) {
        const std::size_t close = line.find("): ");
        if (close == std::string_view::npos) return false;
        const std::string_view who = line.substr(1, close - 1);
        const std::size_t colon = who.rfind(':');
        if (colon == std::string_view::npos || colon + 1 == who.size() ||
            !std::all_of(who.begin() + static_cast<std::ptrdiff_t>(colon) + 1, who.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        line.remove_prefix(close + 3);
    }
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return false;
    std::string_view level = line.substr(0, colon);
    if (level.ends_with(" **")) level.remove_suffix(3);
    if (const std::size_t dash = level.rfind('-'); dash != std::string_view::npos) {
        const std::string_view domain = level.substr(0, dash);
        if (domain.empty() || !std::all_of(domain.begin(), domain.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            }))
            return false;
        level = level.substr(dash + 1);
    }
    for (const std::string_view known : {"ERROR", "CRITICAL", "WARNING", "Message", "INFO", "DEBUG"}) {
        if (level == known) return true;
    }
    return false;
}

// The lines of standard error that are the program's own and its toolkit's
// that it shows as they come (libwayland's complaints, Qt's messages of no
// category), without the toolkit's notes on the environment of the test:
// each message that opensToolkitMessage() tells by its first line, with the
// lines after it that start with white space (Qt 6.8's " Check your DBus
// installation.") and the empty line that GLib writes before an alarm.
inline std::string withoutToolkitNotes(const std::string& error) {
    std::string kept, blank;
    bool inToolkitMessage = false;
    std::size_t start = 0;
    while (start < error.size()) {
        const std::size_t end = error.find('\n', start);
        const std::string line = error.substr(start, end == std::string::npos ? end : end - start + 1);
        std::string_view text(line);
        if (text.ends_with('\n')) text.remove_suffix(1);
        if (text.empty()) {
            inToolkitMessage = false;
            kept += std::exchange(blank, line);
        } else if (opensToolkitMessage(text) || (inToolkitMessage && (text[0] == ' ' || text[0] == '\t'))) {
            inToolkitMessage = true;
            blank.clear();
        } else {
            inToolkitMessage = false;
            kept += std::exchange(blank, {}) + line;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return kept + blank;
}

}  // namespace kelvor::testing
