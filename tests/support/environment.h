// SPDX-License-Identifier: GPL-3.0-or-later
// The environment of a child process of a test, set in the child after
// fork(): each entry "NAME=value" sets NAME, a bare "NAME" removes it.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace kelvor::testing {

inline void applyEnvironment(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos) {
            unsetenv(entry.c_str());
        } else {
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
    }
}

}  // namespace kelvor::testing
