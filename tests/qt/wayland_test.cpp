// kelvor-panel as it is built, on a real Wayland compositor: Weston, started
// by each test (nested on an Xvfb of the test's own, so that real mouse and
// keyboard input reaches it through the X server, or headless), with a
// pseudo-terminal of the test's own as COM1. The window against its picture
// on X11, clicks and keys through the compositor, and the compositor lost
// while the port is held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "support/pty.h"
#include "ui/gadget_table.h"

extern char** environ;

namespace kelvor {
namespace {

using namespace testing;

// Runs a tool of the rig (xdotool, import) to its end, within the patience;
// its exit status, or -1 when it did not end (it is killed then).
int runTool(const std::vector<std::string>& command, const std::string& display) {
    std::vector<std::string> environment{"DISPLAY=" + display};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("DISPLAY=")) environment.emplace_back(*entry);
    }
    std::vector<char*> argv, envp;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    const int status = waitForChild(pid, Patience);
    if (status == ChildTimedOut) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Weston with the desktop shell (no panel, no on-screen keyboard), on the
// X server `display` (its output is a window there at 0, 0) or headless
// when `display` is empty. It serves the socket `socket()` in a runtime
// folder of its own.
class Weston final : public testing::ServerProcess {
public:
    explicit Weston(const std::string& display = {}) {
        chmod(runtime_.path().c_str(), 0700);
        const auto config = runtime_.path() / "weston.ini";
        std::ofstream(config) << "[core]\nidle-time=0\n[shell]\npanel-position=none\nanimation=none\n"
                                 "startup-animation=none\nclose-animation=none\nfocus-animation=none\n"
                                 "[input-method]\npath=\n";
        log_ = runtime_.path() / "weston.log";
        std::vector<std::string> command{"weston",
                                         "--config=" + config.string(),
                                         "--socket=kelvor-test",
                                         "--use-pixman",
                                         "--idle-time=0",
                                         "--width=1024",
                                         "--height=768",
                                         "--log=" + log_.string()};
        command.push_back(display.empty() ? "--backend=headless-backend.so" : "--backend=x11-backend.so");
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            if (display.empty()) {
                unsetenv("DISPLAY");
            } else {
                setenv("DISPLAY", display.c_str(), 1);
            }
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv;
            for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        const auto socket = runtime_.path() / "kelvor-test";
        if (!eventually(
                [&] { return std::filesystem::exists(socket) || waitpid(pid_, nullptr, WNOHANG) == pid_; }) ||
            !std::filesystem::exists(socket)) {
            stop(SIGKILL);
            throw std::runtime_error("Weston did not start: " + log());
        }
    }
    ~Weston() { stop(); }  // before its runtime folder goes
    // What the program needs to find the compositor.
    std::vector<std::string> environment() const {
        return {"WAYLAND_DISPLAY=kelvor-test", "XDG_RUNTIME_DIR=" + runtime_.path().string()};
    }
    std::string log() const {
        std::ifstream in(log_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    TempDir runtime_;
    std::filesystem::path log_;
};

// kelvor-panel started with `pty` as its COM1 and the given environment
// (DISPLAY and the compositor's variables), running once it holds COM1.
struct Panel {
    Panel(PseudoTerminal& pty, std::vector<std::string> environment) {
        pty.releaseSlave();
        environment.emplace_back("QT_QPA_PLATFORM");  // Qt chooses, as on a user's desktop
        Child::Options options;
        options.environment = std::move(environment);
        options.com1 = pty.slavePath();
        program.emplace(std::vector<std::string>{KELVOR_PANEL_PROGRAM}, options);
        if (!eventually([&] { return heldByThePanel(pty); })) {
            const std::string error = program->readError(std::chrono::seconds(1));
            throw std::runtime_error("COM1 was not opened; the program's standard error: " + error);
        }
    }
    std::optional<Child> program;
};

// The screen of an X server, as the user sees it.
QImage screenOf(const std::string& display, const std::filesystem::path& file) {
    if (runTool({"import", "-window", "root", "png:" + file.string()}, display) != 0) return {};
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

// Where `part` stands, pixel for pixel, in `whole`.
std::optional<QPoint> find(const QImage& whole, const QImage& part) {
    if (whole.isNull() || part.isNull()) return std::nullopt;
    const auto rowBytes = static_cast<std::size_t>(part.width()) * 4;
    for (int y = 0; y + part.height() <= whole.height(); ++y) {
        for (int x = 0; x + part.width() <= whole.width(); ++x) {
            int row = 0;
            while (row < part.height() &&
                   std::memcmp(whole.constScanLine(y + row) + x * 4, part.constScanLine(row), rowBytes) == 0)
                ++row;
            if (row == part.height()) return QPoint(x, y);
        }
    }
    return std::nullopt;
}

// The panel on an Xvfb without a window manager, where its client area
// stands at (100, 100), and on Weston nested on another Xvfb, each with a
// pseudo-terminal as COM1.
class PanelOnWeston : public ::testing::Test {
protected:
    PanelOnWeston()
        : onX11_(x11Pty_, {"DISPLAY=" + x11Server_.display(), "WAYLAND_DISPLAY"}),
          onWayland_(waylandPty_, [this] {
              std::vector<std::string> environment = weston_.environment();
              environment.push_back("DISPLAY=" + westonServer_.display());  // as XWayland's would be
              return environment;
          }()) {}

    // The client area on X11 once it is painted and has stayed so for 200 ms.
    QImage x11Picture() {
        QImage last, now;
        eventually([&] {
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            now = screenOf(x11Server_.display(), pictures_.path() / "x11.png")
                      .copy(MainWindow.outerX, MainWindow.outerY, MainWindow.clientWidth,
                            MainWindow.clientHeight);
            return !now.isNull() && now == last;
        });
        return now;
    }
    QImage waylandScreen() { return screenOf(westonServer_.display(), pictures_.path() / "wayland.png"); }
    // Waits until the Wayland screen shows `picture`; where it stands.
    std::optional<QPoint> waitForOnWayland(const QImage& picture) {
        std::optional<QPoint> at;
        eventually([&] { return (at = find(waylandScreen(), picture)).has_value(); });
        if (!at) {
            const auto kept = std::filesystem::current_path();
            picture.save(QString::fromStdString((kept / "expected-x11.png").string()));
            waylandScreen().save(QString::fromStdString((kept / "seen-on-wayland.png").string()));
            ADD_FAILURE() << "the X11 picture is not on the Wayland screen; both are in " << kept;
        }
        return at;
    }
    // Input as the user gives it, on X11 and through the compositor alike.
    void onBoth(const std::function<std::vector<std::string>(QPoint)>& input, QPoint onWayland) {
        ASSERT_EQ(runTool(input({MainWindow.outerX, MainWindow.outerY}), x11Server_.display()), 0);
        ASSERT_EQ(runTool(input(onWayland), westonServer_.display()), 0);
    }

    TempDir pictures_;
    XServer x11Server_;
    XServer westonServer_{"1280x1024x24"};  // room around Weston's output, see enterWeston()
    Weston weston_{westonServer_.display()};
    PseudoTerminal x11Pty_, waylandPty_;
    Panel onX11_, onWayland_;
};

// The pointer brought into Weston's output window from outside, to (1020,
// 760). Weston's X11 backend moves its own pointer by the X pointer's steps
// from where it last entered that window. Started under the X pointer, it
// may miss that first entry: its pointer stays at 0, 0, off by where the X
// pointer is, and every later click lands that far away. An entry from
// outside puts its pointer where the X pointer is.
std::vector<std::string> enterWeston() {
    return {"xdotool", "mousemove", "1200", "1000", "mousemove", "1020", "760"};
}

// The centre of a gadget on the screen, for a client area at `origin`.
std::vector<std::string> clickOn(int gadget, QPoint origin) {
    const std::optional<Gadget> g = findGadget(gadget);
    if (!g) return {"false"};
    return {"xdotool",
            "mousemove",
            "--sync",
            std::to_string(origin.x() + g->rect.x + g->rect.width / 2),
            std::to_string(origin.y() + g->rect.y + g->rect.height / 2),
            "click",
            "1",
            "mousemove",
            "1020",
            "760"};
}

TEST_F(PanelOnWeston, IsTheX11PictureBeforeAndAfterClicksAndKeys) {
    // Started: "Порт COM1 открыт" in green, no gadget with the focus.
    const QImage started = x11Picture();
    ASSERT_FALSE(started.isNull());
    ASSERT_EQ(runTool(enterWeston(), westonServer_.display()), 0);
    const std::optional<QPoint> origin = waitForOnWayland(started);
    ASSERT_TRUE(origin);

    // A click on "+" of the start portion: " 0.2" in its value box.
    onBoth([](QPoint at) { return clickOn(gid::StartPortionUp, at); }, *origin);
    const QImage clicked = x11Picture();
    ASSERT_NE(clicked, started);
    waitForOnWayland(clicked);

    // The click left the focus on that "+": three Tabs go on to "Выкл
    // экономайзер" and Space switches the economizer off ("  ---").
    onBoth(
        [](QPoint) {
            return std::vector<std::string>{"xdotool", "key", "--delay", "50", "Tab", "Tab", "Tab", "space"};
        },
        *origin);
    const QImage keyed = x11Picture();
    ASSERT_NE(keyed, clicked);
    waitForOnWayland(keyed);
}

// How the compositor goes away under the program.
struct Loss {
    const char* what;
    bool nested;  // on an X server, which ends with it
    int signal;
    int rounds;  // Qt's two threads race to report the loss only now and then
};

// The compositor lost, with no platform theme and with GTK's (whose GDK has
// a Wayland connection of its own and ends the process itself when it sees
// the loss first). Nested, the X server it runs on is the program's DISPLAY
// too, as on a GNOME session with XWayland, and both end together.
TEST(ProgramLosingTheCompositor, ClosesThePortFirstThenPrintsOneLineAndExitsWithCodeOne) {
    const Loss losses[] = {{"killed", false, SIGKILL, 6},
                           {"terminated", false, SIGTERM, 3},
                           {"killed with its X server", true, SIGKILL, 4}};
    for (const Theme& theme : {noTheme(), gtkTheme(), gnomeTheme()}) {
        for (const Loss& loss : losses) {
            if (std::string_view(theme.name) == gnomeTheme().name && !loss.nested)
                continue;  // with its X server
            for (int round = 1; round <= loss.rounds; ++round) {
                SCOPED_TRACE(std::string(theme.name) + ", " + loss.what + ", round " + std::to_string(round));
                std::optional<XServer> server;
                if (loss.nested) server.emplace();
                Weston weston(server ? server->display() : "");
                PseudoTerminal pty;
                const termios found = lineSettings(pty);
                std::vector<std::string> environment = weston.environment();
                environment.push_back(server ? "DISPLAY=" + server->display() : "DISPLAY");
                environment.insert(environment.end(), theme.environment.begin(), theme.environment.end());
                Panel panel(pty, environment);
                ASSERT_EQ(openAsUnprivileged(pty.slavePath()), EBUSY) << "held exclusively while it runs";
                ASSERT_EQ(hasGdk(panel.program->pid()), theme.gtk) << "GDK loaded";

                kill(weston.pid(), loss.signal);
                if (server) server->stop(loss.signal);
                weston.stop(loss.signal);
                const int status = panel.program->waitWithin();
                ASSERT_NE(status, -1) << "the program did not end when its compositor went away";
                ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
                EXPECT_EQ(WEXITSTATUS(status), 1);
                const std::string error = withoutToolkitNotes(panel.program->readError());
                if (theme.gtk) {
                    // Qt's report or GDK's, whichever came first.
                    EXPECT_TRUE(error.starts_with("kelvor-panel: lost the display: ")) << error;
                    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
                } else {
                    EXPECT_EQ(error,
                              "kelvor-panel: lost the display: The Wayland connection broke. Did the Wayland "
                              "compositor die?\n");
                }
                EXPECT_TRUE(sameLineSettings(lineSettings(pty), found))
                    << "the line settings were not put back";
                EXPECT_EQ(openAsUnprivileged(pty.slavePath()), 0)
                    << "the terminal's exclusive mode was not released";
            }
        }
    }
}

// Fills the pipe of the program's standard error, so that its next write
// waits until the test reads; how many bytes it took.
std::size_t fillStandardError(pid_t pid) {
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

// The order on a loss: the port is released before the line is written. The
// line cannot be written while standard error is full, yet the terminal is
// free and as it was found meanwhile.
TEST(ProgramLosingTheCompositor, HasReleasedThePortBeforeItPrintsItsLine) {
    for (const Theme& theme : {noTheme(), gtkTheme()}) {
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(std::string(theme.name) + ", round " + std::to_string(round));
            Weston weston;
            PseudoTerminal pty;
            const termios found = lineSettings(pty);
            std::vector<std::string> environment = weston.environment();
            environment.emplace_back("DISPLAY");
            environment.insert(environment.end(), theme.environment.begin(), theme.environment.end());
            Panel panel(pty, environment);
            const std::string startUp =
                withoutToolkitNotes(panel.program->readError(std::chrono::seconds(1)));
            EXPECT_EQ(startUp, "") << "at start-up";
            const std::size_t filler = fillStandardError(panel.program->pid());
            ASSERT_GT(filler, 0u) << "standard error could not be filled";

            weston.stop(SIGKILL);
            EXPECT_TRUE(eventually(
                [&] {
                    return sameLineSettings(lineSettings(pty), found) &&
                           openAsUnprivileged(pty.slavePath()) == 0;
                },
                std::chrono::seconds(10)))
                << "the terminal was not released while the line waited to be written";
            EXPECT_EQ(waitpid(panel.program->pid(), nullptr, WNOHANG), 0)
                << "ended before its line was written";

            const std::string error = panel.program->readError();
            const int status = panel.program->waitWithin();
            ASSERT_TRUE(WIFEXITED(status)) << describeStatus(status);
            EXPECT_EQ(WEXITSTATUS(status), 1);
            ASSERT_GE(error.size(), filler);
            const std::string line = withoutToolkitNotes(error.substr(filler));
            EXPECT_TRUE(line.starts_with("kelvor-panel: lost the display: ")) << line;
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        }
    }
}

}  // namespace
}  // namespace kelvor
