// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of one gadget event in the Qt front end on Qt's offscreen
// platform: a click on a stepper's button to every value box written
// and painted, against plain widgets doing the same without the panel.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <array>
#include <memory>
#include <set>
#include <string_view>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "settings/steppers.h"
#include "ui/gadget_table.h"
#include "ui/qt/qt_panel_window.h"

namespace {

using namespace kelvor;

// A port that opens nothing: the pass of a button never touches it.
class NoPort final : public SerialPort {
public:
    bool isOpen() const override { return false; }
    OpenResult open(std::string_view, const PortParameters&) override { return OpenResult::NotFound; }
    void close() override {}
};

// Counts paint events of the widgets it is installed on.
class PaintCount final : public QObject {
public:
    long paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A left click in the middle of `button`, given to its window as the
// window system's input is.
void click(QWidget* button) {
    QTest::mouseClick(button->window()->windowHandle(), Qt::LeftButton, {},
                      button->mapTo(button->window(), button->rect().center()));
}

// The plus and minus buttons of the steppers in turn, each pair once up and
// once down, so that every event changes one value box.
std::array<int, 2 * Steppers.size()> stepperButtons() {
    std::array<int, 2 * Steppers.size()> buttons{};
    for (std::size_t k = 0; k < Steppers.size(); ++k) {
        buttons[2 * k] = Steppers[k].plusButton;
        buttons[2 * k + 1] = Steppers[k].minusButton;
    }
    return buttons;
}

// The panel: a click, the pass it raises (every value box written)
// and Qt's painting of what changed, until nothing is left pending.
void BM_QtPanelGadgetEvent(benchmark::State& state) {
    EventQueue events;
    qt::QtPanelWindow window(events);
    NoPort port;
    PanelApp app(window, window, port, events);
    if (!app.startUp()) {
        state.SkipWithError("start-up failed");
        return;
    }
    QApplication::processEvents();
    PaintCount count;
    for (const Stepper& s : Steppers) window.gadgetWidget(s.valueBox)->installEventFilter(&count);
    const auto buttons = stepperButtons();
    std::size_t next = 0;
    for (auto _ : state) {
        click(window.gadgetWidget(buttons[next]));
        while (!events.empty()) app.turn();
        QApplication::processEvents();
        if (++next == buttons.size()) next = 0;
    }
    state.counters["value box paints per event"] =
        benchmark::Counter(static_cast<double>(count.paints), benchmark::Counter::kAvgIterations);
    app.shutDown();
}
BENCHMARK(BM_QtPanelGadgetEvent)->Unit(benchmark::kMicrosecond);

// The baseline: a window of the same size with one button and a label for
// each value box, the button's click setting all their texts (one of them changed),
// delivered and painted the same way.
void BM_PlainWidgetsButtonEvent(benchmark::State& state) {
    QWidget window;
    window.resize(MainWindow.clientWidth, MainWindow.clientHeight);
    auto* button = new QPushButton(QStringLiteral("+"), &window);
    button->setGeometry(10, 10, 40, 20);
    std::array<QLabel*, Steppers.size()> labels{};
    PaintCount count;
    for (std::size_t k = 0; k < labels.size(); ++k) {
        labels[k] = new QLabel(QStringLiteral("0"), &window);
        labels[k]->setGeometry(60, 10 + 30 * static_cast<int>(k), 60, 20);
        labels[k]->installEventFilter(&count);
    }
    int value = 0;
    QObject::connect(button, &QPushButton::clicked, [&] {
        value = value == 0 ? 1 : 0;
        for (std::size_t k = 0; k < labels.size(); ++k)
            labels[k]->setText(QString::number(k == 0 ? value : 0));
    });
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        click(button);
        QApplication::processEvents();
    }
    state.counters["value box paints per event"] =
        benchmark::Counter(static_cast<double>(count.paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlainWidgetsButtonEvent)->Unit(benchmark::kMicrosecond);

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
