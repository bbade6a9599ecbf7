// SPDX-License-Identifier: GPL-3.0-or-later
// The ground floor of the panel's gadget table: MainWindow, its four fonts,
// its two text colours, the gadgets that belong to no setting, and the shape
// of a stepper's gadgets. The settings' rows give each stepper's gadgets, and
// app/panel_table.h puts them all together into the table that both front
// ends build from.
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

// The client area's height also places the bottom block (BottomBlock below):
// a window made taller for another row of settings is this one number.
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

// A stepper's six gadgets, as its setting's row in the settings layer
// describes them: its two-line label, value box, "+" and "-" buttons and unit
// text. The value box's text at start-up is not here: it is made from the
// setting's start value.
struct StepperGadgets {
    // Gadget numbers.
    int firstLabelLine;
    int secondLabelLine;
    int valueBox;
    int plusButton;
    int minusButton;
    int unit;
    // Texts: the label's lines with their leading spaces, the unit.
    std::string_view firstLine;
    std::string_view secondLine;
    std::string_view unitText;
    int unitFont;
    // Geometry. The label's lines are 20 pixels tall, the second `lineSpacing`
    // below the first; the value box is 41 tall; "+" and "-" are 20 x 20, 5
    // pixels right of the box, "+" level with its top or `buttonsRaised`
    // above it, "-" 21 below "+"; the unit text, 30 tall, 5 pixels right of
    // the buttons.
    int labelX;
    int labelY;
    int labelWidth;
    int lineSpacing;
    int boxX;
    int boxY;
    int boxWidth;
    int buttonsRaised;
    int unitY;
    int unitWidth;
    // The six gadgets are created right after this gadget.
    int createdAfter;
};

inline constexpr int LabelLineHeight = 20;
inline constexpr int ValueBoxHeight = 41;
inline constexpr int StepButtonSize = 20;
inline constexpr int StepButtonPitch = 21;  // from the top of "+" to the top of "-"
inline constexpr int StepperGap = 5;        // box to buttons, buttons to unit
inline constexpr int UnitHeight = 30;
inline constexpr int LabelFont = 3;
inline constexpr int ValueBoxFont = 2;

// A stepper's six gadgets in creation order: the label's lines, the value
// box showing `boxText`, "+", "-", the unit.
constexpr std::array<Gadget, 6> gadgetsOf(const StepperGadgets& s, std::string_view boxText) {
    const int buttonX = s.boxX + s.boxWidth + StepperGap;
    const int plusY = s.boxY - s.buttonsRaised;
    return {{
        {s.firstLabelLine,
         GadgetKind::Text,
         {s.labelX, s.labelY, s.labelWidth, LabelLineHeight},
         s.firstLine,
         LabelFont,
         true},
        {s.secondLabelLine,
         GadgetKind::Text,
         {s.labelX, s.labelY + s.lineSpacing, s.labelWidth, LabelLineHeight},
         s.secondLine,
         LabelFont},
        {s.valueBox,
         GadgetKind::BorderedText,
         {s.boxX, s.boxY, s.boxWidth, ValueBoxHeight},
         boxText,
         ValueBoxFont},
        {s.plusButton,
         GadgetKind::Button,
         {buttonX, plusY, StepButtonSize, StepButtonSize},
         "+",
         DefaultFont},
        {s.minusButton,
         GadgetKind::Button,
         {buttonX, plusY + StepButtonPitch, StepButtonSize, StepButtonSize},
         "-",
         DefaultFont},
        {s.unit,
         GadgetKind::Text,
         {buttonX + StepButtonSize + StepperGap, s.unitY, s.unitWidth, UnitHeight},
         s.unitText,
         s.unitFont},
    }};
}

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

}  // namespace gadget_rows

// The bottom block: the line above the command buttons, the buttons, the line
// below them and the port row. It is placed from the client area's bottom
// edge, so that a taller window takes it down with that edge and leaves room
// above it for more rows.
inline constexpr std::array BottomBlock{gid::CommandsRule, gid::ReadSettings, gid::WriteSettings,
                                        gid::BottomRule,   gid::PortLabel,    gid::PortList,
                                        gid::PortStatus,   gid::LinkStatus};

// The gadgets that belong to no stepper, in creation order, for a client
// area `clientHeight` tall; each stepper's six follow the gadget that its
// row names.
constexpr auto otherGadgetsFor(int clientHeight) {
    using namespace gadget_rows;
    // A y of the bottom block: this many pixels above the bottom edge.
    const auto up = [clientHeight](int pixels) { return clientHeight - pixels; };
    return std::to_array<Gadget>({
        // Command buttons and the bottom separator line.
        {gid::ReadSettings, Button, {40, up(80), 200, 30}, "Получить настройки из контроллера", DefaultFont},
        {gid::WriteSettings, Button, {380, up(80), 200, 30}, "Записать настройки в контроллер", DefaultFont},
        {gid::BottomRule, Text, {5, up(50), 625, 13}, WideRule.view(), DefaultFont},
        // (start portion)
        {gid::StartPortionRule, Text, {5, 55, 300, 13}, LeftRule.view(), DefaultFont},
        {gid::EconomizerRule, Text, {5, 180, 300, 13}, LeftRule.view(), DefaultFont},
        // Economizer.
        {gid::EconomizerOn, Button, {10, 80, 120, 25}, "Вкл экономайзер", DefaultFont},
        {gid::EconomizerOff, Button, {140, 80, 120, 25}, "Выкл экономайзер", DefaultFont},
        // (economizer delay)
        {gid::EconomizerStatus, Text, {10, 155, 250, 28}, " Экономайзер включен", 1},
        // (injector and reducer delays), the line above the command buttons.
        {gid::CommandsRule, Text, {5, up(105), 625, 13}, WideRule.view(), DefaultFont},
        // Automatic mode.
        {gid::AutomaticModeHeading, Text, {350, 20, 280, 30}, "Автоматический режим", 1},
        {gid::HeadingRule, Text, {320, 40, 340, 13}, RightRule.view(), DefaultFont},
        // (activation temperature)
        {gid::TemperatureRule, Text, {320, 105, 340, 13}, RightRule.view(), DefaultFont},
        {gid::PedalReactionOn, Button, {330, 135, 140, 25}, "Задействовать педаль", DefaultFont},
        {gid::PedalReactionOff, Button, {480, 135, 140, 25}, "Отключить реакцию", DefaultFont},
        // (petrol and gas switch levels)
        // Nine leading spaces at start-up, eight in PedalReactionOnText later. On purpose: keep both.
        {gid::PedalReactionStatus, Text, {320, 265, 310, 28}, "         Педаль задействована", 4},
        // Port row.
        {gid::PortLabel, Text, {10, up(25), 25, 15}, "Порт", DefaultFont},
        {gid::PortList, PortList, {45, up(28), 70, 20}, "", DefaultFont},
        {gid::PortStatus, Text, {130, up(25), 200, 15}, "", DefaultFont},
        {gid::LinkStatus, Bordered, {360, up(30), 250, 20}, "  Связь с контроллером не установлена", 3},
    });
}

inline constexpr auto OtherGadgets = otherGadgetsFor(MainWindow.clientHeight);

// The row of OtherGadgets with this number, or nothing.
constexpr std::optional<Gadget> findOtherGadget(int number) {
    for (const Gadget& gadget : OtherGadgets)
        if (gadget.number == number) return gadget;
    return std::nullopt;
}

// The whole table in creation order: the other gadgets, each followed by the
// six gadgets of every stepper created after it (and of the steppers created
// after those). `boxTexts[k]` is the start-up text of `steppers[k]`'s value box.
template <std::size_t N>
constexpr std::array<Gadget, OtherGadgets.size() + 6 * N> panelGadgets(
    const std::array<StepperGadgets, N>& steppers, const std::array<std::string_view, N>& boxTexts) {
    std::array<Gadget, OtherGadgets.size() + 6 * N> all{};
    std::size_t next = 0;
    const auto add = [&](const Gadget& gadget, const auto& self) -> void {
        if (next == all.size()) return;  // a stepper created after one of its own gadgets
        all[next++] = gadget;
        for (std::size_t k = 0; k < N; ++k)
            if (steppers[k].createdAfter == gadget.number)
                for (const Gadget& own : gadgetsOf(steppers[k], boxTexts[k])) self(own, self);
    };
    for (const Gadget& gadget : OtherGadgets) add(gadget, add);
    return all;
}

// Every slot of `table` filled with a gadget that exists (so each stepper is
// created after a gadget of the table, once), and no two gadgets sharing a
// number.
template <std::size_t N>
constexpr bool everyGadgetOnce(const std::array<Gadget, N>& table) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].number == 0) return false;
        for (std::size_t j = i + 1; j < N; ++j)
            if (table[i].number == table[j].number) return false;
    }
    return true;
}

// Whether every gadget above the bottom block ends above the command buttons,
// which the window's height places: false when a row reaches into them.
template <std::size_t N>
constexpr bool everyRowAboveTheCommands(const std::array<Gadget, N>& table) {
    const int commandsTop = findOtherGadget(gid::ReadSettings)->rect.y;
    for (const Gadget& gadget : table) {
        bool inBottomBlock = false;
        for (const int number : BottomBlock) inBottomBlock = inBottomBlock || number == gadget.number;
        if (!inBottomBlock && gadget.rect.y + gadget.rect.height > commandsTop) return false;
    }
    return true;
}

}  // namespace kelvor
