// SPDX-License-Identifier: GPL-3.0-or-later
// What the panel must show and do, written out by hand, for the tests of the
// core, of both front ends and for the fuzzer. Nothing here is taken from the
// program's own tables or computed by its code: a test that holds the program
// against these values fails when a row, a limit, a text or a constant of the
// program changes. Each fact stands here once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/serial_port.h"
#include "settings/controller_settings.h"
#include "support/printers.h"
#include "ui/gadget_table.h"

namespace kelvor::testing {

// MainWindow: caption, outer top-left corner on the screen, client size.
inline constexpr std::string_view ExpectedCaption = "Управление контроллером Кельвор";
inline constexpr int ExpectedWindowX = 100;
inline constexpr int ExpectedWindowY = 100;
inline constexpr int ExpectedClientWidth = 635;
inline constexpr int ExpectedClientHeight = 400;

// Fonts 1 to 4, with their character heights in pixels at 96 dpi, which they
// keep on every display.
struct ExpectedFont {
    int number;
    std::string_view face;
    int points;
    int pixelHeight;
};

inline constexpr auto ExpectedFonts = std::to_array<ExpectedFont>({
    {1, "Times New Roman", 18, 24},
    {2, "Times New Roman", 23, 31},
    {3, "Arial", 10, 13},
    {4, "Times New Roman", 17, 23},
});

// The gadgets without one of fonts 1 to 4 use the system's default GUI font,
// 8 points: this many pixels at 96 dpi, which it keeps on every display.
inline constexpr int ExpectedDefaultFontPixelHeight = 11;

// The two text colours.
inline constexpr Rgb ExpectedLinkRed{255, 0, 0};
inline constexpr Rgb ExpectedPortOpenGreen{46, 137, 36};

// One gadget as it is created: number, kind, rectangle in the client area,
// initial text (UTF-8), the number of leading spaces of that text, and font
// (1 to 4, or the default GUI font).
struct ExpectedGadget {
    int number;
    GadgetKind kind;
    Rect rect;
    std::string text;
    std::size_t leadingSpaces;
    int font;
};

// A separator line: `length` underscores and nothing else.
inline std::string rule(std::size_t length) { return std::string(length, '_'); }

namespace expected_kinds {
inline constexpr GadgetKind Text = GadgetKind::Text;
inline constexpr GadgetKind Bordered = GadgetKind::BorderedText;
inline constexpr GadgetKind Button = GadgetKind::Button;
inline constexpr GadgetKind PortList = GadgetKind::PortList;
inline constexpr int Default = DefaultFont;
}  // namespace expected_kinds

// The gadgets in creation order.
// clang-format off
inline const auto ExpectedGadgets = [] {
    using namespace expected_kinds;
    return std::to_array<ExpectedGadget>({
        // Command buttons and the separator line below them.
        {110, Button, {40, 320, 200, 30}, "Получить настройки из контроллера", 0, Default},
        {111, Button, {380, 320, 200, 30}, "Записать настройки в контроллер", 0, Default},
        {51, Text, {5, 350, 625, 13}, rule(107), 0, Default},
        // Start portion, and the two short separator lines.
        {2, Text, {10, 15, 120, 20}, "   Длительность", 3, 3},
        {3, Text, {10, 30, 120, 20}, "стартовой порции", 0, 3},
        {4, Bordered, {135, 10, 60, 41}, " 0.1", 1, 2},
        {112, Button, {200, 10, 20, 20}, "+", 0, Default},
        {113, Button, {200, 31, 20, 20}, "-", 0, Default},
        {5, Text, {225, 23, 40, 30}, "сек", 0, 1},
        {76, Text, {5, 55, 300, 13}, rule(44), 0, Default},
        {77, Text, {5, 180, 300, 13}, rule(44), 0, Default},
        // Economizer.
        {6, Button, {10, 80, 120, 25}, "Вкл экономайзер", 0, Default},
        {30, Button, {140, 80, 120, 25}, "Выкл экономайзер", 0, Default},
        {7, Text, {10, 114, 110, 20}, "     Задержка", 5, 3},
        {8, Text, {10, 129, 110, 20}, "  экономайзера", 2, 3},
        {9, Bordered, {125, 110, 70, 41}, " 0.35", 1, 2},
        {114, Button, {200, 110, 20, 20}, "+", 0, Default},
        {115, Button, {200, 131, 20, 20}, "-", 0, Default},
        {10, Text, {225, 123, 40, 30}, "сек", 0, 1},
        {116, Text, {10, 155, 250, 28}, " Экономайзер включен", 1, 1},
        // Injector and reducer delays, and the separator line above the command buttons.
        {25, Text, {10, 210, 110, 20}, "   Задержка для", 3, 3},
        {26, Text, {10, 225, 110, 20}, "       форсунок", 7, 3},
        {27, Bordered, {125, 205, 70, 41}, " 0.05", 1, 2},
        {28, Button, {200, 205, 20, 20}, "+", 0, Default},
        {29, Button, {200, 226, 20, 20}, "-", 0, Default},
        {31, Text, {225, 218, 40, 30}, "сек", 0, 1},
        {32, Text, {10, 260, 110, 20}, "   Задержка для", 3, 3},
        {33, Text, {10, 275, 110, 20}, "      редуктора", 6, 3},
        {34, Bordered, {125, 255, 70, 41}, " 0.05", 1, 2},
        {35, Button, {200, 255, 20, 20}, "+", 0, Default},
        {36, Button, {200, 276, 20, 20}, "-", 0, Default},
        {37, Text, {225, 268, 40, 30}, "сек", 0, 1},
        {38, Text, {5, 295, 625, 13}, rule(107), 0, Default},
        // Automatic mode.
        {11, Text, {350, 20, 280, 30}, "Автоматический режим", 0, 1},
        {12, Text, {320, 40, 340, 13}, rule(51), 0, Default},
        {13, Text, {330, 65, 110, 20}, "  Температура", 2, 3},
        {14, Text, {330, 82, 110, 20}, "активации ГБО", 0, 3},
        {15, Bordered, {440, 64, 65, 41}, "   0", 3, 2},
        {16, Button, {510, 63, 20, 20}, "+", 0, Default},
        {17, Button, {510, 84, 20, 20}, "-", 0, Default},
        {18, Text, {535, 76, 80, 30}, "град.C", 0, 1},
        {19, Text, {320, 105, 340, 13}, rule(51), 0, Default},
        {20, Button, {330, 135, 140, 25}, "Задействовать педаль", 0, Default},
        {21, Button, {480, 135, 140, 25}, "Отключить реакцию", 0, Default},
        {22, Text, {340, 172, 110, 20}, "   Переключение", 3, 3},
        {23, Text, {340, 187, 110, 20}, "       на бензин", 7, 3},
        {40, Bordered, {460, 169, 65, 41}, "  40", 2, 2},
        {41, Button, {530, 168, 20, 20}, "+", 0, Default},
        {42, Button, {530, 189, 20, 20}, "-", 0, Default},
        {43, Text, {555, 175, 40, 30}, "%", 0, 2},
        {44, Text, {340, 222, 110, 20}, "   Переключение", 3, 3},
        {45, Text, {340, 237, 110, 20}, "      на газ", 6, 3},
        {46, Bordered, {460, 219, 65, 41}, "  30", 2, 2},
        {47, Button, {530, 218, 20, 20}, "+", 0, Default},
        {48, Button, {530, 239, 20, 20}, "-", 0, Default},
        {49, Text, {555, 225, 40, 30}, "%", 0, 2},
        {50, Text, {320, 265, 310, 28}, "         Педаль задействована", 9, 4},
        // Port row.
        {90, Text, {10, 375, 25, 15}, "Порт", 0, Default},
        {91, PortList, {45, 372, 70, 20}, "", 0, Default},
        {92, Text, {130, 375, 200, 15}, "", 0, Default},
        {93, Bordered, {360, 370, 250, 20}, "  Связь с контроллером не установлена", 2, 3},
    });
}();
// clang-format on

// The settings right after start-up.
inline constexpr ControllerSettings ExpectedInitialSettings{.startPortion = 10,
                                                            .economizerDelay = 35,
                                                            .economizerOn = 1,
                                                            .injectorDelay = 5,
                                                            .reducerDelay = 5,
                                                            .activationTemperature = 0,
                                                            .pedalReactionOn = 1,
                                                            .petrolSwitchLevel = 40,
                                                            .gasSwitchLevel = 30};

// How a value box shows the value of its setting.
enum class Shown {
    Tenths,         // 0: "  ---"; else " 1.5"
    Hundredths,     // 0: "  ---"; else " 1.05"
    Whole,          // 0: "  ---"; else right-aligned in four: "  40"
    WholeAlsoZero,  // right-aligned in four, also "   0"
};

// Where a stepper's link runs in the handler chain, among the links of the
// switches and commands: the economizer switch, then the exchange commands,
// the port list and the pedal-reaction switch.
enum class Runs { BeforeTheEconomizerSwitch, BeforeTheCommands, AfterThePedalReactionSwitch };
inline constexpr Runs BeforeTheEconomizerSwitch = Runs::BeforeTheEconomizerSwitch;
inline constexpr Runs BeforeTheCommands = Runs::BeforeTheCommands;
inline constexpr Runs AfterThePedalReactionSwitch = Runs::AfterThePedalReactionSwitch;

// One stepper: its setting, where its link runs in the handler chain, its
// value box and buttons; the values it can take (0, and lowest to highest in
// steps of `step`); and the texts its box shows at start-up, after one "+"
// from there, at the top and at the bottom.
struct ExpectedStepper {
    const char* name;
    Runs runs;
    std::int32_t ControllerSettings::* value;
    int valueBox;
    int plusButton;
    int minusButton;
    std::int32_t step;
    std::int32_t lowest;  // the lowest value other than 0
    std::int32_t highest;
    // True for a setting governed by a switch: it leaves 0 only through the
    // switch, its floor is `lowest`, and while it is 0 its buttons do nothing.
    bool switched;
    Shown shown;
    const char* initialText;
    const char* oneUpText;    // after one "+" from the initial value
    const char* highestText;  // however often "+" is pressed
    const char* bottomText;   // however often "-" is pressed
    std::int32_t bottom;      // the value however often "-" is pressed
};

// In the order of the handler chain.
// clang-format off
inline constexpr auto ExpectedSteppers = std::to_array<ExpectedStepper>({
    {"startPortion", BeforeTheEconomizerSwitch, &ControllerSettings::startPortion, 4, 112, 113,
     10, 10, 250, false, Shown::Tenths, " 0.1", " 0.2", " 2.5", "  ---", 0},
    {"economizerDelay", BeforeTheEconomizerSwitch, &ControllerSettings::economizerDelay, 9, 114, 115,
     5, 35, 250, true, Shown::Hundredths, " 0.35", " 0.40", " 2.50", " 0.35", 35},
    {"injectorDelay", BeforeTheCommands, &ControllerSettings::injectorDelay, 27, 28, 29,
     5, 5, 100, false, Shown::Hundredths, " 0.05", " 0.10", " 1.00", "  ---", 0},
    {"reducerDelay", BeforeTheCommands, &ControllerSettings::reducerDelay, 34, 35, 36,
     5, 5, 100, false, Shown::Hundredths, " 0.05", " 0.10", " 1.00", "  ---", 0},
    {"activationTemperature", AfterThePedalReactionSwitch, &ControllerSettings::activationTemperature, 15, 16, 17,
     1, 1, 40, false, Shown::WholeAlsoZero, "   0", "   1", "  40", "   0", 0},
    {"petrolSwitchLevel", AfterThePedalReactionSwitch, &ControllerSettings::petrolSwitchLevel, 40, 41, 42,
     5, 40, 90, true, Shown::Whole, "  40", "  45", "  90", "  40", 40},
    {"gasSwitchLevel", AfterThePedalReactionSwitch, &ControllerSettings::gasSwitchLevel, 46, 47, 48,
     5, 5, 35, true, Shown::Whole, "  30", "  35", "  35", "   5", 5},
});
// clang-format on

// What follows is taken from the tables above, never from the program's.

// The value boxes in the order in which every pass rewrites them: the
// steppers' in chain order.
inline constexpr auto ExpectedValueBoxOrder = [] {
    std::array<int, ExpectedSteppers.size()> boxes{};
    for (std::size_t k = 0; k < ExpectedSteppers.size(); ++k) boxes[k] = ExpectedSteppers[k].valueBox;
    return boxes;
}();
// How many of them a pass rewrites before the exchange commands' box.
inline constexpr std::size_t ExpectedValueBoxesBeforeTheCommands = [] {
    std::size_t count = 0;
    for (const ExpectedStepper& s : ExpectedSteppers) count += s.runs != AfterThePedalReactionSwitch ? 1 : 0;
    return count;
}();

// The first lines of the two-line labels: in creation order, each followed by
// its second line and then by its stepper's value box. Both lines get their
// font after the second is created.
inline const std::vector<int> ExpectedTwoLineLabelFirstLines = [] {
    std::vector<int> firstLines;
    for (std::size_t k = 2; k < ExpectedGadgets.size(); ++k)
        for (const ExpectedStepper& s : ExpectedSteppers)
            if (ExpectedGadgets[k].number == s.valueBox) firstLines.push_back(ExpectedGadgets[k - 2].number);
    return firstLines;
}();

// Tab and Shift+Tab: the push buttons and the port list's edit field, in
// creation order.
inline const std::vector<int> ExpectedTabCycle = [] {
    std::vector<int> cycle;
    for (const ExpectedGadget& g : ExpectedGadgets)
        if (g.kind == GadgetKind::Button || g.kind == GadgetKind::PortList) cycle.push_back(g.number);
    return cycle;
}();

inline constexpr std::string_view ExpectedOffText = "  ---";

// The text of a value box for `value`, by the rules of the panel's value
// texts, in integer arithmetic and so free of any locale.
inline std::string expectedValueText(const ExpectedStepper& stepper, std::int32_t value) {
    if (value == 0 && stepper.shown != Shown::WholeAlsoZero) return std::string(ExpectedOffText);
    const std::string seconds = std::to_string(value / 100);
    const std::int32_t hundredths = value % 100;
    switch (stepper.shown) {
        case Shown::Tenths:
            return " " + seconds + "." + std::to_string(hundredths / 10);
        case Shown::Hundredths:
            return " " + seconds + "." + (hundredths < 10 ? "0" : "") + std::to_string(hundredths);
        case Shown::Whole:
        case Shown::WholeAlsoZero:
            break;
    }
    const std::string digits = std::to_string(value);
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, ' ') + digits;
}

// Whether a setting may hold `value`: 0, or a step from its lowest value up
// to its highest.
inline bool isExpectedValue(const ExpectedStepper& stepper, std::int32_t value) {
    return value == 0 || (value >= stepper.lowest && value <= stepper.highest &&
                          (value - stepper.lowest) % stepper.step == 0);
}

// The status texts of the two switches; the pedal reaction's line is created
// with one leading space more than it shows after it is switched on again.
inline constexpr std::string_view ExpectedEconomizerOnText = " Экономайзер включен";
inline constexpr std::string_view ExpectedEconomizerOffText = "Экономайзер выключен";
inline constexpr std::string_view ExpectedPedalReactionInitialText = "         Педаль задействована";
inline constexpr std::string_view ExpectedPedalReactionOnText = "        Педаль задействована";
inline constexpr std::string_view ExpectedPedalReactionOffText = " Реакция на педаль отключена";

// The link status line, the same for the whole run, and the data-error box
// of both exchange commands.
inline constexpr std::string_view ExpectedLinkStatusText = "  Связь с контроллером не установлена";
inline constexpr std::string_view ExpectedDataErrorTitle = "Ошибка данных";
inline constexpr std::string_view ExpectedDataErrorText = "Нет связи с контроллером!";

// The port list's items, in order; the first is selected at start-up.
inline const auto ExpectedPortItems = std::to_array<std::string>({
    "COM1",  "COM2",  "COM3",  "COM4",  "COM5",  "COM6",  "COM7",  "COM8",  "COM9",  "COM10",
    "COM11", "COM12", "COM13", "COM14", "COM15", "COM16", "COM17", "COM18", "COM19", "COM20",
});

// The port status line after an opening of `name`, the whole name.
inline std::string expectedPortOpenedText(std::string_view name) {
    return "Порт " + std::string(name) + " открыт";
}
inline std::string expectedPortFailedText(std::string_view name) {
    return "Не удалось открыть порт " + std::string(name);
}

// The line settings and buffer sizes of every opening: 19200 baud, 8 data
// bits, no parity, one stop bit, no handshake, 255-byte buffers.
inline constexpr PortParameters ExpectedPortParameters{.baudRate = 19200,
                                                       .parity = Parity::None,
                                                       .dataBits = 8,
                                                       .stopBits = StopBits::One,
                                                       .handshake = Handshake::None,
                                                       .inputBufferSize = 255,
                                                       .outputBufferSize = 255};

// The port's time-outs in milliseconds.
struct ExpectedTimeouts {
    int readInterval;
    int readTotalMultiplier;
    int readTotalConstant;
    int writeTotalMultiplier;
    int writeTotalConstant;
};
inline constexpr ExpectedTimeouts ExpectedPortTimeouts{100, 10, 100, 100, 10};

}  // namespace kelvor::testing
