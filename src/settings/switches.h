// SPDX-License-Identifier: GPL-3.0-or-later
// The economizer and pedal-reaction switches: each turns its dependent
// settings off (0) and back on at fixed values, and writes its status text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "settings/controller_settings.h"
#include "settings/setting_rows.h"
#include "ui/gadget_ops.h"

namespace kelvor {

// A switch's state in the record: 0 off, 1 on; both start on. The settings
// that a switch governs name it in their rows (SwitchTie).
struct SwitchState {
    SwitchTie tie;
    std::int32_t ControllerSettings::* state;
};

inline constexpr std::array Switches{
    SwitchState{SwitchTie::Economizer, &ControllerSettings::economizerOn},
    SwitchState{SwitchTie::PedalReaction, &ControllerSettings::pedalReactionOn},
};

inline constexpr std::string_view EconomizerOnText = " Экономайзер включен";
inline constexpr std::string_view EconomizerOffText = "Экономайзер выключен";
// Eight leading spaces; the start-up text in the gadget table has nine. On purpose: keep both as they are.
inline constexpr std::string_view PedalReactionOnText = "        Педаль задействована";
inline constexpr std::string_view PedalReactionOffText = " Реакция на педаль отключена";

// The economizer's handler in the handler chain (gid::EconomizerOn,
// gid::EconomizerOff), for the settings whose row ties them to it. It runs
// after the economizer delay's stepper has rewritten gid::EconomizerDelayBox
// in the same pass, so it writes that box itself when it changes the delay.
void economizerSwitch(ControllerSettings& settings, GadgetOps& gadgets, int gadget);

// The pedal reaction's handler (gid::PedalReactionOn, gid::PedalReactionOff),
// for the settings whose row ties them to it. It runs before the steppers of
// the two switch levels, which show the restored levels in the same pass.
void pedalReactionSwitch(ControllerSettings& settings, GadgetOps& gadgets, int gadget);

}  // namespace kelvor
