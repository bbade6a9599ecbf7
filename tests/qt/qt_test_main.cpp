// Runs the Qt front end's tests in one QApplication, on Qt's offscreen
// platform unless the test command chose another (an Xvfb display).
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/qt/qt_panel_window.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvor::qt::QtPanelWindow::prepareApplication();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
