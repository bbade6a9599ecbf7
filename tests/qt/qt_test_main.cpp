// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the Qt front end's tests in one QApplication, on Qt's offscreen
// platform unless the test command chose another (an Xvfb display), with
// the platform theme it chose.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/qt/qt_panel_window.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's platform theme is the one KELVOR_QT_THEME names (gtk3, say), else
    // none, whatever desktop the tests run in: GTK's theme, which Qt loads on
    // GNOME and its kin, changes what the window does.
    for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_DESKTOP",
                                "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
        qunsetenv(desktop);
    if (const QByteArray theme = qgetenv("KELVOR_QT_THEME"); !theme.isEmpty()) {
        qputenv("QT_QPA_PLATFORMTHEME", theme);
    } else {
        qunsetenv("QT_QPA_PLATFORMTHEME");
    }
    kelvor::qt::QtPanelWindow::prepareApplication();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
