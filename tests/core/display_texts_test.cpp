// SPDX-License-Identifier: GPL-3.0-or-later
// The display text of every value that each setting can take, also under a
// locale that writes a decimal comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <vector>

#include "settings/steppers.h"
#include "support/expected.h"
#include "support/same_numbers.h"

namespace kelvor::testing {
namespace {

// Every value a setting can take: 0, then its lowest to its highest value in
// its steps.
std::vector<std::int32_t> valuesOf(const ExpectedStepper& s) {
    std::vector<std::int32_t> values{0};
    for (std::int32_t v = s.lowest; v <= s.highest; v += s.step) values.push_back(v);
    return values;
}

// The steppers run in the order of the written-out table, a stepper that
// only one of the two has named by its value box; each value's text is
// compared with the text that the rules give.
void checkEveryValue() {
    std::vector<int> boxes;
    for (const Stepper& s : Steppers) boxes.push_back(s.valueBox);
    std::vector<int> expectedBoxes;
    for (const ExpectedStepper& s : ExpectedSteppers) expectedBoxes.push_back(s.valueBox);
    ASSERT_TRUE(sameNumbers(boxes, expectedBoxes)) << "the steppers' value boxes, in chain order";
    for (std::size_t i = 0; i < Steppers.size(); ++i) {
        const Stepper& s = Steppers[i];
        const ExpectedStepper& want = ExpectedSteppers[i];
        ASSERT_EQ(s.value, want.value) << want.name;
        for (const std::int32_t v : valuesOf(want))
            EXPECT_EQ(displayText(s, v), expectedValueText(want, v)) << want.name << " " << v;
    }
}

TEST(DisplayTexts, EveryValueOfEverySetting) {
    std::setlocale(LC_ALL, "C");
    checkEveryValue();
}

TEST(DisplayTexts, Examples) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {TenthsText(10), " 0.1"},
        {TenthsText(90), " 0.9"},
        {TenthsText(100), " 1.0"},
        {TenthsText(250), " 2.5"},
        {HundredthsText(5), " 0.05"},
        {HundredthsText(35), " 0.35"},
        {HundredthsText(100), " 1.00"},
        {HundredthsText(105), " 1.05"},
        {HundredthsText(250), " 2.50"},
        {WholeText(0), "   0"},
        {WholeText(5), "   5"},
        {WholeText(40), "  40"},
        {WholeText(90), "  90"},
        {std::string(OffText), "  ---"},
        {displayText(ActivationTemperatureStepper, 0), "   0"},
        {displayText(StartPortionStepper, 0), "  ---"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// A locale with a decimal comma must not reach the value boxes. Windows names
// the locale its own way, and there the C++ library knows only the "C" locale,
// so only the C library's locale is set.
#ifdef _WIN32
constexpr const char* CommaLocale = "Russian_Russia.1251";
#else
constexpr const char* CommaLocale = "ru_RU.UTF-8";
#endif
TEST(DisplayTexts, FullStopUnderADecimalCommaLocale) {
    const char* name = std::setlocale(LC_ALL, CommaLocale);
    if (name == nullptr)
        GTEST_SKIP() << "locale " << CommaLocale << " is not installed (scripts/test installs it)";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    ASSERT_STREQ(buffer, "1,5") << "the locale should write a decimal comma";
#ifndef _WIN32
    std::locale::global(std::locale(CommaLocale));
#endif

    checkEveryValue();
    EXPECT_EQ(TenthsText(150), " 1.5");
    EXPECT_EQ(HundredthsText(105), " 1.05");
    EXPECT_EQ(WholeText(1000), "1000");

    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace kelvor::testing
