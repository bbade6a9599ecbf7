// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of one pass of the handler chain over a gadget surface and a
// serial port that do nothing, against a chain of as many do-nothing handlers.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/handler_chain.h"
#include "empty_chain.h"
#include "link/port_selector.h"
#include "link/serial_port.h"
#include "settings/controller_settings.h"
#include "ui/gadget_ops.h"
#include "ui/gadget_table.h"

namespace {

using namespace kelvor;

// Gadgets that take every operation and do nothing with it. The port list's
// edit field always holds one port name; the message box returns at once, so
// a pass for gid::ReadSettings or gid::WriteSettings costs only the call.
class NullGadgets final : public GadgetOps {
public:
    void setText(int, std::string_view) override {}
    std::string readText(int) override { return "COM1"; }
    void applyFont(int, int) override {}
    void setTextColour(int, Rgb) override {}
    void appendItem(int, std::string_view) override {}
    void selectItem(int, int) override {}
    void showMessageBox(std::string_view, std::string_view) override {}
};

// A port that opens every name and holds nothing.
class NullPort final : public SerialPort {
public:
    bool isOpen() const override { return open_; }
    OpenResult open(std::string_view, const PortParameters&) override {
        open_ = true;
        return OpenResult::Opened;
    }
    void close() override { open_ = false; }

private:
    bool open_ = false;
};

// The numbers that raise events (the Tab cycle: the push buttons and the port
// list), then numbers that no handler claims: a value box, a status text, the
// port status line, 0, a negative number and one far beyond the table.
constexpr std::array EventNumbers{
    110, 111, 112, 113, 6,  30, 114, 115, 28, 29, 35, 36, 16,     17,
    20,  21,  41,  42,  47, 48, 91,  4,   50, 92, 0,  -1, 100000,
};

struct Surface {
    ControllerSettings settings{};
    NullGadgets gadgets;
    NullPort port;
    PortSelector portSelector{port, gadgets};
    Panel panel{settings, gadgets, portSelector};
    Surface() { setInitialSettings(settings); }
};

// One pass per iteration, the gadget number going round all of EventNumbers,
// so the switches go off and on and the steppers move both ways.
void BM_PassAllNumbers(benchmark::State& state) {
    Surface surface;
    std::size_t next = 0;
    for (auto _ : state) {
        runHandlerChain(surface.panel, EventNumbers[next]);
        if (++next == EventNumbers.size()) next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PassAllNumbers);

// The baseline: the same walk over the same numbers through as
// many handlers that do nothing.
void BM_EmptyChainAllNumbers(benchmark::State& state) {
    Surface surface;
    std::size_t next = 0;
    for (auto _ : state) {
        bench::runEmptyChain(surface.panel, EventNumbers[next]);
        if (++next == EventNumbers.size()) next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyChainAllNumbers);

// One pass per iteration for a single gadget number, to find the dearest.
void BM_PassOneNumber(benchmark::State& state) {
    Surface surface;
    const int gadget = static_cast<int>(state.range(0));
    for (auto _ : state) runHandlerChain(surface.panel, gadget);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PassOneNumber)->Apply([](benchmark::internal::Benchmark* b) {
    for (const int number : EventNumbers) b->Arg(number);
});

}  // namespace

BENCHMARK_MAIN();
