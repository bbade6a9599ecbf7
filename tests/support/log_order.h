// SPDX-License-Identifier: GPL-3.0-or-later
// Checks of the order of lines in the fakes' shared log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/fakes.h"

namespace kelvor::testing {

// Success when `first` and `second` both stand in the log and the first
// `first` comes before the first `second`.
inline ::testing::AssertionResult comesBefore(const Log& log, const std::string& first,
                                              const std::string& second) {
    const auto a = std::find(log.begin(), log.end(), first);
    const auto b = std::find(log.begin(), log.end(), second);
    if (a == log.end()) return ::testing::AssertionFailure() << "'" << first << "' is not in the log";
    if (b == log.end()) return ::testing::AssertionFailure() << "'" << second << "' is not in the log";
    if (a > b) return ::testing::AssertionFailure() << "'" << second << "' comes before '" << first << "'";
    return ::testing::AssertionSuccess();
}

}  // namespace kelvor::testing
