// SPDX-License-Identifier: GPL-3.0-or-later
// Every ending of the Linux program that goes past its own shutdown (a
// library calling exit() or quick_exit(), a fatal signal) made to release
// the serial port first.
#pragma once

namespace kelvor::gnulinux {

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

}  // namespace kelvor::gnulinux
