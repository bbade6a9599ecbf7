// SPDX-License-Identifier: GPL-3.0-or-later
// The port released on exit() and on fatal signals.
#include "linux/process_endings.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace kelvor::gnulinux {
namespace {

std::atomic<void (*)()> releaseOnEnding{nullptr};

// The signals whose default action ends the process, other than SIGKILL,
// which no program can catch, and SIGTERM, SIGINT and SIGHUP, which the
// program takes as close requests of its window; the real-time signals
// (SIGRTMIN to SIGRTMAX, numbered at run time) end it too.
constexpr int FatalSignals[] = {SIGABRT, SIGBUS,  SIGFPE,    SIGILL,  SIGSEGV, SIGTRAP,   SIGSYS,
                                SIGPIPE, SIGQUIT, SIGALRM,   SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                                SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGIO,   SIGPWR};

template <typename Action>
void forEachFatalSignal(Action action) {
    for (const int number : FatalSignals) action(number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) action(number);
}

void releaseNow() {
    if (void (*release)() = releaseOnEnding.load(); release != nullptr) release();
}

extern "C" void releaseAtExit() { releaseNow(); }

// SA_RESETHAND has put the default action back before the handler runs: the
// signal raised again ends the process as it would have (a fault returns to
// the faulting instruction and ends it so, too).
extern "C" void releaseOnFatalSignal(int number) {
    const int saved = errno;
    releaseNow();
    raise(number);
    errno = saved;
}

// A write into a pipe or socket that nobody reads any more raises SIGPIPE in
// the thread that wrote. The program's writes of that kind go to its display
// (an X server or compositor that has just gone, before the toolkit has seen
// it go) and to standard error (a terminal closed, a pipe into a program that
// has ended): each is better failed with EPIPE than the end of the program,
// which then ends as it would have, the lost display with its line and exit
// code 1. The kernel sends such a SIGPIPE as from the writing process itself;
// one that another process sends ends the program as the other signals do.
extern "C" void releaseOnForeignBrokenPipe(int number, siginfo_t* info, void*) {
    if (info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) return;
    const int saved = errno;
    releaseNow();
    std::signal(number, SIG_DFL);
    raise(number);
    errno = saved;
}

// A crash of a stack overflow on the main thread still has room to run in.
// An alternate stack is a thread's own; the main thread is the one that runs
// the panel's code. The other threads are the toolkit's (reading the display
// connection, D-Bus) and the holder scan's, which takes no signal at all.
alignas(16) char alternateStack[64 * 1024];

}  // namespace

ProcessEndings::ProcessEndings(void (*release)()) {
    releaseOnEnding = release;
    static const bool registered = [] {
        std::atexit(releaseAtExit);
        std::at_quick_exit(releaseAtExit);
        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof alternateStack;
        sigaltstack(&stack, nullptr);
        return true;
    }();
    (void)registered;
    forEachFatalSignal([](int number) {
        struct sigaction now{};
        if (sigaction(number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
            (now.sa_flags & SA_SIGINFO) != 0)
            return;
        struct sigaction action{};
        // A second fatal signal waits until the port is back; then either
        // one ends the process.
        sigfillset(&action.sa_mask);
        if (number == SIGPIPE) {
            action.sa_sigaction = releaseOnForeignBrokenPipe;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        } else {
            action.sa_handler = releaseOnFatalSignal;
            action.sa_flags = static_cast<int>(static_cast<unsigned>(SA_RESETHAND) | SA_ONSTACK);
        }
        sigaction(number, &action, nullptr);
    });
}

ProcessEndings::~ProcessEndings() {
    releaseOnEnding = nullptr;
    forEachFatalSignal([](int number) {
        struct sigaction now{};
        if (sigaction(number, nullptr, &now) == 0 &&
            (now.sa_handler == releaseOnFatalSignal || now.sa_sigaction == releaseOnForeignBrokenPipe))
            std::signal(number, SIG_DFL);
    });
}

}  // namespace kelvor::gnulinux
