// SPDX-License-Identifier: GPL-3.0-or-later
// The search for other holders of a terminal among the processes that /proc
// shows.
#pragma once

#include <sys/types.h>

namespace kelvor::gnulinux {

// Whether a process other than this one has the device open. Processes of
// other users are hidden from an unprivileged program, and processes of other
// pid namespaces from every program.
//
// A reopening of the port that this program held a moment ago scans again
// as a first opening does. While the port was held, its exclusive mode kept
// out every opener but root's; a root program that opened the terminal
// meanwhile (through any node of the device), or a child that a bridge
// excused as the terminal's other end handed its descriptor to, holds it now,
// and nothing that the kernel shows short of this scan tells so.
//
// `device` is the terminal's number, `filesystem` the file system of the node
// it was found through, which for a pseudo-terminal names its devpts
// instance.
bool isOpenElsewhere(dev_t device, dev_t filesystem);

}  // namespace kelvor::gnulinux
