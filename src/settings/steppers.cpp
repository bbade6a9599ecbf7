// SPDX-License-Identifier: GPL-3.0-or-later
// Stepping a setting within its limits, and the text of its value box.
#include "settings/steppers.h"

namespace kelvor {

std::string displayText(const Stepper& stepper, std::int32_t value) {
    return std::string(valueTextOf(stepper.display, value).view());
}

void runStepper(const Stepper& stepper, ControllerSettings& settings, GadgetOps& gadgets, int gadget) {
    std::int32_t& value = settings.*stepper.value;
    const bool mayAct = !stepper.actsOnlyWhileNonZero || value != 0;
    if (gadget == stepper.plusButton && mayAct) {
        value += stepper.step;
        if (value > stepper.upperLimit) value = stepper.upperLimit;
    }
    if (gadget == stepper.minusButton && mayAct) {
        value -= stepper.step;
        if (value < stepper.lowerBound) value = stepper.lowerResult;
    }
    gadgets.setText(stepper.valueBox, displayText(stepper, value));
}

}  // namespace kelvor
