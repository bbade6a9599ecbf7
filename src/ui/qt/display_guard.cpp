// SPDX-License-Identifier: GPL-3.0-or-later
// One clear line and exit code 1 when Qt cannot open the display, or loses it.
#include "ui/qt/display_guard.h"

#include <dlfcn.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client-core.h>
#if KELVOR_WATCH_X11
#include <xcb/xcb.h>
#endif

#include <qpa/qplatformnativeinterface.h>

#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/panel_app.h"

namespace kelvor::qt {
namespace {

// A message held back, with what its context pointed to (static texts).
struct Held {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
QList<Held>* heldMessages = nullptr;

// The reason in a few words: the platform's own complaint ("could not
// connect to display :3") where it made one, else the first line of Qt's.
QString reasonFor(const QString& fatalText) {
    if (heldMessages != nullptr) {
        for (const Held& held : *heldMessages) {
            if (held.type == QtWarningMsg || held.type == QtCriticalMsg)
                return held.text.section(u'\n', 0, 0);
        }
    }
    return fatalText.section(u'\n', 0, 0);
}

void guardHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        QString reason = reasonFor(text).trimmed();
        if (reason.endsWith(u'.')) reason.chop(1);
        if (qEnvironmentVariableIsEmpty("DISPLAY") && reason.endsWith(u"display"))
            reason += u" (DISPLAY is not set)";
        std::fprintf(stderr, "kelvor-panel: cannot open the display: %s\n", reason.toLocal8Bit().constData());
        std::fflush(stderr);
        // Nothing of the panel exists yet: no window, no port, no font.
        std::_Exit(ExitNoWindow);
    }
    if (heldMessages != nullptr) {
        heldMessages->append({type, context.file, context.line, context.function, context.category, text});
    }
}

// The connections to the display server that the loaded platform plugin
// holds: the X server's (xcb) or the Wayland compositor's. Noted once on the
// main thread, looked at from whichever thread Qt reports from.
#if KELVOR_WATCH_X11
std::atomic<xcb_connection_t*> x11Connection{nullptr};
#endif
std::atomic<wl_display*> waylandDisplay{nullptr};

// GDK's connection to the display, where Qt's GTK platform theme has opened
// one. The program is not linked with GDK; the theme's plugin, loaded with
// its own symbols, brought it and the libraries it needs.
template <typename Function>
Function loadedFunction(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    auto* function = reinterpret_cast<Function>(dlsym(handle, name));
    dlclose(handle);  // still loaded: the plugin holds it
    return function;
}

template <typename Function>
Function gdkFunction(const char* name) {
    return loadedFunction<Function>("libgdk-3.so.0", name);
}

bool isInstanceOf(void* instance, const char* typeFunction) {
    using TypeFunction = gsize (*)();  // a GType
    using IsA = gboolean (*)(void*, gsize);
    const auto type = gdkFunction<TypeFunction>(typeFunction);
    const auto isA = loadedFunction<IsA>("libgobject-2.0.so.0", "g_type_check_instance_is_a");
    return type != nullptr && isA != nullptr && isA(instance, type()) != 0;
}

// GDK also ends the process when its socket reports the server's end gone
// before any read has failed.
bool hungUp(int fd) {
    pollfd socket{fd, POLLIN, 0};
    return fd >= 0 && poll(&socket, 1, 0) == 1 && (socket.revents & (POLLHUP | POLLERR)) != 0;
}

bool gdkConnectionBroken() {
    const auto defaultDisplay = gdkFunction<void* (*)()>("gdk_display_get_default");
    void* display = defaultDisplay != nullptr ? defaultDisplay() : nullptr;
    if (display == nullptr) return false;
    if (isInstanceOf(display, "gdk_wayland_display_get_type")) {
        const auto wlDisplayOf = gdkFunction<wl_display* (*)(void*)>("gdk_wayland_display_get_wl_display");
        wl_display* wayland = wlDisplayOf != nullptr ? wlDisplayOf(display) : nullptr;
        return wayland != nullptr &&
               (wl_display_get_error(wayland) != 0 || hungUp(wl_display_get_fd(wayland)));
    }
    if (isInstanceOf(display, "gdk_x11_display_get_type")) {
        const auto xDisplayOf = gdkFunction<void* (*)(void*)>("gdk_x11_display_get_xdisplay");
        const auto xcbOf = loadedFunction<void* (*)(void*)>("libX11-xcb.so.1", "XGetXCBConnection");
        const auto hasError = loadedFunction<int (*)(void*)>("libxcb.so.1", "xcb_connection_has_error");
        const auto fdOf = loadedFunction<int (*)(void*)>("libxcb.so.1", "xcb_get_file_descriptor");
        void* xDisplay = xDisplayOf != nullptr ? xDisplayOf(display) : nullptr;
        void* xcb = xDisplay != nullptr && xcbOf != nullptr ? xcbOf(xDisplay) : nullptr;
        return xcb != nullptr && hasError != nullptr && fdOf != nullptr &&
               (hasError(xcb) != 0 || hungUp(fdOf(xcb)));
    }
    return false;
}

// Whether the connection to the display server has failed for good. Both
// libraries keep the first fatal error of a connection and never clear it.
bool displayConnectionBroken() {
#if KELVOR_WATCH_X11
    if (xcb_connection_t* connection = x11Connection.load(); connection != nullptr)
        return xcb_connection_has_error(connection) != 0;
#endif
    if (wl_display* display = waylandDisplay.load(); display != nullptr)
        return wl_display_get_error(display) != 0;
    return false;
}

// Guarding: the guard exists and no loss has been seen. Ending: one thread
// has seen the loss and is closing the port and ending the process. Off: the
// guard is gone, and Qt ends the process by itself.
enum class LossState { Guarding, Ending, Off };
std::atomic<LossState> lossState{LossState::Guarding};
QtMessageHandler handlerBeforeLossGuard = nullptr;
void (*onDisplayLost)() = nullptr;

// Another thread is ending the process for a lost display. Qt ends it right
// after its message, with the port still held, so this thread must not go
// back to Qt: it sleeps until the process ends.
[[noreturn]] void waitForTheEnd() {
    for (;;) pause();
}

// The reason for the program's one line, from the first line of the report:
// GDK starts some of its own with the program's name ("kelvor-panel: Fatal
// IO error 11 (...) on X server :1."), which the line has already, and ends
// them with a full stop or, in "The application 'kelvor-panel' lost its
// connection to the display :1;", a semicolon.
QString lossReason(const QString& report) {
    QString reason = report.section(u'\n', 0, 0).trimmed();
    const char* programName = g_get_prgname();
    for (const QString& name : {QStringLiteral("kelvor-panel"),
                                programName != nullptr ? QString::fromUtf8(programName) : QString()}) {
        if (!name.isEmpty() && reason.startsWith(name + QStringLiteral(": ")))
            reason = reason.mid(name.size() + 2).trimmed();
    }
    if (reason.endsWith(u'.') || reason.endsWith(u';')) reason.chop(1);
    return reason;
}

// The first thread to find the display lost closes the port, prints the one
// line and ends the process; a later one waits for that end. Returns only
// when the guard is off.
void displayLost(const QString& report) {
    LossState expected = LossState::Guarding;
    if (lossState.compare_exchange_strong(expected, LossState::Ending)) {
        onDisplayLost();
        const QString reason = lossReason(report);
        std::fprintf(stderr, "kelvor-panel: lost the display: %s\n", reason.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(ExitNoWindow);
    }
    if (expected == LossState::Ending) waitForTheEnd();
}

// Qt reports a broken connection with a warning, from the main thread or
// from the thread that reads the compositor's events (from both at once, at
// times), and then ends the process with exit() or _exit(). Every message
// is a moment to look at the connection; the first thread to find it broken
// closes the port, prints the one line and ends the process, before Qt can.
void lossGuardHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // While another thread ends the process, nothing more is printed.
    if (lossState.load() == LossState::Ending) waitForTheEnd();
    if (type != QtDebugMsg && type != QtInfoMsg && displayConnectionBroken()) displayLost(text);
    if (handlerBeforeLossGuard != nullptr) {
        handlerBeforeLossGuard(type, context, text);
    } else {
        qt_message_output(type, context, text);
    }
}

// GDK, under Qt's GTK platform theme, reads the display on the main thread
// through GLib. When its connection breaks it logs one message ("Error
// reading events from display: Broken pipe" on Wayland, a debug note on
// X11) and calls _exit(1) at once: no exit handler runs, and GLib's log
// writer is the last moment the program has. The writer stays for the whole
// run (GLib takes one, once); it acts only while the loss guard is on.
GLogWriterOutput gdkLossWriter(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    if (lossState.load() == LossState::Ending) waitForTheEnd();
    if (lossState.load() == LossState::Guarding) {
        QString domain, message;
        for (gsize i = 0; i < count; ++i) {
            const auto* value = static_cast<const char*>(fields[i].value);
            const qsizetype length = fields[i].length < 0 ? -1 : static_cast<qsizetype>(fields[i].length);
            if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = QString::fromUtf8(value, length);
            if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = QString::fromUtf8(value, length);
        }
        if (domain == u"Gdk" && (gdkConnectionBroken() || displayConnectionBroken())) displayLost(message);
    }
    return g_log_writer_default(level, fields, count, data);
}

// libwayland-client writes its complaints (XDG_RUNTIME_DIR not set, say)
// straight to standard error. While Qt connects they are held back with the
// toolkit's messages, so that a failed start prints one line; afterwards
// they go to standard error as before, since they may be written while the
// library holds its connection's lock.
void heldWaylandLog(const char* format, va_list arguments) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    QString message = QString::fromLocal8Bit(text).trimmed();
    if (message.startsWith(u"error: ")) message.remove(0, 7);
    qWarning("%s", message.toLocal8Bit().constData());
}

void waylandLogToStandardError(const char* format, va_list arguments) {
    std::vfprintf(stderr, format, arguments);
}

}  // namespace

DisplayLossGuard::DisplayLossGuard(void (*onLost)()) {
#if KELVOR_WATCH_X11
    if (const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>(); x11 != nullptr)
        x11Connection = x11->connection();
#endif
    if (QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface(); native != nullptr)
        waylandDisplay = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    onDisplayLost = onLost;
    lossState = LossState::Guarding;
    handlerBeforeLossGuard = qInstallMessageHandler(lossGuardHandler);
    static const bool gdkWatched = [] {
        g_log_set_writer_func(gdkLossWriter, nullptr, nullptr);
        return true;
    }();
    (void)gdkWatched;
}

// A loss being handled on another thread ends the process; the port and
// the callback must stay until it has.
DisplayLossGuard::~DisplayLossGuard() {
    LossState expected = LossState::Guarding;
    if (!lossState.compare_exchange_strong(expected, LossState::Off)) waitForTheEnd();
    qInstallMessageHandler(handlerBeforeLossGuard);
    onDisplayLost = nullptr;
}

DisplayGuard::DisplayGuard() {
    heldMessages = new QList<Held>;
    previousHandler = qInstallMessageHandler(guardHandler);
    wl_log_set_handler_client(heldWaylandLog);
}

DisplayGuard::~DisplayGuard() {
    wl_log_set_handler_client(waylandLogToStandardError);
    qInstallMessageHandler(previousHandler);
    QList<Held>* held = heldMessages;
    heldMessages = nullptr;
    for (const Held& message : *held) {
        const QMessageLogContext context(message.file, message.line, message.function, message.category);
        qt_message_output(message.type, context, message.text);
    }
    delete held;
}

}  // namespace kelvor::qt
