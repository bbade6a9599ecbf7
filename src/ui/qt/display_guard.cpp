// One clear line and exit code 1 when Qt cannot open the display, or loses it.
#include "ui/qt/display_guard.h"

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
std::function<void()>* onDisplayLost = nullptr;

// Another thread is ending the process for a lost display. Qt ends it right
// after its message, with the port still held, so this thread must not go
// back to Qt: it sleeps until the process ends.
[[noreturn]] void waitForTheEnd() {
    for (;;) pause();
}

// Qt reports a broken connection with a warning, from the main thread or
// from the thread that reads the compositor's events (from both at once, at
// times), and then ends the process with exit() or _exit(). Every message
// is a moment to look at the connection; the first thread to find it broken
// closes the port, prints the one line and ends the process, before Qt can.
void lossGuardHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && displayConnectionBroken()) {
        LossState expected = LossState::Guarding;
        if (lossState.compare_exchange_strong(expected, LossState::Ending)) {
            (*onDisplayLost)();
            const QString reason = text.section(u'\n', 0, 0).trimmed();
            std::fprintf(stderr, "kelvor-panel: lost the display: %s\n", reason.toLocal8Bit().constData());
            std::fflush(stderr);
            std::_Exit(ExitNoWindow);
        }
        if (expected == LossState::Ending) waitForTheEnd();
    }
    if (handlerBeforeLossGuard != nullptr) {
        handlerBeforeLossGuard(type, context, text);
    } else {
        qt_message_output(type, context, text);
    }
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

DisplayLossGuard::DisplayLossGuard(std::function<void()> onLost) {
#if KELVOR_WATCH_X11
    if (const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>(); x11 != nullptr)
        x11Connection = x11->connection();
#endif
    if (QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface(); native != nullptr)
        waylandDisplay = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    onDisplayLost = new std::function<void()>(std::move(onLost));
    lossState = LossState::Guarding;
    handlerBeforeLossGuard = qInstallMessageHandler(lossGuardHandler);
}

// A loss being handled on another thread ends the process; the port and
// the callback must stay until it has.
DisplayLossGuard::~DisplayLossGuard() {
    LossState expected = LossState::Guarding;
    if (!lossState.compare_exchange_strong(expected, LossState::Off)) waitForTheEnd();
    qInstallMessageHandler(handlerBeforeLossGuard);
    delete onDisplayLost;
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
