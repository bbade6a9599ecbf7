// Texts and orders that the Qt window's tests expect, written out as the
// panel is meant to show them rather than taken from the code under test.
#pragma once

#include <array>
#include <string>

namespace kelvor::testing {

// The port status line after an opening that succeeded or failed.
inline std::string portOpened(const std::string& name) { return "Порт " + name + " открыт"; }
inline std::string portFailed(const std::string& name) { return "Не удалось открыть порт " + name; }

// The Tab cycle: the 20 push buttons in creation order, then the port list.
inline constexpr std::array<int, 21> ExpectedTabCycle{110, 111, 112, 113, 6,  30, 114, 115, 28, 29, 35,
                                                      36,  16,  17,  20,  21, 41, 42,  47,  48, 91};

}  // namespace kelvor::testing
