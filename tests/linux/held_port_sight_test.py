#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the held-port tests can see: the port refuses a terminal that another
process has open, and finds that process among the descriptors of every
process it may look into (/proc/PID/fd). Root sees every process of its pid
namespace. An unprivileged user sees only its own processes and, inside a user
namespace of its own (tests/support/own-ports makes one for such a user), only
the processes inside that namespace: every process outside it is hidden from
the run, also the user's own. The held-port tests, whose holders are
processes of their own, pass there, but they test less than they do as root.

This test passes when this process can look into every process's descriptors
and is skipped (exit status 77), saying plainly how the run is blind, when it
cannot.
"""

import os
import sys

# The first user namespace's number, which the kernel gives it for good.
INITIAL_USER_NAMESPACE = 4026531837


def main() -> int:
    hidden, looked = [], 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            os.listdir(f"/proc/{pid}/fd")
            looked += 1
        except PermissionError:
            hidden.append(pid)
            looked += 1
        except OSError:
            pass  # ended meanwhile
    namespace = os.stat("/proc/self/ns/user").st_ino
    if not hidden:
        print(f"the held-port tests see the descriptors of every one of the {looked} processes here")
        return 0
    why = []
    if namespace != INITIAL_USER_NAMESPACE:
        why.append("the run is in a user namespace of its own, as tests/support/own-ports makes for a user who is not "
                   "root, where no process outside the run can be looked into")
    if os.geteuid() != 0:
        why.append(f"as user {os.geteuid()} the processes of other users are hidden")
    print(f"the held-port tests ran blind: the descriptors of {len(hidden)} of the {looked} processes here "
          f"are hidden from them ({'; '.join(why) or 'hidden by the kernel'}); as root they see every process")
    return 77


if __name__ == "__main__":
    sys.exit(main())
