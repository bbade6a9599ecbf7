// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two lists of gadget numbers, such as a table's creation order or
// Tab cycle against the one written out in support/expected.h, so that a
// failure names the difference rather than only the lengths.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace kelvor::testing {

// Success when `shown` holds exactly the numbers of `expected`, in the same
// order. A failure names each number that only one of the two holds, with its
// place (from 1), or else the first place where the orders differ.
inline ::testing::AssertionResult sameNumbers(const std::vector<int>& shown,
                                              const std::vector<int>& expected) {
    if (shown == expected) return ::testing::AssertionSuccess();
    std::string onlyShown;
    std::string onlyExpected;
    const auto notIn = [](const std::vector<int>& list, int number) {
        return std::find(list.begin(), list.end(), number) == list.end();
    };
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (notIn(expected, shown[i]))
            onlyShown += " " + std::to_string(shown[i]) + " (#" + std::to_string(i + 1) + ")";
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (notIn(shown, expected[i]))
            onlyExpected += " " + std::to_string(expected[i]) + " (#" + std::to_string(i + 1) + ")";
    auto failure = ::testing::AssertionFailure();
    if (shown.size() != expected.size())
        failure << shown.size() << " numbers where " << expected.size() << " are expected.";
    if (!onlyShown.empty()) failure << " Not expected:" << onlyShown << ".";
    if (!onlyExpected.empty()) failure << " Missing:" << onlyExpected << ".";
    if (onlyShown.empty() && onlyExpected.empty()) {
        std::size_t i = 0;
        while (i < shown.size() && i < expected.size() && shown[i] == expected[i]) ++i;
        failure << " The order differs first at #" << i + 1 << ": "
                << (i < shown.size() ? std::to_string(shown[i]) : "nothing") << " where "
                << (i < expected.size() ? std::to_string(expected[i]) : "nothing") << " is expected.";
    }
    return failure;
}

}  // namespace kelvor::testing
