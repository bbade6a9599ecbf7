// SPDX-License-Identifier: GPL-3.0-or-later
// Initial settings and the display texts of the value boxes.
#include "settings/controller_settings.h"

namespace kelvor {

void setInitialSettings(ControllerSettings& settings) {
    settings.startPortion = 10;
    settings.economizerDelay = 35;
    settings.economizerOn = 1;
    settings.injectorDelay = 5;
    settings.reducerDelay = 5;
    settings.activationTemperature = 0;
    settings.pedalReactionOn = 1;
    settings.petrolSwitchLevel = 40;
    settings.gasSwitchLevel = 30;
}

namespace {

// Decimal digits of a non-negative value, without the C library's locale.
std::string digits(std::int64_t value) {
    if (value == 0) return "0";
    std::string reversed;
    while (value > 0) {
        reversed.push_back(static_cast<char>('0' + value % 10));
        value /= 10;
    }
    return {reversed.rbegin(), reversed.rend()};
}

// "-" and the digits for negative values, which no setting ever takes; kept
// readable rather than wrong should one ever reach a value box.
std::string signedDigits(std::int32_t value) {
    if (value < 0) return "-" + digits(-static_cast<std::int64_t>(value));
    return digits(value);
}

std::string fixedPoint(std::int32_t hundredths, bool twoDecimals) {
    const std::int64_t magnitude = hundredths < 0 ? -static_cast<std::int64_t>(hundredths) : hundredths;
    std::string text = hundredths < 0 ? "-" : " ";
    text += digits(magnitude / 100);
    text += '.';
    text += static_cast<char>('0' + (magnitude % 100) / 10);
    if (twoDecimals) text += static_cast<char>('0' + magnitude % 10);
    return text;
}

}  // namespace

std::string TenthsText(std::int32_t hundredths) { return fixedPoint(hundredths, false); }

std::string HundredthsText(std::int32_t hundredths) { return fixedPoint(hundredths, true); }

std::string WholeText(std::int32_t value) {
    std::string text = signedDigits(value);
    if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
    return text;
}

}  // namespace kelvor
