// SPDX-License-Identifier: GPL-3.0-or-later
// A note at the start of every test program of held ports where they run
// blind: an unprivileged user sees no other user's descriptors, and inside
// own-ports' user namespace none of a process outside the run, so the port's
// search for other holders there sees the tests' own processes only.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace kelvor::testing {

// The first user namespace's number, which the kernel gives it for good.
inline constexpr ino_t InitialUserNamespace = 4026531837;

class HeldPortSightNote final : public ::testing::Environment {
public:
    void SetUp() override {
        struct stat own{};
        const bool ownNamespace = stat("/proc/self/ns/user", &own) == 0 && own.st_ino != InitialUserNamespace;
        if (ownNamespace) {
            std::printf(
                "note: the held-port tests run blind here: in a user namespace of its own (own-ports "
                "as a user who is not root) no process outside the run can be looked into; as root "
                "they see every process\n");
        } else if (geteuid() != 0) {
            std::printf(
                "note: the held-port tests run blind here: as a user who is not root, the processes of "
                "other users cannot be looked into; as root they see every process\n");
        }
    }
};

inline ::testing::Environment* const HeldPortSight =
    ::testing::AddGlobalTestEnvironment(new HeldPortSightNote);

}  // namespace kelvor::testing
