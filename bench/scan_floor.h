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
inline constexpr std::array<std::string_view, 7> ScanFloorWork{
    "check that /proc is a proc file system (fstatfs), list it (getdents64 into one 64 KiB buffer) and "
    "keep the numeric names but this process's own",
    "for each process: open /proc/PID/fd, read it in slices (getdents64 into 16 KiB, 500 to 700 names "
    "each), close it once its last slice is looked at",
    "for each process: one statx of /proc/PID/task (its link count, 2 and one for each thread); where it "
    "has more than one thread, list /proc/PID/task and compare each thread's descriptor table with the "
    "leader's and with those already looked at (up to 8) by kcmp(KCMP_FILES); where kcmp cannot tell, "
    "every thread's table is looked at",
    "for each table of a thread's own: open /proc/PID/task/TID/fd and read it as a process's, its first "
    "read of a few names only where the leader's descriptors could not be looked at",
    "for each descriptor: one statx of its entry (AT_STATX_DONT_SYNC, STATX_TYPE), the device number "
    "compared with the terminal's (and for a pseudo-terminal its file system) and with /dev/tty's; a "
    "table whose descriptor may not be looked at (EACCES, EPERM) is left there",
    "for a descriptor of the terminal or of /dev/tty: its fdinfo read (one opened with O_PATH holds "
    "nothing); for /dev/tty also /proc/PID/stat read (whether the terminal is its controlling terminal)",
    "shared out among the calling thread and one helper for each further processor it may run on (up "
    "to 16 threads in all), started by the first scan and kept, woken by one broadcast per scan (none "
    "where there is no other process), a helper that wakes once the caller has run out of work staying "
    "out of that scan; a table whose first slice is full is open to every thread, each taking its next "
    "slice",
};

struct ScanCounts {
    std::size_t processes = 0;    // processes whose descriptors were listed
    std::size_t descriptors = 0;  // descriptors looked at
};

// Whether a process other than this one holds `device` (a terminal's
// number; `filesystem` the file system of its node, which tells the devpts
// instance of a pseudo-terminal). `counts`, when given, receives what the
// scan looked at.
bool scanForHolder(dev_t device, dev_t filesystem, ScanCounts* counts = nullptr);

}  // namespace kelvor::bench
