// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of the panel program for the tests: the same start-up, window,
// serial port, loop, termination signals and display-loss handling, with a
// port name typed into the port list. It prints the port status line, keeps
// running until its standard input ends, then closes as the program does.
// With "read" after the name it then presses gid::ReadSettings and prints
// "message box" once the data-error box is up.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "panel_fixture.h"
#include "ui/qt/display_guard.h"
#include "ui/qt/termination_signals.h"

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "read") == 0)) {
        std::fputs("usage: kelvor_panel_probe PORT-NAME [read]\n", stderr);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvor::qt::QtPanelWindow::prepareApplication();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    kelvor::testing::QtPanel panel;
    static kelvor::testing::QtPanel* portOwner = &panel;
    kelvor::qt::DisplayLossGuard displayLoss([] { portOwner->port.close(); });
    kelvor::qt::TerminationSignals terminationSignals([&panel] { panel.window.requestClose(); });
    panel.start();
    panel.click(kelvor::gid::PortList);
    panel.typePortName(argv[1]);
    panel.settle();
    std::printf("status: %s\n", panel.text(kelvor::gid::PortStatus).c_str());
    std::fflush(stdout);

    // The end of standard input is this copy's close box.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            panel.window.mainWindow()->close();
        }
    });
    QTimer boxWatch;
    if (argc == 3) {
        QObject::connect(&boxWatch, &QTimer::timeout, [&boxWatch] {
            if (QApplication::activeModalWidget() == nullptr) return;
            boxWatch.stop();
            std::printf("message box\n");
            std::fflush(stdout);
        });
        boxWatch.start(10);
        panel.click(kelvor::gid::ReadSettings);
    }
    while (panel.app.turn()) {
    }
    panel.app.shutDown();
    std::printf("closed\n");
    return 0;
}
