// SIGTERM, SIGINT and SIGHUP as close requests of MainWindow, so that a
// session's end or Ctrl+C in a terminal still closes the port in order; and
// the port released on the endings that go past the panel's shutdown.
#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QSocketNotifier;
QT_END_NAMESPACE

namespace kelvor::qt {

// While it exists, each of the three signals calls `onSignal` from Qt's
// event dispatcher (through a pipe that the signal handler writes to, so
// nothing is polled). A terminal's exclusive mode would otherwise outlive a
// killed program and keep the port from everyone but root.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void()> onSignal);
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
    ~TerminationSignals();

private:
    std::function<void()> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// While it exists, `release` (which must use async-signal-safe calls only)
// runs first on every ending of the process that the program can see coming
// and that does not pass through the panel's shutdown: exit() or
// quick_exit() called by a library, on any thread, and the signals whose
// default action ends the process (a crash, abort(), SIGPIPE, SIGQUIT, ...;
// only those whose action is still the default). Then the ending goes on as
// it would have: the other exit handlers, the signal's own default action
// with its core dump and its wait status.
class ProcessEndings {
public:
    explicit ProcessEndings(void (*release)());
    ProcessEndings(const ProcessEndings&) = delete;
    ProcessEndings& operator=(const ProcessEndings&) = delete;
    ~ProcessEndings();
};

}  // namespace kelvor::qt
