// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of a port-list event in the Qt program on Qt's offscreen
// platform: the focus entering or leaving the port list, the pass it raises
// (the port closed and opened again) and the port status line written and
// painted. The program's own window, core and port stack (the termios port
// behind the lock that the display-loss handling shares), against two
// floors: the same with the scan's floor and the bare opening, and with the
// bare opening alone (bench/floor_serial_port.h).
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <string>
#include <string_view>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "bench/floor_serial_port.h"
#include "link/linux/linux_serial_port.h"
#include "link/linux/locked_serial_port.h"
#include "link/port_selector.h"
#include "ui/gadget_table.h"
#include "ui/qt/qt_panel_window.h"

namespace {

using namespace kelvor;

// Hands on the openings of `allowed` only: the start-up's COM1 names a port
// of the machine, which a benchmark leaves alone.
class OnlyThisName final : public SerialPort {
public:
    OnlyThisName(SerialPort& port, std::string allowed) : port_(port), allowed_(std::move(allowed)) {}
    bool isOpen() const override { return port_.isOpen(); }
    OpenResult open(std::string_view name, const PortParameters& parameters) override {
        return name == allowed_ ? port_.open(name, parameters) : OpenResult::OpenRefused;
    }
    void close() override { port_.close(); }

private:
    SerialPort& port_;
    std::string allowed_;
};

template <typename Device>
void portEvent(benchmark::State& state) {
    int master = -1, slave = -1;
    char name[64]{};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    {
        EventQueue events;
        qt::QtPanelWindow window(events);
        Device device;
        gnulinux::LockedSerialPort locked(device);
        OnlyThisName port(locked, name);
        PanelApp app(window, window, port, events);
        if (!app.startUp()) {
            state.SkipWithError("start-up failed");
            return;
        }
        QApplication::processEvents();
        QComboBox* list = window.portList();
        list->setEditText(QString::fromUtf8(name));  // as typed; the program's setting raises no event
        const std::string opened = portOpenedText(name);
        bool focused = false;
        for (auto _ : state) {
            focused = !focused;
            QFocusEvent event(focused ? QEvent::FocusIn : QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(list, &event);
            while (!events.empty()) app.turn();
            QApplication::processEvents();
            if (window.readText(gid::PortStatus) != opened) {
                state.SkipWithError("the port status line does not say the port opened");
                break;
            }
        }
        app.shutDown();
    }
    close(slave);
    close(master);
}

void BM_ProgramPortEvent(benchmark::State& state) { portEvent<gnulinux::LinuxSerialPort>(state); }
void BM_ScanFloorProgramPortEvent(benchmark::State& state) { portEvent<bench::ScanFloorSerialPort>(state); }
void BM_BareProgramPortEvent(benchmark::State& state) { portEvent<bench::FloorSerialPort>(state); }
BENCHMARK(BM_ProgramPortEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanFloorProgramPortEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareProgramPortEvent)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    benchmark::Initialize(&argc, argv);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
