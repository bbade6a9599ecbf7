// SPDX-License-Identifier: GPL-3.0-or-later
// Checks of what must hold after every pass: the settings' invariants, and
// every value box showing the text of its setting's value. The values and
// texts come from support/expected.h, not from the steppers, so that a wrong
// step, limit or text in them shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/expected.h"
#include "support/fakes.h"

namespace kelvor::testing {

// The first broken rule of the settings alone, or the empty text when all
// hold.
inline std::string brokenSettingsInvariant(const ControllerSettings& s) {
    if ((s.economizerOn == 1) != (s.economizerDelay != 0))
        return "economizerOn disagrees with economizerDelay";
    if (s.economizerOn != 0 && s.economizerOn != 1) return "economizerOn is not 0 or 1";
    if (s.pedalReactionOn != 0 && s.pedalReactionOn != 1) return "pedalReactionOn is not 0 or 1";
    if ((s.petrolSwitchLevel == 0) != (s.gasSwitchLevel == 0)) return "the switch levels are not 0 together";
    if ((s.pedalReactionOn == 1) != (s.petrolSwitchLevel != 0))
        return "pedalReactionOn disagrees with the levels";
    for (const ExpectedStepper& stepper : ExpectedSteppers) {
        const std::int32_t v = s.*stepper.value;
        if (!isExpectedValue(stepper, v))
            return std::string(stepper.name) + " has the value " + std::to_string(v) +
                   ", which no step gives";
    }
    return {};
}

// The first value box that does not show the text of its setting's value, or
// the empty text when all do. `textOf(box)` gives what the box shows, or
// nothing for a box that does not exist.
template <class TextOf>
std::string brokenValueBox(const ControllerSettings& s, TextOf textOf) {
    for (const ExpectedStepper& stepper : ExpectedSteppers) {
        const std::int32_t value = s.*stepper.value;
        const std::optional<std::string> shown = textOf(stepper.valueBox);
        if (shown && *shown != expectedValueText(stepper, value))
            return "value box " + std::to_string(stepper.valueBox) + " shows '" + *shown + "' for " +
                   std::to_string(value);
    }
    return {};
}

// The first broken rule, or the empty text when all hold.
inline std::string brokenInvariant(const ControllerSettings& s, FakeWindow& window) {
    if (std::string broken = brokenSettingsInvariant(s); !broken.empty()) return broken;
    return brokenValueBox(s, [&window](int box) -> std::optional<std::string> {
        if (const FakeGadget* gadget = window.find(box)) return gadget->text;
        return std::nullopt;
    });
}

}  // namespace kelvor::testing
