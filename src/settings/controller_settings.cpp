// SPDX-License-Identifier: GPL-3.0-or-later
// Initial settings and the display texts of the value boxes.
#include "settings/controller_settings.h"

#include "settings/steppers.h"
#include "settings/switches.h"

namespace kelvor {
namespace {

// Every field of the record has its row or its switch, and none has two: a
// field added without a row, or a row without its field, stops the build.
constexpr bool everyFieldDeclaredOnce() {
    constexpr std::size_t fields = sizeof(ControllerSettings) / sizeof(std::int32_t);
    if (sizeof(ControllerSettings) != fields * sizeof(std::int32_t)) return false;
    if (Steppers.size() + Switches.size() != fields) return false;
    std::array<std::int32_t ControllerSettings::*, fields> seen{};
    std::size_t next = 0;
    for (const Stepper& stepper : Steppers) seen[next++] = stepper.value;
    for (const SwitchState& s : Switches) seen[next++] = s.state;
    for (std::size_t i = 0; i < fields; ++i)
        for (std::size_t j = i + 1; j < fields; ++j)
            if (seen[i] == seen[j]) return false;
    return true;
}
static_assert(everyFieldDeclaredOnce(),
              "each field of ControllerSettings needs its row in SettingRows, or its switch in Switches");

}  // namespace

void setInitialSettings(ControllerSettings& settings) {
    for (const Stepper& stepper : Steppers) settings.*stepper.value = stepper.start;
    for (const SwitchState& s : Switches) settings.*s.state = 1;
}

std::string TenthsText(std::int32_t hundredths) {
    return std::string(value_texts::fixedPoint(hundredths, false).view());
}

std::string HundredthsText(std::int32_t hundredths) {
    return std::string(value_texts::fixedPoint(hundredths, true).view());
}

std::string WholeText(std::int32_t value) { return std::string(value_texts::whole(value).view()); }

}  // namespace kelvor
