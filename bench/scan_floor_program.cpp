// SPDX-License-Identifier: GPL-3.0-or-later
// The scan's floor as a program of its own, beside the start-up of
// kelvor-panel: one first opening of a pseudo-terminal with the scan's floor
// in a process that has just started, so that its helper threads are started
// by that scan, as the program's first opening starts the port layer's.
//
//   kelvor_scan_floor          prints "opening NS processes P descriptors D":
//                              the opening's time on the monotonic clock and
//                              what its scan looked at
//   kelvor_scan_floor --work   prints the floor's work list, a step a line
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/floor_serial_port.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--work") == 0) {
        for (const std::string_view step : kelvor::bench::ScanFloorWork)
            std::printf("%.*s\n", static_cast<int>(step.size()), step.data());
        return 0;
    }
    int master = -1, slave = -1;
    char name[64]{};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("kelvor_scan_floor: openpty");
        return 1;
    }
    ::close(slave);
    kelvor::bench::ScanFloorSerialPort port;
    const auto start = std::chrono::steady_clock::now();
    const bool opened = port.open(name, kelvor::ControllerPortParameters) == kelvor::OpenResult::Opened;
    const auto took = std::chrono::steady_clock::now() - start;
    if (!opened) {
        std::fprintf(stderr, "kelvor_scan_floor: %s did not open\n", name);
        return 1;
    }
    std::printf("opening %lld processes %zu descriptors %zu\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()),
                port.lastScan().processes, port.lastScan().descriptors);
    port.close();
    ::close(master);
    return 0;
}
