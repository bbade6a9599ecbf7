// The seven steppers: a value box with its "+" and "-" buttons each, the
// rules by which the buttons change a setting, and the links of the handler
// chain that run them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/controller_settings.h"
#include "ui/gadget_ops.h"

namespace kelvor {

enum class DisplayRule {
    Tenths,      // 0 shows OffText, else TenthsText
    Hundredths,  // 0 shows OffText, else HundredthsText
    Whole,       // 0 shows OffText, else WholeText
    WholeAlways, // WholeText, also for 0
};

struct Stepper {
    std::int32_t ControllerSettings::*value;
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
};

inline constexpr Stepper StartPortionStepper{
    &ControllerSettings::startPortion, 4, 112, 113, 10, 250, 10, 0, false, DisplayRule::Tenths};
inline constexpr Stepper EconomizerDelayStepper{
    &ControllerSettings::economizerDelay, 9, 114, 115, 5, 250, 35, 35, true, DisplayRule::Hundredths};
inline constexpr Stepper InjectorDelayStepper{
    &ControllerSettings::injectorDelay, 27, 28, 29, 5, 100, 5, 0, false, DisplayRule::Hundredths};
inline constexpr Stepper ReducerDelayStepper{
    &ControllerSettings::reducerDelay, 34, 35, 36, 5, 100, 5, 0, false, DisplayRule::Hundredths};
inline constexpr Stepper ActivationTemperatureStepper{
    &ControllerSettings::activationTemperature, 15, 16, 17, 1, 40, 0, 0, false, DisplayRule::WholeAlways};
inline constexpr Stepper PetrolSwitchLevelStepper{
    &ControllerSettings::petrolSwitchLevel, 40, 41, 42, 5, 90, 40, 40, true, DisplayRule::Whole};
inline constexpr Stepper GasSwitchLevelStepper{
    &ControllerSettings::gasSwitchLevel, 46, 47, 48, 5, 35, 5, 5, true, DisplayRule::Whole};

// In the order in which the handler chain runs them.
inline constexpr std::array<Stepper, 7> Steppers{
    StartPortionStepper,         EconomizerDelayStepper,   InjectorDelayStepper,
    ReducerDelayStepper,         ActivationTemperatureStepper, PetrolSwitchLevelStepper,
    GasSwitchLevelStepper,
};

// The text of a value box for a value of the stepper's setting.
std::string displayText(const Stepper& stepper, std::int32_t value);

// One stepper link of the handler chain: steps the setting when `gadget` is
// one of its buttons, then, whatever `gadget` was, rewrites its value box.
void runStepper(const Stepper& stepper, ControllerSettings& settings, GadgetOps& gadgets, int gadget);

}  // namespace kelvor
