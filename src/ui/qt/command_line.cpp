// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux program's command line: --help, --version, and nothing else.
#include "ui/qt/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace kelvor::qt {
namespace {

constexpr const char* Version =
    "kelvor-panel " KELVOR_VERSION
    "\n"
    "Copyright (C) 2026-2027 the kelvor-panel developers.\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr const char* Help =
    "Usage: kelvor-panel [OPTION]\n"
    "Show the settings panel of a Kelvor LPG equipment controller: seven settings\n"
    "changed with \"+\" and \"-\", and the serial port named in its port list,\n"
    "which it opens (COM1, that is /dev/ttyS0, at start). The panel sends nothing\n"
    "to the controller and reads nothing from it.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Without an option the panel opens its window on the Wayland or X11 display.\n"
    "Exit status: 0 when the window is closed; 1 without a display, when the\n"
    "display is lost, or on a write error; 2 for a command line it does not take.\n"
    "The user's guide, in Russian, and the manual page kelvor-panel(1) say more.\n";

// Standard output written and closed; on a write error (a full disk, a closed
// pipe) the reason on standard error and exit status 1, as GNU programs do.
int printAndExit(const char* text) {
    errno = 0;
    std::fputs(text, stdout);
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && std::fclose(stdout) == 0) return 0;
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "kelvor-panel: write error: %s\n", std::strerror(error));
    return 1;
}

int refuse(const char* what, std::string_view argument, const char* why) {
    std::fprintf(stderr, "kelvor-panel: %s '%.*s'%s; see 'kelvor-panel --help'\n", what,
                 static_cast<int>(argument.size()), argument.data(), why);
    return ExitBadCommandLine;
}

}  // namespace

std::optional<int> answerCommandLine(int argc, char** argv) {
    bool optionsEnded = false;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--help") return printAndExit(Help);
        if (!optionsEnded && argument == "--version") return printAndExit(Version);
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            return refuse("unknown option", argument, "");
        } else {
            return refuse("unexpected argument", argument, ": the panel takes none");
        }
    }
    return std::nullopt;
}

}  // namespace kelvor::qt
