// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT and SIGHUP as close requests of MainWindow, so that a
// session's end or Ctrl+C in a terminal still closes the port in order.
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

}  // namespace kelvor::qt
