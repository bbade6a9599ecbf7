// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the termios port's opening on the machine as it is (the
// benchmark script runs them again beside crowds of processes): the first
// opening of a terminal and the reopening of the one just held, as the port
// selector makes them, each against two floors: the scan's floor followed by
// the bare opening, and the bare opening alone (bench/floor_serial_port.h).
// The terminals are pseudo-terminals of the benchmark's own. The scan's
// floor reports what it looked at as the counters "processes" and
// "descriptors".
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <type_traits>

#include "bench/floor_serial_port.h"
#include "link/linux/linux_serial_port.h"

namespace {

using namespace kelvor;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal pair held by the benchmark: its own process is never
// counted as a holder.
struct Pty {
    Pty() {
        char name[64]{};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Port>
void countScan(benchmark::State& state, const Port& port) {
    if constexpr (std::is_same_v<Port, bench::ScanFloorSerialPort>) {
        state.counters["processes"] = static_cast<double>(port.lastScan().processes);
        state.counters["descriptors"] = static_cast<double>(port.lastScan().descriptors);
    }
}

// The opening of a terminal that nobody held a moment ago.
template <typename Port>
void firstOpening(benchmark::State& state) {
    for (auto _ : state) {
        Pty pty;
        Port port;
        const auto start = Clock::now();
        const bool opened = port.open(pty.path, ControllerPortParameters) == OpenResult::Opened;
        state.SetIterationTime(secondsSince(start));
        if (!opened) {
            state.SkipWithError("the terminal did not open");
            return;
        }
        countScan(state, port);
    }
}

// The port selector's reopening of the port it holds: closed, then opened
// again by the same name.
template <typename Port>
void reopening(benchmark::State& state) {
    Pty pty;
    Port port;
    if (port.open(pty.path, ControllerPortParameters) != OpenResult::Opened) {
        state.SkipWithError("the terminal did not open");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        port.close();
        const bool opened = port.open(pty.path, ControllerPortParameters) == OpenResult::Opened;
        state.SetIterationTime(secondsSince(start));
        if (!opened) {
            state.SkipWithError("the terminal did not open again");
            return;
        }
    }
    countScan(state, port);
}

void BM_PortFirstOpening(benchmark::State& state) { firstOpening<gnulinux::LinuxSerialPort>(state); }
void BM_ScanFloorFirstOpening(benchmark::State& state) { firstOpening<bench::ScanFloorSerialPort>(state); }
void BM_BareFirstOpening(benchmark::State& state) { firstOpening<bench::FloorSerialPort>(state); }
void BM_PortReopening(benchmark::State& state) { reopening<gnulinux::LinuxSerialPort>(state); }
void BM_ScanFloorReopening(benchmark::State& state) { reopening<bench::ScanFloorSerialPort>(state); }
void BM_BareReopening(benchmark::State& state) { reopening<bench::FloorSerialPort>(state); }

BENCHMARK(BM_PortFirstOpening)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanFloorFirstOpening)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFirstOpening)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PortReopening)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanFloorReopening)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareReopening)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
