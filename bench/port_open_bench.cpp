// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the termios port's opening on the machine as it is (the
// benchmark script runs them again beside crowds of processes): the first
// opening of a terminal and the reopening of the one just held, as the port
// selector makes them, each against the floor, the same system calls without
// the scan. The terminals are pseudo-terminals of the benchmark's own.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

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
}

void BM_PortFirstOpening(benchmark::State& state) { firstOpening<gnulinux::LinuxSerialPort>(state); }
void BM_FloorFirstOpening(benchmark::State& state) { firstOpening<bench::FloorSerialPort>(state); }
void BM_PortReopening(benchmark::State& state) { reopening<gnulinux::LinuxSerialPort>(state); }
void BM_FloorReopening(benchmark::State& state) { reopening<bench::FloorSerialPort>(state); }

BENCHMARK(BM_PortFirstOpening)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorFirstOpening)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PortReopening)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorReopening)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
