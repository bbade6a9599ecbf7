// SPDX-License-Identifier: GPL-3.0-or-later
// kelvor-panel as it is built, on a real Wayland compositor: Weston, started
// by each test (nested on an Xvfb of the test's own, so that real mouse and
// keyboard input reaches it through the X server, or headless), with a
// pseudo-terminal of the test's own as COM1. The window against its picture
// on X11, clicks and keys through the compositor, and the compositor lost
// or turning the program away (through a relay of the test's own on the
// program's connection) while the port is held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/panel_table.h"
#include "support/processes.h"
#include "support/pty.h"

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
    const std::filesystem::path& runtimeFolder() const { return runtime_.path(); }

private:
    TempDir runtime_;
    std::filesystem::path log_;
};

// Between the program and Weston: every byte and descriptor passed on as it
// comes, both ways, and on the test's word one event put into what the
// program's first connection reads, between two of the compositor's
// messages, as if the compositor had sent it. It serves the socket
// "kelvor-relay" in the compositor's runtime folder.
class CompositorRelay {
public:
    explicit CompositorRelay(const Weston& weston)
        : runtime_(weston.runtimeFolder()), compositor_(address(runtime_ / "kelvor-test")) {
        const sockaddr_un own = address(runtime_ / "kelvor-relay");
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
            listen(listener_, 4) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("the relay cannot listen: ") + std::strerror(errno));
        thread_ = std::thread([this] { run(); });
    }
    CompositorRelay(const CompositorRelay&) = delete;
    CompositorRelay& operator=(const CompositorRelay&) = delete;
    ~CompositorRelay() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wakeUp();
        thread_.join();
        close(listener_);
        close(wake_[0]);
        close(wake_[1]);
    }
    // What the program needs to find the compositor through the relay.
    std::vector<std::string> environment() const {
        return {"WAYLAND_DISPLAY=kelvor-relay", "XDG_RUNTIME_DIR=" + runtime_.string()};
    }
    // Puts `event` into the first connection; whether it went within the
    // patience (it waits for a connection and the end of a message).
    bool send(std::vector<std::uint32_t> event) {
        std::unique_lock lock(mutex_);
        event_ = std::move(event);
        wakeUp();
        return sent_.wait_for(lock, Patience, [this] { return !event_; });
    }

private:
    // One connection: the program's end and the compositor's, and where
    // the compositor's current message ends.
    struct Link {
        int program;
        int compositor;
        std::size_t leftOfMessage = 0;      // its bytes not yet passed on
        std::vector<unsigned char> header;  // the part of the next header passed on
        bool betweenMessages() const { return leftOfMessage == 0 && header.empty(); }
        // Follows the compositor's messages through what was passed on: a
        // header of two words, the second holding the message's size.
        void follow(const unsigned char* data, std::size_t size) {
            while (size > 0) {
                if (leftOfMessage > 0) {
                    const std::size_t part = std::min(leftOfMessage, size);
                    leftOfMessage -= part;
                    data += part;
                    size -= part;
                    continue;
                }
                header.push_back(*data++);
                --size;
                if (header.size() == 8) {
                    std::uint32_t sizeAndOpcode = 0;
                    std::memcpy(&sizeAndOpcode, header.data() + 4, 4);
                    leftOfMessage = (sizeAndOpcode >> 16) - 8;
                    header.clear();
                }
            }
        }
    };

    static sockaddr_un address(const std::filesystem::path& path) {
        sockaddr_un result{};
        result.sun_family = AF_UNIX;
        std::strncpy(result.sun_path, path.c_str(), sizeof result.sun_path - 1);
        return result;
    }
    void wakeUp() const {
        const char byte = 0;
        (void)!write(wake_[1], &byte, 1);
    }
    // Passes on what `from` has, with its descriptors; false at its end.
    static bool pass(int from, int to, Link* compositorSide) {
        unsigned char data[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 253)];
        iovec in{data, sizeof data};
        msghdr received{};
        received.msg_iov = &in;
        received.msg_iovlen = 1;
        received.msg_control = control;
        received.msg_controllen = sizeof control;
        const ssize_t size = recvmsg(from, &received, MSG_CMSG_CLOEXEC);
        if (size <= 0) return false;
        std::vector<int> descriptors;
        for (cmsghdr* c = CMSG_FIRSTHDR(&received); c != nullptr; c = CMSG_NXTHDR(&received, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const auto* fds = reinterpret_cast<const int*>(CMSG_DATA(c));
            descriptors.insert(descriptors.end(), fds, fds + count);
        }
        iovec out{data, static_cast<std::size_t>(size)};
        msghdr sent{};
        sent.msg_iov = &out;
        sent.msg_iovlen = 1;
        alignas(cmsghdr) char outControl[CMSG_SPACE(sizeof(int) * 253)];
        if (!descriptors.empty()) {
            sent.msg_control = outControl;
            sent.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
            cmsghdr* c = CMSG_FIRSTHDR(&sent);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
            std::memcpy(CMSG_DATA(c), descriptors.data(), sizeof(int) * descriptors.size());
        }
        const bool passed = sendmsg(to, &sent, MSG_NOSIGNAL) == size;
        for (const int fd : descriptors) close(fd);
        if (compositorSide != nullptr) compositorSide->follow(data, static_cast<std::size_t>(size));
        return passed;
    }
    void run() {
        std::vector<Link> links;
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                if (stopping_) break;
                if (event_ && !links.empty() && links.front().betweenMessages()) {
                    const auto bytes = static_cast<ssize_t>(event_->size() * 4);
                    if (::send(links.front().program, event_->data(), static_cast<std::size_t>(bytes),
                               MSG_NOSIGNAL) != bytes)
                        ADD_FAILURE() << "the relay could not send its event: " << std::strerror(errno);
                    event_.reset();
                    sent_.notify_all();
                }
            }
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Link& link : links) {
                watched.push_back({link.program, POLLIN, 0});
                watched.push_back({link.compositor, POLLIN, 0});
            }
            if (poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents != 0) {
                char bytes[64];
                (void)!read(wake_[0], bytes, sizeof bytes);
            }
            std::vector<Link> kept;
            for (std::size_t i = 0; i < links.size(); ++i) {
                Link& link = links[i];
                const bool open =
                    (watched[2 + 2 * i].revents == 0 || pass(link.program, link.compositor, nullptr)) &&
                    (watched[3 + 2 * i].revents == 0 || pass(link.compositor, link.program, &link));
                if (open) {
                    kept.push_back(link);
                } else {
                    close(link.program);
                    close(link.compositor);
                }
            }
            links = std::move(kept);
            if (watched[1].revents != 0) {
                const int program = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int compositor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (program >= 0 && compositor >= 0 &&
                    connect(compositor, reinterpret_cast<const sockaddr*>(&compositor_),
                            sizeof compositor_) == 0) {
                    links.push_back({program, compositor, 0, {}});
                } else {
                    ADD_FAILURE() << "the relay cannot reach the compositor: " << std::strerror(errno);
                    if (program >= 0) close(program);
                    if (compositor >= 0) close(compositor);
                }
            }
        }
        for (const Link& link : links) {
            close(link.program);
            close(link.compositor);
        }
    }

    std::filesystem::path runtime_;
    sockaddr_un compositor_;
    int listener_ = -1;
    int wake_[2]{-1, -1};
    std::mutex mutex_;
    std::condition_variable sent_;
    std::optional<std::vector<std::uint32_t>> event_;
    bool stopping_ = false;
    std::thread thread_;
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

// A window's title as Qt's own title bar on Wayland draws it: in the
// application's face (the panel's Arial, which fontconfig gives as
// Liberation Sans) at 14 pixels, cut to its ink. The bar keeps the window's
// background and writes the title in the window's text colour while the
// window has the focus and in the disabled text colour while it has not;
// both drawings, in that order.
std::vector<QImage> drawnTitles(const QString& title) {
    static char name[] = "kelvor_wayland_tests", option[] = "-platform", platform[] = "offscreen";
    char* argv[] = {name, option, platform, nullptr};
    int argc = 3;
    const QGuiApplication application(argc, argv);  // for the fonts
    QFont font;
    font.setFamilies({QStringLiteral("Arial")});
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    const QPalette palette = QGuiApplication::palette();
    const QColor background = palette.color(QPalette::Active, QPalette::Window);
    std::vector<QImage> titles;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled}) {
        QImage drawn(metrics.horizontalAdvance(title) + 8, metrics.height() + 8, QImage::Format_RGB32);
        drawn.fill(background);
        QPainter painter(&drawn);
        painter.setFont(font);
        painter.setPen(palette.color(group, QPalette::WindowText));
        painter.drawText(QPoint(4, 4 + metrics.ascent()), title);
        painter.end();
        QRect ink;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (drawn.pixelColor(x, y) != background) ink |= QRect(x, y, 1, 1);
            }
        }
        titles.push_back(drawn.copy(ink));
    }
    return titles;
}

// The data-error box on Wayland, where Qt draws the title bar and cuts the
// title before its buttons: the box leaves room for the whole "Ошибка
// данных", pixel for pixel as the title font draws it. A box only as wide as
// its text and OK button shows "Ошибка да". Whether the compositor gives the
// new box the focus is its own affair (Weston 14 now and then leaves it with
// the main window, and the title is drawn grey), so either drawing counts.
TEST_F(PanelOnWeston, DataErrorBoxShowsItsWholeTitle) {
    const std::vector<QImage> titles = drawnTitles(QStringLiteral("Ошибка данных"));
    ASSERT_EQ(titles.size(), 2u);
    ASSERT_FALSE(titles[0].isNull());
    ASSERT_FALSE(titles[1].isNull());
    ASSERT_NE(titles[0], titles[1]) << "the focused and the unfocused title look the same";
    const QImage started = x11Picture();
    ASSERT_FALSE(started.isNull());
    ASSERT_EQ(runTool(enterWeston(), westonServer_.display()), 0);
    const std::optional<QPoint> origin = waitForOnWayland(started);
    ASSERT_TRUE(origin);

    // No controller answers: the exchange fails and the box comes up.
    ASSERT_EQ(runTool(clickOn(gid::ReadSettings, *origin), westonServer_.display()), 0);
    const bool shown = eventually([&] {
        const QImage screen = waylandScreen();
        return find(screen, titles[0]).has_value() || find(screen, titles[1]).has_value();
    });
    if (!shown) {
        const auto kept = std::filesystem::current_path();
        titles[0].save(QString::fromStdString((kept / "expected-title-focused.png").string()));
        titles[1].save(QString::fromStdString((kept / "expected-title-unfocused.png").string()));
        waylandScreen().save(QString::fromStdString((kept / "seen-on-wayland.png").string()));
        ADD_FAILURE() << "the whole title is not on the Wayland screen; the pictures are in " << kept;
    }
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

// Under GTK's platform theme GDK has a Wayland connection of its own, and on
// a hang-up of its socket that no read has failed on yet it says "Lost
// connection to Wayland compositor." and ends the process. Played at a moment
// of the test's choosing (tests/qt/gdk_troubles.cpp): the port is put back
// first, and the program's one line gives GDK's reason.
TEST(ProgramLosingTheCompositor, UnderGtksThemeAHangUpThatGdkSeesFirstReleasesThePortAndPrintsOneLine) {
    Weston weston;
    PseudoTerminal pty;
    const termios found = lineSettings(pty);
    std::vector<std::string> environment = weston.environment();
    environment.emplace_back("DISPLAY");
    const Theme theme = gtkTheme();
    environment.insert(environment.end(), theme.environment.begin(), theme.environment.end());
    environment.insert(environment.end(), {"LD_PRELOAD=" KELVOR_GDK_TROUBLES, "KELVOR_GDK_TROUBLE=hang-up"});
    Panel panel(pty, environment);
    ASSERT_TRUE(hasGdk(panel.program->pid())) << "GDK loaded";
    panel.program->closeInput();
    const int status = panel.program->waitWithin();
    ASSERT_TRUE(status != ChildTimedOut && WIFEXITED(status)) << describeStatus(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(withoutToolkitNotes(panel.program->readError()),
              "kelvor-panel: lost the display: Lost connection to Wayland compositor\n");
    EXPECT_TRUE(sameLineSettings(lineSettings(pty), found)) << "the line settings were not put back";
    EXPECT_EQ(openAsUnprivileged(pty.slavePath()), 0) << "the terminal's exclusive mode was not released";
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
            const std::size_t filler = testing::fillStandardError(panel.program->pid());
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

// An event of the compositor's: object, opcode, and the arguments as words.
std::vector<std::uint32_t> compositorEvent(std::uint32_t object, std::uint16_t opcode,
                                           std::vector<std::uint32_t> arguments) {
    std::vector<std::uint32_t> event{object, 0};
    event.insert(event.end(), arguments.begin(), arguments.end());
    event[1] = static_cast<std::uint32_t>(event.size() * 4) << 16 | opcode;
    return event;
}

// A string argument: its length with the closing zero, then its bytes in
// whole words.
std::vector<std::uint32_t> stringArgument(const std::string& text) {
    std::vector<std::uint32_t> words((text.size() + 4) / 4 + 1, 0);
    words[0] = static_cast<std::uint32_t>(text.size() + 1);
    std::memcpy(words.data() + 1, text.data(), text.size());
    return words;
}

// The compositor turning the program away after start-up: libwayland
// writes its own complaint through its log handler, on whichever of Qt's
// threads reads the event; an event that the display does not have it
// reports while it holds the connection's lock. After start-up the program
// passes the complaint on to standard error as libwayland wrote it, and then
// reports the lost display in its one line. A handler that went back into
// the toolkit (the one that holds messages back at start-up) would deadlock
// on that lock, and the program would hang with the port held.
TEST(ProgramLosingTheCompositor, PassesOnLibwaylandsComplaintThenPrintsItsOneLine) {
    std::vector<std::uint32_t> protocolError{1, 3};  // on the display itself, "implementation"
    const std::vector<std::uint32_t> text = stringArgument("kelvor-test has turned this client away");
    protocolError.insert(protocolError.end(), text.begin(), text.end());
    // libwayland names the object as "wl_display@1" up to 1.21 (Debian 12)
    // and as "wl_display#1" from 1.22 on (Debian 13).
    struct Misdeed {
        const char* what;
        std::vector<std::uint32_t> event;
        std::vector<std::string> complaints;  // as one libwayland or another writes it
    };
    const Misdeed misdeeds[] = {
        {"a protocol error",
         compositorEvent(1, 0, protocolError),
         {"wl_display@1: error 3: kelvor-test has turned this client away\n",
          "wl_display#1: error 3: kelvor-test has turned this client away\n"}},
        {"an event that the display does not have",
         compositorEvent(1, 7, {}),
         {"interface 'wl_display' has no event 7\n"}},
    };
    for (const Theme& theme : {noTheme(), gtkTheme()}) {
        for (const Misdeed& misdeed : misdeeds) {
            for (int round = 1; round <= 3; ++round) {
                SCOPED_TRACE(std::string(theme.name) + ", " + misdeed.what + ", round " +
                             std::to_string(round));
                Weston weston;
                CompositorRelay relay(weston);
                PseudoTerminal pty;
                const termios found = lineSettings(pty);
                std::vector<std::string> environment = relay.environment();
                environment.emplace_back("DISPLAY");
                environment.insert(environment.end(), theme.environment.begin(), theme.environment.end());
                Panel panel(pty, environment);
                ASSERT_EQ(withoutToolkitNotes(panel.program->readError(std::chrono::seconds(1))), "")
                    << "at start-up";

                ASSERT_TRUE(relay.send(misdeed.event)) << "the program's connection did not come";
                const int status = panel.program->waitWithin();
                ASSERT_NE(status, ChildTimedOut)
                    << "the program did not end when its compositor turned it away; its standard error: "
                    << panel.program->readError(std::chrono::seconds(1));
                ASSERT_TRUE(WIFEXITED(status)) << describeStatus(status);
                EXPECT_EQ(WEXITSTATUS(status), 1);
                const std::string error = withoutToolkitNotes(panel.program->readError());
                const std::string lostLine =
                    "kelvor-panel: lost the display: The Wayland connection experienced a fatal error: ";
                EXPECT_TRUE(std::any_of(
                    misdeed.complaints.begin(), misdeed.complaints.end(),
                    [&](const std::string& complaint) { return error.starts_with(complaint + lostLine); }))
                    << error;
                EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 2) << error;
                EXPECT_TRUE(sameLineSettings(lineSettings(pty), found))
                    << "the line settings were not put back";
                EXPECT_EQ(openAsUnprivileged(pty.slavePath()), 0)
                    << "the terminal's exclusive mode was not released";
            }
        }
    }
}

}  // namespace
}  // namespace kelvor
