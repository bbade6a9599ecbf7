// The panel's gadget table: MainWindow, its four fonts, its two text colours
// and every one of its gadgets, as plain data that both front ends build from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvor {

// Gadget numbers by role. A gadget number is also the gadget's control
// identifier in the window system, and every gadget event carries it.
namespace gid {
// Command buttons and the separator line below them.
inline constexpr int ReadSettings = 110;
inline constexpr int WriteSettings = 111;
inline constexpr int BottomRule = 51;
// Start portion.
inline constexpr int StartPortionLabel1 = 2;
inline constexpr int StartPortionLabel2 = 3;
inline constexpr int StartPortionBox = 4;
inline constexpr int StartPortionUp = 112;
inline constexpr int StartPortionDown = 113;
inline constexpr int StartPortionUnit = 5;
inline constexpr int StartPortionRule = 76;
inline constexpr int EconomizerRule = 77;
// Economizer.
inline constexpr int EconomizerOn = 6;
inline constexpr int EconomizerOff = 30;
inline constexpr int EconomizerDelayLabel1 = 7;
inline constexpr int EconomizerDelayLabel2 = 8;
inline constexpr int EconomizerDelayBox = 9;
inline constexpr int EconomizerDelayUp = 114;
inline constexpr int EconomizerDelayDown = 115;
inline constexpr int EconomizerDelayUnit = 10;
inline constexpr int EconomizerStatus = 116;
// Injector and reducer delays, and the separator line above the command buttons.
inline constexpr int InjectorDelayLabel1 = 25;
inline constexpr int InjectorDelayLabel2 = 26;
inline constexpr int InjectorDelayBox = 27;
inline constexpr int InjectorDelayUp = 28;
inline constexpr int InjectorDelayDown = 29;
inline constexpr int InjectorDelayUnit = 31;
inline constexpr int ReducerDelayLabel1 = 32;
inline constexpr int ReducerDelayLabel2 = 33;
inline constexpr int ReducerDelayBox = 34;
inline constexpr int ReducerDelayUp = 35;
inline constexpr int ReducerDelayDown = 36;
inline constexpr int ReducerDelayUnit = 37;
inline constexpr int CommandsRule = 38;
// Automatic mode.
inline constexpr int AutomaticModeHeading = 11;
inline constexpr int HeadingRule = 12;
inline constexpr int ActivationTemperatureLabel1 = 13;
inline constexpr int ActivationTemperatureLabel2 = 14;
inline constexpr int ActivationTemperatureBox = 15;
inline constexpr int ActivationTemperatureUp = 16;
inline constexpr int ActivationTemperatureDown = 17;
inline constexpr int ActivationTemperatureUnit = 18;
inline constexpr int TemperatureRule = 19;
inline constexpr int PedalReactionOn = 20;
inline constexpr int PedalReactionOff = 21;
inline constexpr int PetrolSwitchLevelLabel1 = 22;
inline constexpr int PetrolSwitchLevelLabel2 = 23;
inline constexpr int PetrolSwitchLevelBox = 40;
inline constexpr int PetrolSwitchLevelUp = 41;
inline constexpr int PetrolSwitchLevelDown = 42;
inline constexpr int PetrolSwitchLevelUnit = 43;
inline constexpr int GasSwitchLevelLabel1 = 44;
inline constexpr int GasSwitchLevelLabel2 = 45;
inline constexpr int GasSwitchLevelBox = 46;
inline constexpr int GasSwitchLevelUp = 47;
inline constexpr int GasSwitchLevelDown = 48;
inline constexpr int GasSwitchLevelUnit = 49;
inline constexpr int PedalReactionStatus = 50;
// Port row.
inline constexpr int PortLabel = 90;
inline constexpr int PortList = 91;
inline constexpr int PortStatus = 92;
inline constexpr int LinkStatus = 93;
}  // namespace gid

enum class GadgetKind {
    Text,          // plain static text, no border, no events
    BorderedText,  // static text with a sunken edge, no events
    Button,        // push button, a tab stop, one event per completed press
    PortList,      // editable drop-down list; its edit field is a tab stop
};

// Font numbers 1 to 4; DefaultFont is the window system's default GUI font.
inline constexpr int DefaultFont = 0;

struct FontDefinition {
    int number;
    std::string_view face;
    int points;
};

inline constexpr std::array<FontDefinition, 4> Fonts{{
    {1, "Times New Roman", 18},
    {2, "Times New Roman", 23},
    {3, "Arial", 10},
    {4, "Times New Roman", 17},
}};

// The resolution the panel was laid out for. Its rectangles are pixels, and
// its fonts keep the pixel heights they have at this resolution on every
// display, so that each text stays whole in its box at 120, 144 or 192 dpi.
inline constexpr int LayoutDotsPerInch = 96;

// Character height in pixels for a font of `points` at `dotsPerInch`:
// points * dpi / 72 rounded to the nearest integer, halves away from zero
// (the rounding of MulDiv). Fonts are requested with the negative of it.
constexpr int fontPixelHeight(int points, int dotsPerInch) {
    const long long product = static_cast<long long>(points) * dotsPerInch;
    return static_cast<int>((product * 2 + 72) / 144);
}

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

inline constexpr Rgb LinkRed{255, 0, 0};
inline constexpr Rgb PortOpenGreen{46, 137, 36};

struct Rect {
    int x;
    int y;
    int width;
    int height;
    friend constexpr bool operator==(Rect, Rect) = default;
};

struct MainWindowLayout {
    std::string_view caption;
    int outerX;  // outer top-left corner on the screen
    int outerY;
    int clientWidth;  // the client area; the frame is added around it
    int clientHeight;
};

inline constexpr MainWindowLayout MainWindow{"Управление контроллером Кельвор", 100, 100, 635, 400};

// The port list is 20 pixels tall when closed; it is created with this total
// height, which bounds its dropped-down list.
inline constexpr int PortListDroppedHeight = 350;

struct Gadget {
    int number;
    GadgetKind kind;
    Rect rect;
    std::string_view text;  // initial text, UTF-8, leading spaces included
    int font;               // 1 to 4, or DefaultFont
    // True for the first line of a two-line label: its font is applied only
    // after the second line has been created, first line first.
    bool fontAfterNextGadget = false;
};

// The table's rows are written with these names.
namespace gadget_rows {

// A text of N copies of one character, built at compile time.
template <std::size_t N>
struct Repeated {
    char data[N + 1]{};
    constexpr explicit Repeated(char c) {
        for (std::size_t i = 0; i < N; ++i) data[i] = c;
    }
    constexpr std::string_view view() const { return {data, N}; }
};

inline constexpr Repeated<107> WideRule{'_'};
inline constexpr Repeated<44> LeftRule{'_'};
inline constexpr Repeated<51> RightRule{'_'};

inline constexpr GadgetKind Text = GadgetKind::Text;
inline constexpr GadgetKind Bordered = GadgetKind::BorderedText;
inline constexpr GadgetKind Button = GadgetKind::Button;
inline constexpr GadgetKind PortList = GadgetKind::PortList;
// The first line of a two-line label: its font waits for the second line.
inline constexpr bool FontAfterSecondLine = true;

// The gadgets in creation order. Every count of gadgets, of push buttons and
// of Tab stops is taken from here.
inline constexpr auto Gadgets = std::to_array<Gadget>({
    // Command buttons and the bottom separator line.
    {gid::ReadSettings, Button, {40, 320, 200, 30}, "Получить настройки из контроллера", DefaultFont},
    {gid::WriteSettings, Button, {380, 320, 200, 30}, "Записать настройки в контроллер", DefaultFont},
    {gid::BottomRule, Text, {5, 350, 625, 13}, WideRule.view(), DefaultFont},
    // Start portion.
    {gid::StartPortionLabel1, Text, {10, 15, 120, 20}, "   Длительность", 3, FontAfterSecondLine},
    {gid::StartPortionLabel2, Text, {10, 30, 120, 20}, "стартовой порции", 3},
    {gid::StartPortionBox, Bordered, {135, 10, 60, 41}, " 0.1", 2},
    {gid::StartPortionUp, Button, {200, 10, 20, 20}, "+", DefaultFont},
    {gid::StartPortionDown, Button, {200, 31, 20, 20}, "-", DefaultFont},
    {gid::StartPortionUnit, Text, {225, 23, 40, 30}, "сек", 1},
    {gid::StartPortionRule, Text, {5, 55, 300, 13}, LeftRule.view(), DefaultFont},
    {gid::EconomizerRule, Text, {5, 180, 300, 13}, LeftRule.view(), DefaultFont},
    // Economizer.
    {gid::EconomizerOn, Button, {10, 80, 120, 25}, "Вкл экономайзер", DefaultFont},
    {gid::EconomizerOff, Button, {140, 80, 120, 25}, "Выкл экономайзер", DefaultFont},
    {gid::EconomizerDelayLabel1, Text, {10, 114, 110, 20}, "     Задержка", 3, FontAfterSecondLine},
    {gid::EconomizerDelayLabel2, Text, {10, 129, 110, 20}, "  экономайзера", 3},
    {gid::EconomizerDelayBox, Bordered, {125, 110, 70, 41}, " 0.35", 2},
    {gid::EconomizerDelayUp, Button, {200, 110, 20, 20}, "+", DefaultFont},
    {gid::EconomizerDelayDown, Button, {200, 131, 20, 20}, "-", DefaultFont},
    {gid::EconomizerDelayUnit, Text, {225, 123, 40, 30}, "сек", 1},
    {gid::EconomizerStatus, Text, {10, 155, 250, 28}, " Экономайзер включен", 1},
    // Injector and reducer delays, and the line above the command buttons.
    {gid::InjectorDelayLabel1, Text, {10, 210, 110, 20}, "   Задержка для", 3, FontAfterSecondLine},
    {gid::InjectorDelayLabel2, Text, {10, 225, 110, 20}, "       форсунок", 3},
    {gid::InjectorDelayBox, Bordered, {125, 205, 70, 41}, " 0.05", 2},
    {gid::InjectorDelayUp, Button, {200, 205, 20, 20}, "+", DefaultFont},
    {gid::InjectorDelayDown, Button, {200, 226, 20, 20}, "-", DefaultFont},
    {gid::InjectorDelayUnit, Text, {225, 218, 40, 30}, "сек", 1},
    {gid::ReducerDelayLabel1, Text, {10, 260, 110, 20}, "   Задержка для", 3, FontAfterSecondLine},
    {gid::ReducerDelayLabel2, Text, {10, 275, 110, 20}, "      редуктора", 3},
    {gid::ReducerDelayBox, Bordered, {125, 255, 70, 41}, " 0.05", 2},
    {gid::ReducerDelayUp, Button, {200, 255, 20, 20}, "+", DefaultFont},
    {gid::ReducerDelayDown, Button, {200, 276, 20, 20}, "-", DefaultFont},
    {gid::ReducerDelayUnit, Text, {225, 268, 40, 30}, "сек", 1},
    {gid::CommandsRule, Text, {5, 295, 625, 13}, WideRule.view(), DefaultFont},
    // Automatic mode.
    {gid::AutomaticModeHeading, Text, {350, 20, 280, 30}, "Автоматический режим", 1},
    {gid::HeadingRule, Text, {320, 40, 340, 13}, RightRule.view(), DefaultFont},
    {gid::ActivationTemperatureLabel1, Text, {330, 65, 110, 20}, "  Температура", 3, FontAfterSecondLine},
    {gid::ActivationTemperatureLabel2, Text, {330, 82, 110, 20}, "активации ГБО", 3},
    {gid::ActivationTemperatureBox, Bordered, {440, 64, 65, 41}, "   0", 2},
    {gid::ActivationTemperatureUp, Button, {510, 63, 20, 20}, "+", DefaultFont},
    {gid::ActivationTemperatureDown, Button, {510, 84, 20, 20}, "-", DefaultFont},
    {gid::ActivationTemperatureUnit, Text, {535, 76, 80, 30}, "град.C", 1},
    {gid::TemperatureRule, Text, {320, 105, 340, 13}, RightRule.view(), DefaultFont},
    {gid::PedalReactionOn, Button, {330, 135, 140, 25}, "Задействовать педаль", DefaultFont},
    {gid::PedalReactionOff, Button, {480, 135, 140, 25}, "Отключить реакцию", DefaultFont},
    {gid::PetrolSwitchLevelLabel1, Text, {340, 172, 110, 20}, "   Переключение", 3, FontAfterSecondLine},
    {gid::PetrolSwitchLevelLabel2, Text, {340, 187, 110, 20}, "       на бензин", 3},
    {gid::PetrolSwitchLevelBox, Bordered, {460, 169, 65, 41}, "  40", 2},
    {gid::PetrolSwitchLevelUp, Button, {530, 168, 20, 20}, "+", DefaultFont},
    {gid::PetrolSwitchLevelDown, Button, {530, 189, 20, 20}, "-", DefaultFont},
    {gid::PetrolSwitchLevelUnit, Text, {555, 175, 40, 30}, "%", 2},
    {gid::GasSwitchLevelLabel1, Text, {340, 222, 110, 20}, "   Переключение", 3, FontAfterSecondLine},
    {gid::GasSwitchLevelLabel2, Text, {340, 237, 110, 20}, "      на газ", 3},
    {gid::GasSwitchLevelBox, Bordered, {460, 219, 65, 41}, "  30", 2},
    {gid::GasSwitchLevelUp, Button, {530, 218, 20, 20}, "+", DefaultFont},
    {gid::GasSwitchLevelDown, Button, {530, 239, 20, 20}, "-", DefaultFont},
    {gid::GasSwitchLevelUnit, Text, {555, 225, 40, 30}, "%", 2},
    // Nine leading spaces at start-up, eight in PedalReactionOnText later. On purpose: keep both.
    {gid::PedalReactionStatus, Text, {320, 265, 310, 28}, "         Педаль задействована", 4},
    // Port row.
    {gid::PortLabel, Text, {10, 375, 25, 15}, "Порт", DefaultFont},
    {gid::PortList, PortList, {45, 372, 70, 20}, "", DefaultFont},
    {gid::PortStatus, Text, {130, 375, 200, 15}, "", DefaultFont},
    {gid::LinkStatus, Bordered, {360, 370, 250, 20}, "  Связь с контроллером не установлена", 3},
});

}  // namespace gadget_rows

using gadget_rows::Gadgets;

// How many gadgets of this kind the table holds.
constexpr std::size_t countOf(GadgetKind kind) {
    std::size_t count = 0;
    for (const Gadget& gadget : Gadgets) count += gadget.kind == kind ? 1 : 0;
    return count;
}

// The highest gadget number in the table.
constexpr int highestGadgetNumber() {
    int highest = 0;
    for (const Gadget& gadget : Gadgets) highest = gadget.number > highest ? gadget.number : highest;
    return highest;
}

// The push buttons in creation order, then the port list.
constexpr std::array<int, countOf(GadgetKind::Button) + countOf(GadgetKind::PortList)> tabCycleOfTable() {
    std::array<int, countOf(GadgetKind::Button) + countOf(GadgetKind::PortList)> cycle{};
    std::size_t next = 0;
    for (const Gadget& gadget : Gadgets)
        if (gadget.kind == GadgetKind::Button) cycle[next++] = gadget.number;
    for (const Gadget& gadget : Gadgets)
        if (gadget.kind == GadgetKind::PortList) cycle[next++] = gadget.number;
    return cycle;
}

// The Tab cycle: the push buttons in creation order, then the port list.
inline constexpr auto TabCycle = tabCycleOfTable();

// The gadget with this number, or nothing for a number that names no gadget.
std::optional<Gadget> findGadget(int number);

}  // namespace kelvor
