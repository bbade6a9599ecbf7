// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's settings as the panel holds them, and the fixed-width
// texts in which the value boxes show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

// The settings in fixed units and the two switch states. Zero-initialised:
// the initial values are set once, after the panel is built. Each setting
// has its row in settings/setting_rows.h and each switch state its switch in
// settings/switches.h; a field without one stops the build.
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

// Sets every setting to the start value of its row and switches both
// switches on. Writes no gadget: the value boxes and status texts are
// created showing exactly these values.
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

// How a value box shows the value of its setting.
enum class DisplayRule {
    Tenths,       // 0 shows OffText, else TenthsText
    Hundredths,   // 0 shows OffText, else HundredthsText
    Whole,        // 0 shows OffText, else WholeText
    WholeAlways,  // WholeText, also for 0
};

// A value box's text, made at compile time for the gadget table's start-up
// texts as well as at run time. Every value of an std::int32_t fits.
struct ValueText {
    char data[16]{};
    std::size_t size = 0;
    constexpr void append(char c) { data[size++] = c; }
    constexpr std::string_view view() const { return {data, size}; }
};

namespace value_texts {

// The decimal digits of a non-negative value, without the C library and its
// locale.
constexpr void appendDigits(ValueText& text, std::int64_t value) {
    char reversed[20]{};
    std::size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) text.append(reversed[--count]);
}

// " 1.5" or " 1.05". Negative values, which no setting ever takes, are kept
// readable ("-1.05") rather than wrong should one ever reach a value box.
constexpr ValueText fixedPoint(std::int32_t hundredths, bool twoDecimals) {
    const std::int64_t magnitude = hundredths < 0 ? -static_cast<std::int64_t>(hundredths) : hundredths;
    ValueText text;
    text.append(hundredths < 0 ? '-' : ' ');
    appendDigits(text, magnitude / 100);
    text.append('.');
    text.append(static_cast<char>('0' + (magnitude % 100) / 10));
    if (twoDecimals) text.append(static_cast<char>('0' + magnitude % 10));
    return text;
}

// The value right-aligned in four characters, "-" first for a negative one.
constexpr ValueText whole(std::int32_t value) {
    ValueText digits;
    if (value < 0) digits.append('-');
    appendDigits(digits, value < 0 ? -static_cast<std::int64_t>(value) : value);
    ValueText text;
    for (std::size_t k = digits.size; k < 4; ++k) text.append(' ');
    for (std::size_t k = 0; k < digits.size; ++k) text.append(digits.data[k]);
    return text;
}

}  // namespace value_texts

// The text of a value box that shows `value` by `rule`.
constexpr ValueText valueTextOf(DisplayRule rule, std::int32_t value) {
    if (value == 0 && rule != DisplayRule::WholeAlways) {
        ValueText off;
        for (const char c : OffText) off.append(c);
        return off;
    }
    switch (rule) {
        case DisplayRule::Tenths:
            return value_texts::fixedPoint(value, false);
        case DisplayRule::Hundredths:
            return value_texts::fixedPoint(value, true);
        case DisplayRule::Whole:
        case DisplayRule::WholeAlways:
            break;
    }
    return value_texts::whole(value);
}

}  // namespace kelvor
