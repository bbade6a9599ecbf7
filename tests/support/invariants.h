// Checks of what must hold after every pass: the settings' invariants, and
// every value box showing the display text of its value.
#pragma once

#include <string>

#include "settings/steppers.h"
#include "support/fakes.h"

namespace kelvor::testing {

// Every value a setting can take (the steppers never produce one between).
inline bool isReachable(const Stepper& s, std::int32_t v) {
    if (v == 0) return s.lowerResult == 0 || s.actsOnlyWhileNonZero;
    const std::int32_t lowest = s.lowerResult == 0 ? s.step : s.lowerBound;
    return v >= lowest && v <= s.upperLimit && (v - lowest) % s.step == 0;
}

// The first broken rule of the settings alone, or the empty text when all
// hold; for front ends whose value boxes are read from real widgets.
inline std::string brokenSettingsInvariant(const ControllerSettings& s) {
    if ((s.economizerOn == 1) != (s.economizerDelay != 0)) return "economizerOn disagrees with economizerDelay";
    if (s.economizerOn != 0 && s.economizerOn != 1) return "economizerOn is not 0 or 1";
    if (s.pedalReactionOn != 0 && s.pedalReactionOn != 1) return "pedalReactionOn is not 0 or 1";
    if ((s.petrolSwitchLevel == 0) != (s.gasSwitchLevel == 0)) return "the switch levels are not 0 together";
    if ((s.pedalReactionOn == 1) != (s.petrolSwitchLevel != 0)) return "pedalReactionOn disagrees with the levels";
    for (const Stepper& stepper : Steppers) {
        const std::int32_t value = s.*stepper.value;
        if (!isReachable(stepper, value))
            return "value box " + std::to_string(stepper.valueBox) + ": unreachable value " + std::to_string(value);
    }
    return {};
}

// The first broken rule, or the empty text when all hold.
inline std::string brokenInvariant(const ControllerSettings& s, FakeWindow& window) {
    if (std::string broken = brokenSettingsInvariant(s); !broken.empty()) return broken;
    for (const Stepper& stepper : Steppers) {
        const std::int32_t value = s.*stepper.value;
        if (auto* box = window.find(stepper.valueBox); box != nullptr && box->text != displayText(stepper, value))
            return "value box " + std::to_string(stepper.valueBox) + " shows '" + box->text + "' for " +
                   std::to_string(value);
    }
    return {};
}

}  // namespace kelvor::testing
