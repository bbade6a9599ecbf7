// Checks of what must hold after every pass: the settings' invariants, and
// every value box showing the display text of its value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/steppers.h"
#include "support/fakes.h"

namespace kelvor::testing {

// The values a setting can ever take: 0, or lowest to highest in steps of
// `step`. Written out here rather than taken from the steppers, so that a
// wrong step or limit in them shows.
struct Domain {
    std::int32_t ControllerSettings::*value;
    const char* name;
    std::int32_t lowest;
    std::int32_t highest;
    std::int32_t step;
};

inline constexpr std::array<Domain, 7> Domains{{
    {&ControllerSettings::startPortion, "startPortion", 10, 250, 10},
    {&ControllerSettings::economizerDelay, "economizerDelay", 35, 250, 5},
    {&ControllerSettings::injectorDelay, "injectorDelay", 5, 100, 5},
    {&ControllerSettings::reducerDelay, "reducerDelay", 5, 100, 5},
    {&ControllerSettings::activationTemperature, "activationTemperature", 1, 40, 1},
    {&ControllerSettings::petrolSwitchLevel, "petrolSwitchLevel", 40, 90, 5},
    {&ControllerSettings::gasSwitchLevel, "gasSwitchLevel", 5, 35, 5},
}};

// The first broken rule of the settings alone, or the empty text when all
// hold; for front ends whose value boxes are read from real widgets.
inline std::string brokenSettingsInvariant(const ControllerSettings& s) {
    if ((s.economizerOn == 1) != (s.economizerDelay != 0))
        return "economizerOn disagrees with economizerDelay";
    if (s.economizerOn != 0 && s.economizerOn != 1) return "economizerOn is not 0 or 1";
    if (s.pedalReactionOn != 0 && s.pedalReactionOn != 1) return "pedalReactionOn is not 0 or 1";
    if ((s.petrolSwitchLevel == 0) != (s.gasSwitchLevel == 0)) return "the switch levels are not 0 together";
    if ((s.pedalReactionOn == 1) != (s.petrolSwitchLevel != 0))
        return "pedalReactionOn disagrees with the levels";
    for (const Domain& d : Domains) {
        const std::int32_t v = s.*d.value;
        if (v != 0 && (v < d.lowest || v > d.highest || (v - d.lowest) % d.step != 0))
            return std::string(d.name) + " has the value " + std::to_string(v) + ", which no step gives";
    }
    return {};
}

// The first broken rule, or the empty text when all hold.
inline std::string brokenInvariant(const ControllerSettings& s, FakeWindow& window) {
    if (std::string broken = brokenSettingsInvariant(s); !broken.empty()) return broken;
    for (const Stepper& stepper : Steppers) {
        const std::int32_t value = s.*stepper.value;
        if (auto* box = window.find(stepper.valueBox);
            box != nullptr && box->text != displayText(stepper, value))
            return "value box " + std::to_string(stepper.valueBox) + " shows '" + box->text + "' for " +
                   std::to_string(value);
    }
    return {};
}

}  // namespace kelvor::testing
