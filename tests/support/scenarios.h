// SPDX-License-Identifier: GPL-3.0-or-later
// The scenario table: sequences of button presses and the texts that they
// leave in the gadgets. The core's tests run it over the recording fakes, and
// each front end's tests replay it through its real window.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/expected.h"

namespace kelvor::testing {

struct Press {
    int gadget;
    int times = 1;
};

struct TextsRow {
    const char* name;
    std::vector<Press> presses;
    std::vector<std::pair<int, std::string>> expected;
};

// Rows print as their names in test output.
inline void PrintTo(const TextsRow& row, std::ostream* out) { *out << row.name; }

// A row's name as a test name: anything but letters and digits becomes "_".
inline std::string testNameOf(const TextsRow& row) {
    std::string name = row.name;
    for (char& c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
    return name;
}

// The status texts, from support/expected.h.
inline const std::string EconomizerOnStatus(ExpectedEconomizerOnText);
inline const std::string EconomizerOffStatus(ExpectedEconomizerOffText);
inline const std::string Nine(ExpectedPedalReactionInitialText);  // nine leading spaces
inline const std::string Eight(ExpectedPedalReactionOnText);      // eight
inline const std::string PedalOffStatus(ExpectedPedalReactionOffText);
inline const std::string Com1Opened = expectedPortOpenedText("COM1");

// Every text that a pass may change, as start-up leaves it.
inline const std::vector<std::pair<int, std::string>> InitialTexts{
    {4, " 0.1"},  {9, " 0.35"},    {27, " 0.05"}, {34, " 0.05"},
    {15, "   0"}, {40, "  40"},    {46, "  30"},  {116, EconomizerOnStatus},
    {50, Nine},   {92, Com1Opened}};

inline const TextsRow TextsRows[] = {
    {"initial texts", {}, InitialTexts},
    {"a command leaves every box showing its unchanged text",
     {{110}, {111}},
     {{4, " 0.1"}, {9, " 0.35"}, {27, " 0.05"}, {34, " 0.05"}, {15, "   0"}, {40, "  40"}, {46, "  30"}}},
    {"start portion drops to off", {{113}}, {{4, "  ---"}}},
    {"start portion stays off below zero", {{113, 2}}, {{4, "  ---"}}},
    {"start portion back from off", {{113, 2}, {112}}, {{4, " 0.1"}}},
    {"start portion top", {{112, 24}}, {{4, " 2.5"}}},
    {"start portion clamped at the top", {{112, 30}}, {{4, " 2.5"}}},
    {"start portion from 20 down stays at 10", {{112}, {113}}, {{4, " 0.1"}}},
    {"economizer delay floor", {{115, 3}}, {{9, " 0.35"}}},
    {"economizer delay one step", {{114}}, {{9, " 0.40"}}},
    {"economizer delay top", {{114, 43}}, {{9, " 2.50"}}},
    {"economizer delay clamped", {{114, 60}}, {{9, " 2.50"}}},
    {"economizer off", {{30}}, {{9, "  ---"}, {116, EconomizerOffStatus}}},
    {"economizer delay buttons idle while off",
     {{30}, {114, 3}, {115}, {30}},
     {{9, "  ---"}, {116, EconomizerOffStatus}}},
    {"economizer back on at 0.35", {{114, 13}, {30}, {6}}, {{9, " 0.35"}, {116, EconomizerOnStatus}}},
    {"economizer on while on keeps the delay", {{114, 13}, {6}}, {{9, " 1.00"}}},
    {"injector delay drops to off", {{29}}, {{27, "  ---"}}},
    {"injector delay back from off", {{29, 3}, {28}}, {{27, " 0.05"}}},
    {"injector delay top", {{28, 40}}, {{27, " 1.00"}}},
    {"reducer delay off", {{36}}, {{34, "  ---"}}},
    {"reducer delay top", {{35, 19}}, {{34, " 1.00"}}},
    {"temperature stays at zero, shown as a number", {{17, 2}}, {{15, "   0"}}},
    {"temperature two digits", {{16, 10}}, {{15, "  10"}}},
    {"temperature top", {{16, 50}}, {{15, "  40"}}},
    {"petrol level floor", {{42}}, {{40, "  40"}}},
    {"petrol level top", {{41, 20}}, {{40, "  90"}}},
    {"gas level floor", {{48, 10}}, {{46, "   5"}}},
    {"gas level top", {{47, 2}}, {{46, "  35"}}},
    {"pedal reaction off", {{21}}, {{50, PedalOffStatus}, {40, "  ---"}, {46, "  ---"}}},
    {"level buttons idle while off", {{21}, {41}, {42}, {47}, {48}, {21}}, {{40, "  ---"}, {46, "  ---"}}},
    {"pedal reaction back on at 40 and 30",
     {{41, 5}, {48, 3}, {21}, {20}},
     {{50, Eight}, {40, "  40"}, {46, "  30"}}},
    {"switch-on buttons do nothing while on", {{6}, {20}}, {{116, EconomizerOnStatus}, {50, Nine}}},
    {"numbers that no handler claims change no text",
     {{0}, {1}, {24}, {39}, {-5}, {4}, {93}, {100000}},
     InitialTexts},
};

}  // namespace kelvor::testing
