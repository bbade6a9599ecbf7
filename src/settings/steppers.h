// SPDX-License-Identifier: GPL-3.0-or-later
// The steppers: a value box with its "+" and "-" buttons each, the
// rules by which the buttons change a setting, and the handlers of the
// handler chain that run them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/controller_settings.h"
#include "ui/gadget_ops.h"
#include "ui/gadget_table.h"

namespace kelvor {

// A stepper as its handler works it: the setting's field in the record and
// its row's numbers and rules.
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
    // Settings governed by a switch: the switch, and the value that
    // switching it on sets.
    SwitchTie switchTie;
    std::int32_t switchedOnValue;
    ChainPlace chainPlace;
};

// The stepper of the row whose value box is `valueBox`, on the field `value`.
constexpr Stepper stepperOf(int valueBox, std::int32_t ControllerSettings::* value) {
    for (const StepperRow& row : StepperRows)
        if (row.valueBox == valueBox)
            return {value,           row.valueBox,    row.plusButton,
                    row.minusButton, row.step,        row.upperLimit,
                    row.lowerBound,  row.lowerResult, row.switchTie != SwitchTie::None,
                    row.display,     row.switchTie,   row.switchedOnValue,
                    row.chainPlace};
    return {};  // never reached: the static_assert below holds every box to a row
}

// Each row of the gadget table's StepperRows with its field of the record,
// in the order of the rows, which is the order in which the handler chain
// runs them.
inline constexpr std::array Steppers{
    stepperOf(gid::StartPortionBox, &ControllerSettings::startPortion),
    stepperOf(gid::EconomizerDelayBox, &ControllerSettings::economizerDelay),
    stepperOf(gid::InjectorDelayBox, &ControllerSettings::injectorDelay),
    stepperOf(gid::ReducerDelayBox, &ControllerSettings::reducerDelay),
    stepperOf(gid::ActivationTemperatureBox, &ControllerSettings::activationTemperature),
    stepperOf(gid::PetrolSwitchLevelBox, &ControllerSettings::petrolSwitchLevel),
    stepperOf(gid::GasSwitchLevelBox, &ControllerSettings::gasSwitchLevel),
};

// The stepper whose value box is `valueBox`.
constexpr const Stepper& stepperWithBox(int valueBox) {
    for (const Stepper& stepper : Steppers)
        if (stepper.valueBox == valueBox) return stepper;
    return Steppers.front();  // never reached for a box of the table
}

// Each stepper by its setting's name.
inline constexpr const Stepper& StartPortionStepper = stepperWithBox(gid::StartPortionBox);
inline constexpr const Stepper& EconomizerDelayStepper = stepperWithBox(gid::EconomizerDelayBox);
inline constexpr const Stepper& InjectorDelayStepper = stepperWithBox(gid::InjectorDelayBox);
inline constexpr const Stepper& ReducerDelayStepper = stepperWithBox(gid::ReducerDelayBox);
inline constexpr const Stepper& ActivationTemperatureStepper = stepperWithBox(gid::ActivationTemperatureBox);
inline constexpr const Stepper& PetrolSwitchLevelStepper = stepperWithBox(gid::PetrolSwitchLevelBox);
inline constexpr const Stepper& GasSwitchLevelStepper = stepperWithBox(gid::GasSwitchLevelBox);

constexpr bool everyRowHasItsStepperInOrder() {
    if (Steppers.size() != StepperRows.size()) return false;
    for (std::size_t i = 0; i < Steppers.size(); ++i)
        if (Steppers[i].valueBox != StepperRows[i].valueBox || Steppers[i].value == nullptr) return false;
    return true;
}
static_assert(everyRowHasItsStepperInOrder(), "each stepper row needs its stepper here, in the rows' order");

// The text of a value box for a value of the stepper's setting.
std::string displayText(const Stepper& stepper, std::int32_t value);

// One stepper's handler in the handler chain: steps the setting when `gadget` is
// one of its buttons, then, whatever `gadget` was, rewrites its value box.
void runStepper(const Stepper& stepper, ControllerSettings& settings, GadgetOps& gadgets, int gadget);

}  // namespace kelvor
