// SPDX-License-Identifier: GPL-3.0-or-later
// A library that ends the process from a callback of its own on the main
// thread, as libraries do: preloaded into kelvor-panel (and only into it), it
// watches the program's standard input on a thread of its own and, once the
// input ends, has GLib's main loop (Qt's event dispatcher) end the program in
// the way KELVOR_TEST_ENDING names:
//   exit        exit(3) (also when the variable is not set)
//   quick_exit  quick_exit(4)
//   overflow    a stack overflow: a call that calls itself without end
//   sandboxed   a call that a seccomp filter of the library's own refuses
//               with SIGSYS, as a sandbox does
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "at_the_end_of_input.h"

namespace kelvor {
namespace {

// Deeper and deeper, each call with a frame that the compiler cannot drop;
// the end that it never reaches keeps the compiler from calling it endless.
volatile int deepest = 1 << 30;
__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= deepest) return frame[0];
    return recurse(depth + 1) + frame[0];
}

// getppid() refused with SIGSYS; every other call allowed.
[[noreturn]] void callWhatTheSandboxRefuses() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        std::_Exit(5);
    syscall(SYS_getppid);
    std::_Exit(6);  // not refused after all
}

int endNow(void*) {
    const char* ending = std::getenv("KELVOR_TEST_ENDING");
    const std::string_view how = ending != nullptr ? ending : "exit";
    if (how == "quick_exit") std::quick_exit(4);
    if (how == "overflow") std::_Exit(recurse(0) == 0 ? 7 : 8);
    if (how == "sandboxed") callWhatTheSandboxRefuses();
    std::exit(3);
}

__attribute__((constructor)) void startWatching() { testing::atTheEndOfInput(endNow); }

}  // namespace
}  // namespace kelvor
