// The economizer and pedal-reaction switches: each turns its dependent
// settings off (0) and back on at fixed values, and writes its status text.
#pragma once

#include <string_view>

#include "settings/controller_settings.h"
#include "ui/gadget_ops.h"

namespace kelvor {

inline constexpr std::string_view EconomizerOnText = " Экономайзер включен";
inline constexpr std::string_view EconomizerOffText = "Экономайзер выключен";
inline constexpr std::string_view PedalReactionOnText = "        Педаль задействована";
inline constexpr std::string_view PedalReactionOffText = " Реакция на педаль отключена";

// The economizer's handler in the handler chain (buttons 6 and 30). It runs
// after the economizer delay's stepper has rewritten value box 9 in the same
// pass, so it writes that box itself when it changes the delay.
void economizerSwitch(ControllerSettings& settings, GadgetOps& gadgets, int gadget);

// The pedal reaction's handler (buttons 20 and 21). It runs before the steppers
// of the two switch levels, which show the restored levels in the same pass.
void pedalReactionSwitch(ControllerSettings& settings, GadgetOps& gadgets, int gadget);

}  // namespace kelvor
