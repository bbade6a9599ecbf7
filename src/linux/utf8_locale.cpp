// SPDX-License-Identifier: GPL-3.0-or-later
// The character type of the Linux program's locale made UTF-8 where the
// environment leaves it at C.
#include "linux/utf8_locale.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace kelvor::gnulinux {

// Qt works in UTF-8: where the environment leaves the character type at the
// plain C locale (LANG unset, or "C" or "POSIX"), Qt switches it to C.UTF-8
// itself and says so on standard error, asking to reconfigure the locale.
// Nothing in the panel depends on the locale beyond that, so the program makes
// the same switch before Qt looks, through the environment that Qt reads, and
// nothing is said. Another locale without UTF-8 (a legacy character set named
// on purpose) is left to Qt.
void useUtf8CharacterType() {
    // The character type's locale as the C library reads it from the
    // environment: LC_ALL, else LC_CTYPE, else LANG, else C.
    const char* named = "C";
    bool byAll = false;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            named = value;
            byAll = std::strcmp(variable, "LC_ALL") == 0;
            break;
        }
    }
    if (std::strcmp(named, "C") != 0 && std::strcmp(named, "POSIX") != 0) return;
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{}) return;  // no C.UTF-8 here: left to Qt
    freelocale(utf8);
    // LC_ALL decides every category; C.UTF-8 is C in all but the character type.
    setenv(byAll ? "LC_ALL" : "LC_CTYPE", "C.UTF-8", 1);
}

}  // namespace kelvor::gnulinux
