// One clear line and exit code 1 when Qt cannot open the display, or loses it.
#include "ui/qt/display_guard.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>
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

QtMessageHandler handlerBeforeLossGuard = nullptr;
std::function<void()>* onDisplayLost = nullptr;

// Whether the connection to the X server has failed for good. Other window
// systems' connections are not looked at.
bool displayConnectionBroken() {
    const auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    return connection != nullptr && xcb_connection_has_error(connection) != 0;
}

// Qt reports a broken connection with a warning and then ends the process
// with exit(); every message is a moment to look at the connection.
void lossGuardHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && onDisplayLost != nullptr && displayConnectionBroken()) {
        std::function<void()> onLost = std::move(*onDisplayLost);
        onDisplayLost = nullptr;
        if (onLost) onLost();
        QString reason = text.section(u'\n', 0, 0).trimmed();
        std::fprintf(stderr, "kelvor-panel: lost the display: %s\n", reason.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(ExitNoWindow);
    }
    if (handlerBeforeLossGuard != nullptr) {
        handlerBeforeLossGuard(type, context, text);
    } else {
        qt_message_output(type, context, text);
    }
}

}  // namespace

DisplayLossGuard::DisplayLossGuard(std::function<void()> onLost) {
    onDisplayLost = new std::function<void()>(std::move(onLost));
    handlerBeforeLossGuard = qInstallMessageHandler(lossGuardHandler);
}

DisplayLossGuard::~DisplayLossGuard() {
    qInstallMessageHandler(handlerBeforeLossGuard);
    handlerBeforeLossGuard = nullptr;
    delete onDisplayLost;
    onDisplayLost = nullptr;
}

DisplayGuard::DisplayGuard() {
    heldMessages = new QList<Held>;
    previousHandler = qInstallMessageHandler(guardHandler);
}

DisplayGuard::~DisplayGuard() {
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
