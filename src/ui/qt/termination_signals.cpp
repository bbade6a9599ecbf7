// Termination signals turned into close requests through a self-pipe; the
// port released on exit() and on fatal signals.
#include "ui/qt/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace kelvor::qt {
namespace {

int signalPipe[2] = {-1, -1};
constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void writeSignalByte(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        char bytes[16];
        while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (onSignal_) onSignal_();
    });
    struct sigaction action{};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : Signals) sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    for (const int number : Signals) std::signal(number, SIG_DFL);
    notifier_.reset();
    for (int& fd : signalPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

}  // namespace kelvor::qt

namespace kelvor::qt {
namespace {

std::atomic<void (*)()> releaseOnEnding{nullptr};

// The signals whose default action ends the process, other than the three
// close requests above and SIGKILL, which no program can catch.
constexpr int FatalSignals[] = {SIGABRT, SIGBUS,  SIGFPE,    SIGILL,  SIGSEGV, SIGTRAP,   SIGSYS,
                                SIGPIPE, SIGQUIT, SIGALRM,   SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                                SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGIO,   SIGPWR};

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
    for (const int number : FatalSignals) {
        struct sigaction now{};
        if (sigaction(number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
            (now.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction action{};
        sigemptyset(&action.sa_mask);
        if (number == SIGPIPE) {
            action.sa_sigaction = releaseOnForeignBrokenPipe;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        } else {
            action.sa_handler = releaseOnFatalSignal;
            action.sa_flags = static_cast<int>(static_cast<unsigned>(SA_RESETHAND) | SA_ONSTACK);
        }
        sigaction(number, &action, nullptr);
    }
}

ProcessEndings::~ProcessEndings() {
    releaseOnEnding = nullptr;
    for (const int number : FatalSignals) {
        struct sigaction now{};
        if (sigaction(number, nullptr, &now) == 0 &&
            (now.sa_handler == releaseOnFatalSignal || now.sa_sigaction == releaseOnForeignBrokenPipe))
            std::signal(number, SIG_DFL);
    }
}

}  // namespace kelvor::qt
