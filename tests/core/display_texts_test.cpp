// The display text of every value that each setting can take, also under a
// locale that writes a decimal comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>

#include "settings/steppers.h"

namespace kelvor {
namespace {

// Every value a setting can take: 0 where it has an off value, then its
// range in steps.
std::vector<std::int32_t> valuesOf(const Stepper& s) {
    std::vector<std::int32_t> values;
    if (s.lowerResult == 0 || s.actsOnlyWhileNonZero) values.push_back(0);
    const std::int32_t lowest = s.lowerResult == 0 && !s.actsOnlyWhileNonZero ? s.step : s.lowerBound;
    for (std::int32_t v = lowest; v <= s.upperLimit; v += s.step)
        if (v != 0) values.push_back(v);
    return values;
}

// The expected texts, written independently of the code under test, with
// printf in the "C" locale.
std::string expectedText(const Stepper& s, std::int32_t v) {
    char buffer[32];
    if (v == 0 && s.display != DisplayRule::WholeAlways) return "  ---";
    switch (s.display) {
        case DisplayRule::Tenths:
            std::snprintf(buffer, sizeof buffer, "%4.1f", v / 100.0);
            break;
        case DisplayRule::Hundredths:
            std::snprintf(buffer, sizeof buffer, "%5.2f", v / 100.0);
            break;
        default:
            std::snprintf(buffer, sizeof buffer, "%4d", static_cast<int>(v));
            break;
    }
    return buffer;
}

struct Expected {
    std::size_t count;
    std::int32_t first, last;
};

void checkEveryValue() {
    const Expected expected[] = {{26, 0, 250}, {45, 0, 250}, {21, 0, 100}, {21, 0, 100},
                                 {41, 0, 40},  {12, 0, 90},  {8, 0, 35}};
    for (std::size_t i = 0; i < Steppers.size(); ++i) {
        const Stepper& s = Steppers[i];
        const auto values = valuesOf(s);
        EXPECT_EQ(values.size(), expected[i].count) << s.valueBox;
        EXPECT_EQ(values.front(), expected[i].first);
        EXPECT_EQ(values.back(), expected[i].last);
        for (const std::int32_t v : values)
            EXPECT_EQ(displayText(s, v), expectedText(s, v)) << s.valueBox << " " << v;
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

    for (const Stepper& s : Steppers)
        for (const std::int32_t v : valuesOf(s)) EXPECT_EQ(displayText(s, v).find(','), std::string::npos);
    EXPECT_EQ(TenthsText(150), " 1.5");
    EXPECT_EQ(HundredthsText(105), " 1.05");
    EXPECT_EQ(WholeText(1000), "1000");

    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace kelvor
