// SPDX-License-Identifier: GPL-3.0-or-later
// The steppers: a value box with its "+" and "-" buttons each, the
// rules by which the buttons change a setting, and the handlers of the
// handler chain that run them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/controller_settings.h"
#include "settings/setting_rows.h"
#include "ui/gadget_ops.h"
#include "ui/gadget_table.h"

namespace kelvor {

// A stepper as its handler works it: the setting's field in the record and
// its row's numbers and rules.
struct Stepper {
    std::int32_t ControllerSettings::* value;
    std::int32_t start;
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
    SwitchTie switchTie;
};

constexpr Stepper stepperOf(const SettingRow& row) {
    return {.value = row.value,
            .start = row.start,
            .valueBox = row.gadgets.valueBox,
            .plusButton = row.gadgets.plusButton,
            .minusButton = row.gadgets.minusButton,
            .step = row.step,
            .upperLimit = row.upperLimit,
            .lowerBound = row.lowerBound,
            .lowerResult = row.lowerResult,
            .actsOnlyWhileNonZero = row.switchTie != SwitchTie::None,
            .display = row.display,
            .switchTie = row.switchTie};
}

// Each setting's stepper, in the order of the rows, which is the order in
// which the handler chain runs them.
inline constexpr auto Steppers = [] {
    std::array<Stepper, SettingRows.size()> steppers{};
    for (std::size_t k = 0; k < SettingRows.size(); ++k) steppers[k] = stepperOf(SettingRows[k]);
    return steppers;
}();

// The stepper of the setting in the field `value`.
constexpr const Stepper& stepperFor(std::int32_t ControllerSettings::* value) {
    for (const Stepper& stepper : Steppers)
        if (stepper.value == value) return stepper;
    return Steppers.front();  // never reached for a field that has its row
}

inline constexpr const Stepper& StartPortionStepper = stepperFor(&ControllerSettings::startPortion);
inline constexpr const Stepper& ActivationTemperatureStepper =
    stepperFor(&ControllerSettings::activationTemperature);

// The text of a value box for a value of the stepper's setting.
std::string displayText(const Stepper& stepper, std::int32_t value);

// One stepper's handler in the handler chain: steps the setting when `gadget` is
// one of its buttons, then, whatever `gadget` was, rewrites its value box.
void runStepper(const Stepper& stepper, ControllerSettings& settings, GadgetOps& gadgets, int gadget);

}  // namespace kelvor
