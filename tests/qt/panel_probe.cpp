// A copy of the panel program for the tests: the same start-up, window,
// serial port and loop, with a port name typed into the port list. It prints
// the port status line, keeps running until its standard input ends, then
// closes as the program does.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "panel_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kelvor_panel_probe PORT-NAME\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvor::qt::QtPanelWindow::prepareApplication();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    kelvor::testing::QtPanel panel;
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
    while (panel.app.turn()) {
    }
    panel.app.shutDown();
    std::printf("closed\n");
    return 0;
}
