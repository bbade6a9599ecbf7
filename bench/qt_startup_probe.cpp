// SPDX-License-Identifier: GPL-3.0-or-later
// kelvor-panel's start-up for the benchmarks: the program's own window,
// serial port and loop, ending as through the close box once MainWindow and
// every one of the gadgets are on the screen (bench/qt_first_frame.h).
#include <QApplication>
#include <cstdio>
#include <optional>
#include <string_view>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "app/panel_table.h"
#include "bench/qt_first_frame.h"
#include "link/linux/linux_serial_port.h"
#include "ui/qt/display_guard.h"
#include "ui/qt/qt_panel_window.h"
#include "ui/qt/termination_signals.h"

namespace {

// The program's serial port, except that the machine's own ports (COM1 to
// COM20) fail without being touched: the benchmark starts the panel many
// times on a shared machine. The opening that is left out is a handful of
// system calls, next to nothing against the start-up being measured.
class MachinePortsLeftAlone final : public kelvor::SerialPort {
public:
    bool isOpen() const override { return port_.isOpen(); }
    kelvor::OpenResult open(std::string_view name, const kelvor::PortParameters& parameters) override {
        if (kelvor::gnulinux::serialDevicePath(name).starts_with("/dev/ttyS"))
            return kelvor::OpenResult::OpenRefused;
        return port_.open(name, parameters);
    }
    void close() override { port_.close(); }

private:
    kelvor::gnulinux::LinuxSerialPort port_;
};

}  // namespace

int main(int, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    std::optional<QApplication> application;
    {
        kelvor::qt::DisplayGuard guard;
        application.emplace(qtArgc, qtArgv);
    }

    kelvor::EventQueue events;
    kelvor::bench::FirstFrame firstFrame(static_cast<int>(kelvor::Gadgets.size()),
                                         [&events] { events.post(kelvor::Event::close()); });
    kelvor::qt::QtPanelWindow window(events);
    MachinePortsLeftAlone port;
    kelvor::qt::TerminationSignals terminationSignals([&events] { events.post(kelvor::Event::close()); });
    kelvor::PanelApp app(window, window, port, events);
    const int exitCode = app.run();
    if (exitCode == kelvor::ExitNoWindow)
        std::fputs("kelvor_qt_startup_probe: cannot create the main window\n", stderr);
    return exitCode;
}
