// The steppers: a value box with its "+" and "-" buttons each, the
// rules by which the buttons change a setting, and the handlers of the
// handler chain that run them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/controller_settings.h"
#include "ui/gadget_ops.h"

namespace kelvor {

enum class DisplayRule {
    Tenths,       // 0 shows OffText, else TenthsText
    Hundredths,   // 0 shows OffText, else HundredthsText
    Whole,        // 0 shows OffText, else WholeText
    WholeAlways,  // WholeText, also for 0
};

struct Stepper {
    std::int32_t ControllerSettings::* value;
    int valueBox;
    int plusButton;
    int minusButton;
    std::int32_t step;
    std::int32_t upperLimit;
    // A result of "-" below lowerBound becomes lowerResult (0, or the bound).
    std::int32_t lowerBound;
    std::int32_t lowerResult;
    // Settings governed by a switch: while 0, both buttons do nothing.
    bool actsOnlyWhileNonZero;
    DisplayRule display;
    // Settings governed by a switch: the value that switching it on sets.
    std::int32_t switchedOnValue = 0;
};

// Setting; value box, "+", "-"; step, upper limit, lower bound, lower result,
// acts only while non-zero, display rule; for a switched setting, its value
// when switched on.
// clang-format off
inline constexpr Stepper StartPortionStepper{&ControllerSettings::startPortion,
    gid::StartPortionBox, gid::StartPortionUp, gid::StartPortionDown,
    10, 250, 10, 0, false, DisplayRule::Tenths};
inline constexpr Stepper EconomizerDelayStepper{&ControllerSettings::economizerDelay,
    gid::EconomizerDelayBox, gid::EconomizerDelayUp, gid::EconomizerDelayDown,
    5, 250, 35, 35, true, DisplayRule::Hundredths, 35};
inline constexpr Stepper InjectorDelayStepper{&ControllerSettings::injectorDelay,
    gid::InjectorDelayBox, gid::InjectorDelayUp, gid::InjectorDelayDown,
    5, 100, 5, 0, false, DisplayRule::Hundredths};
inline constexpr Stepper ReducerDelayStepper{&ControllerSettings::reducerDelay,
    gid::ReducerDelayBox, gid::ReducerDelayUp, gid::ReducerDelayDown,
    5, 100, 5, 0, false, DisplayRule::Hundredths};
inline constexpr Stepper ActivationTemperatureStepper{&ControllerSettings::activationTemperature,
    gid::ActivationTemperatureBox, gid::ActivationTemperatureUp, gid::ActivationTemperatureDown,
    1, 40, 0, 0, false, DisplayRule::WholeAlways};
inline constexpr Stepper PetrolSwitchLevelStepper{&ControllerSettings::petrolSwitchLevel,
    gid::PetrolSwitchLevelBox, gid::PetrolSwitchLevelUp, gid::PetrolSwitchLevelDown,
    5, 90, 40, 40, true, DisplayRule::Whole, 40};
inline constexpr Stepper GasSwitchLevelStepper{&ControllerSettings::gasSwitchLevel,
    gid::GasSwitchLevelBox, gid::GasSwitchLevelUp, gid::GasSwitchLevelDown,
    5, 35, 5, 5, true, DisplayRule::Whole, 30};
// clang-format on

// In the order in which the handler chain runs them.
inline constexpr std::array Steppers{
    StartPortionStepper,          EconomizerDelayStepper,   InjectorDelayStepper,  ReducerDelayStepper,
    ActivationTemperatureStepper, PetrolSwitchLevelStepper, GasSwitchLevelStepper,
};

// The text of a value box for a value of the stepper's setting.
std::string displayText(const Stepper& stepper, std::int32_t value);

// One stepper's handler in the handler chain: steps the setting when `gadget` is
// one of its buttons, then, whatever `gadget` was, rewrites its value box.
void runStepper(const Stepper& stepper, ControllerSettings& settings, GadgetOps& gadgets, int gadget);

}  // namespace kelvor
