// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's settings as the panel holds them, and the fixed-width
// texts in which the value boxes show them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

// The settings in fixed units and the two switch states. Zero-initialised:
// the initial values are set once, after the panel is built.
struct ControllerSettings {
    std::int32_t startPortion = 0;           // hundredths of a second; 0 is off
    std::int32_t economizerDelay = 0;        // hundredths of a second; 0 while the economizer is off
    std::int32_t economizerOn = 0;           // 0 or 1
    std::int32_t injectorDelay = 0;          // hundredths of a second; 0 is off
    std::int32_t reducerDelay = 0;           // hundredths of a second; 0 is off
    std::int32_t activationTemperature = 0;  // degrees Celsius; 0 is an ordinary value
    std::int32_t pedalReactionOn = 0;        // 0 or 1
    std::int32_t petrolSwitchLevel = 0;      // percent; 0 while the pedal reaction is off
    std::int32_t gasSwitchLevel = 0;         // percent; 0 while the pedal reaction is off
    friend bool operator==(const ControllerSettings&, const ControllerSettings&) = default;
};

// Sets the initial values and switch states. Writes no gadget: the value
// boxes and status texts are created showing exactly these values.
void setInitialSettings(ControllerSettings& settings);

// The display texts. None depends on the locale: the decimal separator is
// always the full stop.
inline constexpr std::string_view OffText = "  ---";
// " 1.5": a space, whole seconds, ".", tenths (value in hundredths).
std::string TenthsText(std::int32_t hundredths);
// " 1.05": a space, whole seconds, ".", two digits of hundredths.
std::string HundredthsText(std::int32_t hundredths);
// The value right-aligned in four characters: "   0", "  40".
std::string WholeText(std::int32_t value);

}  // namespace kelvor
