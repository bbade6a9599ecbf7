// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux program's character type, made UTF-8 before Qt looks at it.
#pragma once

namespace kelvor::gnulinux {

// Where the environment leaves the character type at the C locale, names
// C.UTF-8 for it in the environment that the toolkit reads next; any other
// locale is left as it is. Called first in main(), before another thread runs.
void useUtf8CharacterType();

}  // namespace kelvor::gnulinux
