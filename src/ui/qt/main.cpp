// SPDX-License-Identifier: GPL-3.0-or-later
// kelvor-panel for Linux: the panel's core over Qt 6 Widgets and a termios serial port.
#include <QApplication>
#include <QSessionManager>
#include <cstdio>
#include <optional>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "link/linux/linux_serial_port.h"
#include "link/linux/locked_serial_port.h"
#include "linux/process_endings.h"
#include "ui/qt/command_line.h"
#include "ui/qt/display_guard.h"
#include "ui/qt/qt_panel_window.h"
#include "ui/qt/termination_signals.h"

int main(int argc, char** argv) {
    // --help and --version, answered before any display or port is touched;
    // the panel itself takes no command line.
    if (const std::optional<int> answered = kelvor::qt::answerCommandLine(argc, argv)) return *answered;
    kelvor::qt::QtPanelWindow::prepareApplication();

    // Qt sees the program's name only.
    static char fallbackName[] = "kelvor-panel";
    int qtArgc = 1;
    char* qtArgv[] = {argv != nullptr && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    std::optional<QApplication> application;
    {
        kelvor::qt::DisplayGuard guard;
        application.emplace(qtArgc, qtArgv);
    }
#if QT_CONFIG(sessionmanager)
    // The panel keeps nothing between runs: a desktop session that is saved
    // (through XSMP on X11) must not start it again at the next log-in, with
    // a session argument that it would refuse, to open COM1 unasked.
    QObject::connect(&*application, &QGuiApplication::saveStateRequest,
                     [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });
#endif

    kelvor::EventQueue events;
    kelvor::qt::QtPanelWindow window(events);
    kelvor::gnulinux::LinuxSerialPort device;
    kelvor::gnulinux::LockedSerialPort port(device);
    // Every ending releases the port before anything else happens.
    kelvor::gnulinux::ProcessEndings endings(kelvor::gnulinux::LockedSerialPort::releaseForGood);
    kelvor::qt::DisplayLossGuard displayLoss(kelvor::gnulinux::LockedSerialPort::releaseForGood);
    kelvor::qt::TerminationSignals terminationSignals([&window] { window.requestClose(); });
    kelvor::PanelApp app(window, window, port, events);
    const int exitCode = app.run();
    if (exitCode == kelvor::ExitNoWindow) std::fputs("kelvor-panel: cannot create the main window\n", stderr);
    return exitCode;
}
