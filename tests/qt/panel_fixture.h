// SPDX-License-Identifier: GPL-3.0-or-later
// The panel started on the real Qt window, with a serial port that logs what
// the core asks of it and hands it on to a real (or fake) port.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/panel_app.h"
#include "link/linux/linux_serial_port.h"
#include "support/qt_printers.h"
#include "ui/qt/qt_panel_window.h"

namespace kelvor::testing {

using Log = std::vector<std::string>;

// Logs every open and close, then lets the real port do them. The machine's
// own serial ports (COM1 to COM20) are left alone: other programs on a
// shared machine may use them, so they fail here without being touched.
class LoggingPort final : public SerialPort {
public:
    explicit LoggingPort(Log& log) : log_(log) {}
    // From now on the name leads to the device at `path` (a pseudo-terminal,
    // say), which the real port opens in its place.
    void route(const std::string& name, const std::string& path) { routes_[name] = path; }
    bool isOpen() const override { return port_.isOpen(); }
    OpenResult open(std::string_view name, const PortParameters& parameters) override {
        const auto routed = routes_.find(std::string(name));
        const std::string device = routed != routes_.end() ? routed->second : std::string(name);
        const bool machinePort = gnulinux::serialDevicePath(device).starts_with("/dev/ttyS");
        const OpenResult result = machinePort ? OpenResult::OpenRefused : port_.open(device, parameters);
        log_.push_back((result == OpenResult::Opened ? "opened " : "failed ") + std::string(name));
        return result;
    }
    void close() override {
        log_.push_back("close");
        port_.close();
    }

private:
    Log& log_;
    gnulinux::LinuxSerialPort port_;
    std::map<std::string, std::string> routes_;
};

// While it lives, clicks the OK button of each data-error box as soon as the
// box is on screen, as a user would, so that the pass that showed it goes
// on; `whenShown` first looks at the box. Counts the boxes.
class MessageBoxDismisser {
public:
    explicit MessageBoxDismisser(std::function<void(QMessageBox&)> whenShown = {})
        : whenShown_(std::move(whenShown)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            ++boxes;
            if (whenShown_) whenShown_(*box);
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, ok->mapTo(box, ok->rect().center()));
        });
        timer_.start(5);
    }
    int boxes = 0;

private:
    std::function<void(QMessageBox&)> whenShown_;
    QTimer timer_;
};

struct QtPanel {
    Log log;
    EventQueue events;
    qt::QtPanelWindow window{events};
    LoggingPort port{log};
    PanelApp app{window, window, port, events};

    // Starts the panel, waits until MainWindow is active, forgets start-up.
    void start() {
        if (!app.startUp()) throw std::runtime_error("start-up failed");
        QWidget* main = window.mainWindow();
        main->activateWindow();
        if (!QTest::qWaitForWindowActive(main)) throw std::runtime_error("MainWindow not active");
        settle();
        log.clear();
    }
    // Lets Qt deliver what is pending, then runs a turn for each queued event.
    int settle() {
        int passes = 0;
        QApplication::processEvents();
        while (!events.empty()) {
            app.turn();
            ++passes;
            QApplication::processEvents();
        }
        return passes;
    }
    ~QtPanel() {
        if (window.mainWindow() != nullptr) app.shutDown();
    }

    QWidget* widget(int number) const { return window.gadgetWidget(number); }
    QPushButton* button(int number) const { return qobject_cast<QPushButton*>(widget(number)); }
    QLabel* label(int number) const { return qobject_cast<QLabel*>(widget(number)); }
    QComboBox* portList() const { return window.portList(); }
    QLineEdit* portEdit() const { return window.portList()->lineEdit(); }
    std::string text(int number) { return window.readText(number); }
    // A left click in the middle of the gadget, given to MainWindow's window
    // as the window system's input is, so that modality and double clicks
    // are Qt's own.
    void click(int number) {
        QTest::mouseClick(window.mainWindow()->windowHandle(), Qt::LeftButton, {},
                          widget(number)->geometry().center());
    }
    // Replaces the port list's text by typing, as a user would.
    void typePortName(const std::string& name) {
        portEdit()->selectAll();
        QTest::keyClick(portEdit(), Qt::Key_Delete);
        // Key by key with the characters' texts, Cyrillic ones included.
        for (const QChar c : QString::fromStdString(name)) {
            QTest::sendKeyEvent(QTest::Click, portEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
};

}  // namespace kelvor::testing
