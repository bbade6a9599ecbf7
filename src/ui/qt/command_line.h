// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux program's command line: --help and --version, answered on
// standard output before anything else starts; the panel itself takes no
// arguments.
#pragma once

#include <optional>

namespace kelvor::qt {

// Exit status for a command line that the program does not take.
inline constexpr int ExitBadCommandLine = 2;

// Answers --help and --version (GNU style: on standard output, exit status
// 0, without a display and without touching a port) and refuses anything
// else with one line on standard error naming --help (exit status 2). Gives
// the exit status when the program is to end here, and nothing when the
// command line is empty and the panel is to start.
std::optional<int> answerCommandLine(int argc, char** argv);

}  // namespace kelvor::qt
