// SPDX-License-Identifier: GPL-3.0-or-later
// The search for other holders of a terminal among the processes that /proc
// shows.
#pragma once

#include <sys/types.h>

namespace kelvor::gnulinux {

// What the search came to.
enum class HolderSearch {
    NoneSeen,    // no process that /proc shows holds the terminal
    Found,       // another process holds it
    CannotTell,  // /proc could not be looked through: nobody can be ruled out
};

// Whether a process other than this one has the device open: through any
// node of it, in any thread's descriptor table, or through /dev/tty as its
// controlling terminal. A descriptor opened with O_PATH holds nothing, and a
// process that holds the master side of this very pseudo-terminal as well is
// its other end (a bridge), not a holder.
//
// What /proc does not show is not seen: the processes of other users when the
// program does not run as root, processes that made themselves undumpable,
// processes of other pid namespaces, descriptors in flight in a unix
// socket; and a /dev/tty descriptor is taken for its process's controlling
// terminal of now. CannotTell when /proc is not mounted, is no proc file system, or
// cannot be read through (the program out of descriptors or memory).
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
//
// The first search starts the threads that share every search (one for each
// processor the program may run on, up to 16), with all the memory they will
// ever use; no search allocates any.
HolderSearch searchOtherHolders(dev_t device, dev_t filesystem);

}  // namespace kelvor::gnulinux
