// SPDX-License-Identifier: GPL-3.0-or-later
// kelvor-panel for Linux: the panel's core over Qt 6 Widgets and a termios serial port.
#include <QApplication>
#include <cstdio>
#include <optional>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "link/linux/linux_serial_port.h"
#include "link/linux/locked_serial_port.h"
#include "linux/process_endings.h"
#include "ui/qt/display_guard.h"
#include "ui/qt/qt_panel_window.h"
#include "ui/qt/termination_signals.h"

int main(int, char** argv) {
    kelvor::qt::QtPanelWindow::prepareApplication();

    // The program takes no command line: Qt sees the program's name only.
    static char fallbackName[] = "kelvor-panel";
    int qtArgc = 1;
    char* qtArgv[] = {argv != nullptr && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    std::optional<QApplication> application;
    {
        kelvor::qt::DisplayGuard guard;
        application.emplace(qtArgc, qtArgv);
    }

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
