// kelvor-panel's start-up for the benchmarks: the program's own window,
// serial port and loop, ending as through the close box once every one of
// the 61 gadgets and MainWindow itself have been painted for the first time.
// It prints "painted" and the monotonic clock's time in nanoseconds then.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>
#include <string_view>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "link/posix/posix_serial_port.h"
#include "ui/gadget_table.h"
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
    bool open(std::string_view name, const kelvor::PortParameters& parameters) override {
        if (kelvor::posix::serialDevicePath(name).starts_with("/dev/ttyS")) return false;
        return port_.open(name, parameters);
    }
    void close() override { port_.close(); }

private:
    kelvor::posix::PosixSerialPort port_;
};

// Notes the first paint of MainWindow and of each gadget (the widgets named
// "gadgetN" by the front end) and posts the close request once all are in.
class FirstPaintWatch final : public QObject {
public:
    explicit FirstPaintWatch(kelvor::EventQueue& events) : events_(events) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            const QString name = object->objectName();
            if (name.startsWith(u"gadget")) {
                painted_.insert(name.mid(6).toInt());
            } else if (object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) {
                windowPainted_ = true;
            }
            if (windowPainted_ && painted_.size() == kelvor::Gadgets.size()) {
                done_ = true;
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("painted %lld\n",
                            static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                events_.post(kelvor::Event::close());
            }
        }
        return false;
    }

private:
    kelvor::EventQueue& events_;
    std::set<int> painted_;
    bool windowPainted_ = false;
    bool done_ = false;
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
    FirstPaintWatch watch(events);
    application->installEventFilter(&watch);
    kelvor::qt::QtPanelWindow window(events);
    MachinePortsLeftAlone port;
    kelvor::qt::TerminationSignals terminationSignals([&events] { events.post(kelvor::Event::close()); });
    kelvor::PanelApp app(window, window, port, events);
    const int exitCode = app.run();
    if (exitCode == kelvor::ExitNoWindow)
        std::fputs("kelvor_qt_startup_probe: cannot create the main window\n", stderr);
    return exitCode;
}
