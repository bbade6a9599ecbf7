// SPDX-License-Identifier: GPL-3.0-or-later
// The settings, one row each: the one place where a setting of the panel is
// declared. Its start value, its stepper and handler, and its six gadgets in
// the gadget table with the start value's text in the value box are all made
// from its row.
#pragma once

#include <array>
#include <cstdint>

#include "settings/controller_settings.h"
#include "ui/gadget_table.h"

namespace kelvor {

// The switch that governs a setting: while it is off the setting is 0 and its
// buttons do nothing; switching it on sets the setting back to its start
// value.
enum class SwitchTie { None, Economizer, PedalReaction };

// One setting, whole.
struct SettingRow {
    // Its field of the record, and the value that start-up gives it.
    std::int32_t ControllerSettings::* value;
    std::int32_t start;
    // Stepping: "+" adds `step` up to `upperLimit`; a result of "-" below
    // `lowerBound` becomes `lowerResult` (0, or the bound itself).
    std::int32_t step;
    std::int32_t upperLimit;
    std::int32_t lowerBound;
    std::int32_t lowerResult;
    DisplayRule display;
    SwitchTie switchTie = SwitchTie::None;
    // Its label, value box, buttons and unit, and where they are created.
    StepperGadgets gadgets;
};

// The settings in the order in which their steppers run in the handler
// chain; app/handler_chain.h places the switches and commands among them.
// clang-format off
inline constexpr auto SettingRows = std::to_array<SettingRow>({
    {.value = &ControllerSettings::startPortion, .start = 10,
     .step = 10, .upperLimit = 250, .lowerBound = 10, .lowerResult = 0, .display = DisplayRule::Tenths,
     .gadgets = {.firstLabelLine = gid::StartPortionLabel1, .secondLabelLine = gid::StartPortionLabel2,
                 .valueBox = gid::StartPortionBox, .plusButton = gid::StartPortionUp,
                 .minusButton = gid::StartPortionDown, .unit = gid::StartPortionUnit,
                 .firstLine = "   Длительность", .secondLine = "стартовой порции", .unitText = "сек", .unitFont = 1,
                 .labelX = 10, .labelY = 15, .labelWidth = 120, .lineSpacing = 15,
                 .boxX = 135, .boxY = 10, .boxWidth = 60, .buttonsRaised = 0, .unitY = 23, .unitWidth = 40,
                 .createdAfter = gid::BottomRule}},
    {.value = &ControllerSettings::economizerDelay, .start = 35,
     .step = 5, .upperLimit = 250, .lowerBound = 35, .lowerResult = 35, .display = DisplayRule::Hundredths,
     .switchTie = SwitchTie::Economizer,
     .gadgets = {.firstLabelLine = gid::EconomizerDelayLabel1, .secondLabelLine = gid::EconomizerDelayLabel2,
                 .valueBox = gid::EconomizerDelayBox, .plusButton = gid::EconomizerDelayUp,
                 .minusButton = gid::EconomizerDelayDown, .unit = gid::EconomizerDelayUnit,
                 .firstLine = "     Задержка", .secondLine = "  экономайзера", .unitText = "сек", .unitFont = 1,
                 .labelX = 10, .labelY = 114, .labelWidth = 110, .lineSpacing = 15,
                 .boxX = 125, .boxY = 110, .boxWidth = 70, .buttonsRaised = 0, .unitY = 123, .unitWidth = 40,
                 .createdAfter = gid::EconomizerOff}},
    {.value = &ControllerSettings::injectorDelay, .start = 5,
     .step = 5, .upperLimit = 100, .lowerBound = 5, .lowerResult = 0, .display = DisplayRule::Hundredths,
     .gadgets = {.firstLabelLine = gid::InjectorDelayLabel1, .secondLabelLine = gid::InjectorDelayLabel2,
                 .valueBox = gid::InjectorDelayBox, .plusButton = gid::InjectorDelayUp,
                 .minusButton = gid::InjectorDelayDown, .unit = gid::InjectorDelayUnit,
                 .firstLine = "   Задержка для", .secondLine = "       форсунок", .unitText = "сек", .unitFont = 1,
                 .labelX = 10, .labelY = 210, .labelWidth = 110, .lineSpacing = 15,
                 .boxX = 125, .boxY = 205, .boxWidth = 70, .buttonsRaised = 0, .unitY = 218, .unitWidth = 40,
                 .createdAfter = gid::EconomizerStatus}},
    {.value = &ControllerSettings::reducerDelay, .start = 5,
     .step = 5, .upperLimit = 100, .lowerBound = 5, .lowerResult = 0, .display = DisplayRule::Hundredths,
     .gadgets = {.firstLabelLine = gid::ReducerDelayLabel1, .secondLabelLine = gid::ReducerDelayLabel2,
                 .valueBox = gid::ReducerDelayBox, .plusButton = gid::ReducerDelayUp,
                 .minusButton = gid::ReducerDelayDown, .unit = gid::ReducerDelayUnit,
                 .firstLine = "   Задержка для", .secondLine = "      редуктора", .unitText = "сек", .unitFont = 1,
                 .labelX = 10, .labelY = 260, .labelWidth = 110, .lineSpacing = 15,
                 .boxX = 125, .boxY = 255, .boxWidth = 70, .buttonsRaised = 0, .unitY = 268, .unitWidth = 40,
                 .createdAfter = gid::InjectorDelayUnit}},
    {.value = &ControllerSettings::activationTemperature, .start = 0,
     .step = 1, .upperLimit = 40, .lowerBound = 0, .lowerResult = 0, .display = DisplayRule::WholeAlways,
     .gadgets = {.firstLabelLine = gid::ActivationTemperatureLabel1,
                 .secondLabelLine = gid::ActivationTemperatureLabel2,
                 .valueBox = gid::ActivationTemperatureBox, .plusButton = gid::ActivationTemperatureUp,
                 .minusButton = gid::ActivationTemperatureDown, .unit = gid::ActivationTemperatureUnit,
                 .firstLine = "  Температура", .secondLine = "активации ГБО", .unitText = "град.C", .unitFont = 1,
                 .labelX = 330, .labelY = 65, .labelWidth = 110, .lineSpacing = 17,
                 .boxX = 440, .boxY = 64, .boxWidth = 65, .buttonsRaised = 1, .unitY = 76, .unitWidth = 80,
                 .createdAfter = gid::HeadingRule}},
    {.value = &ControllerSettings::petrolSwitchLevel, .start = 40,
     .step = 5, .upperLimit = 90, .lowerBound = 40, .lowerResult = 40, .display = DisplayRule::Whole,
     .switchTie = SwitchTie::PedalReaction,
     .gadgets = {.firstLabelLine = gid::PetrolSwitchLevelLabel1, .secondLabelLine = gid::PetrolSwitchLevelLabel2,
                 .valueBox = gid::PetrolSwitchLevelBox, .plusButton = gid::PetrolSwitchLevelUp,
                 .minusButton = gid::PetrolSwitchLevelDown, .unit = gid::PetrolSwitchLevelUnit,
                 .firstLine = "   Переключение", .secondLine = "       на бензин", .unitText = "%", .unitFont = 2,
                 .labelX = 340, .labelY = 172, .labelWidth = 110, .lineSpacing = 15,
                 .boxX = 460, .boxY = 169, .boxWidth = 65, .buttonsRaised = 1, .unitY = 175, .unitWidth = 40,
                 .createdAfter = gid::PedalReactionOff}},
    {.value = &ControllerSettings::gasSwitchLevel, .start = 30,
     .step = 5, .upperLimit = 35, .lowerBound = 5, .lowerResult = 5, .display = DisplayRule::Whole,
     .switchTie = SwitchTie::PedalReaction,
     .gadgets = {.firstLabelLine = gid::GasSwitchLevelLabel1, .secondLabelLine = gid::GasSwitchLevelLabel2,
                 .valueBox = gid::GasSwitchLevelBox, .plusButton = gid::GasSwitchLevelUp,
                 .minusButton = gid::GasSwitchLevelDown, .unit = gid::GasSwitchLevelUnit,
                 .firstLine = "   Переключение", .secondLine = "      на газ", .unitText = "%", .unitFont = 2,
                 .labelX = 340, .labelY = 222, .labelWidth = 110, .lineSpacing = 15,
                 .boxX = 460, .boxY = 219, .boxWidth = 65, .buttonsRaised = 1, .unitY = 225, .unitWidth = 40,
                 .createdAfter = gid::PetrolSwitchLevelUnit}},
});
// clang-format on

// A row's values are the ones its stepping gives: 0 or its lower result, and
// its lower bound up to its upper limit in its steps, the limit included, so
// that the clamp at the top only acts at the limit. Its start value is one of
// them; a setting governed by a switch starts off 0, as its switch starts on.
constexpr bool stepsReachTheirValues(const SettingRow& row) {
    const auto reached = [&row](std::int32_t v) {
        return v == row.lowerResult ||
               (v >= row.lowerBound && v <= row.upperLimit && (v - row.lowerBound) % row.step == 0);
    };
    return row.step > 0 && row.lowerBound <= row.upperLimit &&
           (row.upperLimit - row.lowerBound) % row.step == 0 &&
           (row.lowerResult == 0 || row.lowerResult == row.lowerBound) && reached(row.start) &&
           (row.switchTie == SwitchTie::None || row.start != 0);
}

constexpr bool everyRowSteps() {
    for (const SettingRow& row : SettingRows)
        if (!stepsReachTheirValues(row)) return false;
    return true;
}
static_assert(everyRowSteps(), "a setting's limits, steps or start value do not fit together");

}  // namespace kelvor
