// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmarks' baseline for the Qt program: an empty QWidget of the
// panel's client size and place, started as the program is, that quits once
// its first frame is on the screen (bench/qt_first_frame.h). With the
// argument "stay" it stays open after that until it is ended by a signal;
// with "text" it also shows one line of text in the toolkit's default font,
// and its first frame is the one in which that text has been drawn.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

#include "bench/qt_first_frame.h"
#include "ui/gadget_table.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    bool stay = false;
    bool text = false;
    for (int k = 1; k < argc; ++k) {
        stay = stay || std::strcmp(argv[k], "stay") == 0;
        text = text || std::strcmp(argv[k], "text") == 0;
    }
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    kelvor::bench::FirstFrame firstFrame(text ? 1 : 0, [stay] {
        if (!stay) QCoreApplication::quit();
    });
    QWidget window;
    window.resize(kelvor::MainWindow.clientWidth, kelvor::MainWindow.clientHeight);
    window.move(kelvor::MainWindow.outerX, kelvor::MainWindow.outerY);
    if (text) (new QLabel(QStringLiteral("Управление контроллером"), &window))->setGeometry(10, 10, 300, 20);
    window.show();
    return application.exec();
}
