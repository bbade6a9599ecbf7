// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the holder scan: the least work that tells whether another
// process holds a terminal, done with the same helper threads, woken the same
// way, as the port layer's scan (src/link/linux/holder_scan.cpp). What the
// port layer takes over this is its own; what this takes is the kernel's.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace kelvor::bench {

// Everything the floor does in one scan, in order; the benchmark script
// prints this list beside the figures. A check that the port layer's scan
// takes on because the guarantee needs it is added here, as a step of its
// own, and in scanForHolder().
inline constexpr std::array<std::string_view, 4> ScanFloorWork{
    "list /proc (getdents64 into one 64 KiB buffer) and keep the numeric names but this process's own",
    "for each process: open /proc/PID/fd, list it (getdents64), close it once its descriptors are looked at",
    "for each descriptor: one statx of /proc/PID/fd/N (AT_STATX_DONT_SYNC, STATX_TYPE), the device "
    "number compared with the terminal's (and for a pseudo-terminal its file system)",
    "shared out among the calling thread and one helper for each further processor it may run on (up "
    "to 16 threads in all), started by the first scan and kept, woken by one broadcast per scan; a "
    "process of more than 512 descriptors is cut into slices of 512 that any thread takes",
};

struct ScanCounts {
    std::size_t processes = 0;    // descriptor folders opened
    std::size_t descriptors = 0;  // descriptors looked at
};

// Whether a process other than this one holds `device` (a terminal's
// number; `filesystem` the file system of its node, which tells the devpts
// instance of a pseudo-terminal). `counts`, when given, receives what the
// scan looked at.
bool scanForHolder(dev_t device, dev_t filesystem, ScanCounts* counts = nullptr);

}  // namespace kelvor::bench
