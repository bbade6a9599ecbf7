// SPDX-License-Identifier: GPL-3.0-or-later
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

// How a value box shows the value of its setting.
enum class DisplayRule {
    Tenths,       // 0 shows OffText, else TenthsText
    Hundredths,   // 0 shows OffText, else HundredthsText
    Whole,        // 0 shows OffText, else WholeText
    WholeAlways,  // WholeText, also for 0
};

// The switch that governs a setting: while it is off the setting is 0 and its
// buttons do nothing, and switching it on sets the setting's switched-on value.
enum class SwitchTie { None, Economizer, PedalReaction };

// Where a stepper's handler runs in the handler chain, among the handlers of
// the switches and commands; steppers of one place run in the order of their
// rows.
enum class ChainPlace { BeforeEconomizerSwitch, BeforeExchangeCommands, AfterPedalReactionSwitch };

// One stepper, whole: its two-line label, value box, "+" and "-" buttons and
// unit text, and the rules by which its buttons step the setting. Its six
// gadgets, the setting's stepper and its handler in the chain are made from
// this row.
struct StepperRow {
    // Gadget numbers.
    int firstLabelLine;
    int secondLabelLine;
    int valueBox;
    int plusButton;
    int minusButton;
    int unit;
    // Texts: the label's lines with their leading spaces, the value box's
    // text at start-up (that of the initial value), the unit.
    std::string_view firstLine;
    std::string_view secondLine;
    std::string_view initialText;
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
    // Stepping: "+" adds `step` up to `upperLimit`; a result of "-" below
    // `lowerBound` becomes `lowerResult` (0, or the bound itself).
    std::int32_t step;
    std::int32_t upperLimit;
    std::int32_t lowerBound;
    std::int32_t lowerResult;
    DisplayRule display;
    SwitchTie switchTie = SwitchTie::None;
    std::int32_t switchedOnValue = 0;  // for a switched setting
    // Its six gadgets are created right after this gadget.
    int createdAfter;
    ChainPlace chainPlace;
};

inline constexpr int LabelLineHeight = 20;
inline constexpr int ValueBoxHeight = 41;
inline constexpr int StepButtonSize = 20;
inline constexpr int StepButtonPitch = 21;  // from the top of "+" to the top of "-"
inline constexpr int StepperGap = 5;        // box to buttons, buttons to unit
inline constexpr int UnitHeight = 30;
inline constexpr int LabelFont = 3;
inline constexpr int ValueBoxFont = 2;

// The steppers in the order of the handler chain.
// clang-format off
inline constexpr auto StepperRows = std::to_array<StepperRow>({
    {.firstLabelLine = gid::StartPortionLabel1, .secondLabelLine = gid::StartPortionLabel2,
     .valueBox = gid::StartPortionBox, .plusButton = gid::StartPortionUp, .minusButton = gid::StartPortionDown,
     .unit = gid::StartPortionUnit,
     .firstLine = "   Длительность", .secondLine = "стартовой порции", .initialText = " 0.1",
     .unitText = "сек", .unitFont = 1,
     .labelX = 10, .labelY = 15, .labelWidth = 120, .lineSpacing = 15,
     .boxX = 135, .boxY = 10, .boxWidth = 60, .buttonsRaised = 0, .unitY = 23, .unitWidth = 40,
     .step = 10, .upperLimit = 250, .lowerBound = 10, .lowerResult = 0, .display = DisplayRule::Tenths,
     .createdAfter = gid::BottomRule, .chainPlace = ChainPlace::BeforeEconomizerSwitch},
    {.firstLabelLine = gid::EconomizerDelayLabel1, .secondLabelLine = gid::EconomizerDelayLabel2,
     .valueBox = gid::EconomizerDelayBox, .plusButton = gid::EconomizerDelayUp,
     .minusButton = gid::EconomizerDelayDown, .unit = gid::EconomizerDelayUnit,
     .firstLine = "     Задержка", .secondLine = "  экономайзера", .initialText = " 0.35",
     .unitText = "сек", .unitFont = 1,
     .labelX = 10, .labelY = 114, .labelWidth = 110, .lineSpacing = 15,
     .boxX = 125, .boxY = 110, .boxWidth = 70, .buttonsRaised = 0, .unitY = 123, .unitWidth = 40,
     .step = 5, .upperLimit = 250, .lowerBound = 35, .lowerResult = 35, .display = DisplayRule::Hundredths,
     .switchTie = SwitchTie::Economizer, .switchedOnValue = 35,
     .createdAfter = gid::EconomizerOff, .chainPlace = ChainPlace::BeforeEconomizerSwitch},
    {.firstLabelLine = gid::InjectorDelayLabel1, .secondLabelLine = gid::InjectorDelayLabel2,
     .valueBox = gid::InjectorDelayBox, .plusButton = gid::InjectorDelayUp, .minusButton = gid::InjectorDelayDown,
     .unit = gid::InjectorDelayUnit,
     .firstLine = "   Задержка для", .secondLine = "       форсунок", .initialText = " 0.05",
     .unitText = "сек", .unitFont = 1,
     .labelX = 10, .labelY = 210, .labelWidth = 110, .lineSpacing = 15,
     .boxX = 125, .boxY = 205, .boxWidth = 70, .buttonsRaised = 0, .unitY = 218, .unitWidth = 40,
     .step = 5, .upperLimit = 100, .lowerBound = 5, .lowerResult = 0, .display = DisplayRule::Hundredths,
     .createdAfter = gid::EconomizerStatus, .chainPlace = ChainPlace::BeforeExchangeCommands},
    {.firstLabelLine = gid::ReducerDelayLabel1, .secondLabelLine = gid::ReducerDelayLabel2,
     .valueBox = gid::ReducerDelayBox, .plusButton = gid::ReducerDelayUp, .minusButton = gid::ReducerDelayDown,
     .unit = gid::ReducerDelayUnit,
     .firstLine = "   Задержка для", .secondLine = "      редуктора", .initialText = " 0.05",
     .unitText = "сек", .unitFont = 1,
     .labelX = 10, .labelY = 260, .labelWidth = 110, .lineSpacing = 15,
     .boxX = 125, .boxY = 255, .boxWidth = 70, .buttonsRaised = 0, .unitY = 268, .unitWidth = 40,
     .step = 5, .upperLimit = 100, .lowerBound = 5, .lowerResult = 0, .display = DisplayRule::Hundredths,
     .createdAfter = gid::InjectorDelayUnit, .chainPlace = ChainPlace::BeforeExchangeCommands},
    {.firstLabelLine = gid::ActivationTemperatureLabel1, .secondLabelLine = gid::ActivationTemperatureLabel2,
     .valueBox = gid::ActivationTemperatureBox, .plusButton = gid::ActivationTemperatureUp,
     .minusButton = gid::ActivationTemperatureDown, .unit = gid::ActivationTemperatureUnit,
     .firstLine = "  Температура", .secondLine = "активации ГБО", .initialText = "   0",
     .unitText = "град.C", .unitFont = 1,
     .labelX = 330, .labelY = 65, .labelWidth = 110, .lineSpacing = 17,
     .boxX = 440, .boxY = 64, .boxWidth = 65, .buttonsRaised = 1, .unitY = 76, .unitWidth = 80,
     .step = 1, .upperLimit = 40, .lowerBound = 0, .lowerResult = 0, .display = DisplayRule::WholeAlways,
     .createdAfter = gid::HeadingRule, .chainPlace = ChainPlace::AfterPedalReactionSwitch},
    {.firstLabelLine = gid::PetrolSwitchLevelLabel1, .secondLabelLine = gid::PetrolSwitchLevelLabel2,
     .valueBox = gid::PetrolSwitchLevelBox, .plusButton = gid::PetrolSwitchLevelUp,
     .minusButton = gid::PetrolSwitchLevelDown, .unit = gid::PetrolSwitchLevelUnit,
     .firstLine = "   Переключение", .secondLine = "       на бензин", .initialText = "  40",
     .unitText = "%", .unitFont = 2,
     .labelX = 340, .labelY = 172, .labelWidth = 110, .lineSpacing = 15,
     .boxX = 460, .boxY = 169, .boxWidth = 65, .buttonsRaised = 1, .unitY = 175, .unitWidth = 40,
     .step = 5, .upperLimit = 90, .lowerBound = 40, .lowerResult = 40, .display = DisplayRule::Whole,
     .switchTie = SwitchTie::PedalReaction, .switchedOnValue = 40,
     .createdAfter = gid::PedalReactionOff, .chainPlace = ChainPlace::AfterPedalReactionSwitch},
    {.firstLabelLine = gid::GasSwitchLevelLabel1, .secondLabelLine = gid::GasSwitchLevelLabel2,
     .valueBox = gid::GasSwitchLevelBox, .plusButton = gid::GasSwitchLevelUp,
     .minusButton = gid::GasSwitchLevelDown, .unit = gid::GasSwitchLevelUnit,
     .firstLine = "   Переключение", .secondLine = "      на газ", .initialText = "  30",
     .unitText = "%", .unitFont = 2,
     .labelX = 340, .labelY = 222, .labelWidth = 110, .lineSpacing = 15,
     .boxX = 460, .boxY = 219, .boxWidth = 65, .buttonsRaised = 1, .unitY = 225, .unitWidth = 40,
     .step = 5, .upperLimit = 35, .lowerBound = 5, .lowerResult = 5, .display = DisplayRule::Whole,
     .switchTie = SwitchTie::PedalReaction, .switchedOnValue = 30,
     .createdAfter = gid::PetrolSwitchLevelUnit, .chainPlace = ChainPlace::AfterPedalReactionSwitch},
});
// clang-format on

// A stepper's six gadgets in creation order: the label's lines, the value
// box, "+", "-", the unit.
constexpr std::array<Gadget, 6> gadgetsOf(const StepperRow& row) {
    const int buttonX = row.boxX + row.boxWidth + StepperGap;
    const int plusY = row.boxY - row.buttonsRaised;
    return {{
        {row.firstLabelLine,
         GadgetKind::Text,
         {row.labelX, row.labelY, row.labelWidth, LabelLineHeight},
         row.firstLine,
         LabelFont,
         true},
        {row.secondLabelLine,
         GadgetKind::Text,
         {row.labelX, row.labelY + row.lineSpacing, row.labelWidth, LabelLineHeight},
         row.secondLine,
         LabelFont},
        {row.valueBox,
         GadgetKind::BorderedText,
         {row.boxX, row.boxY, row.boxWidth, ValueBoxHeight},
         row.initialText,
         ValueBoxFont},
        {row.plusButton,
         GadgetKind::Button,
         {buttonX, plusY, StepButtonSize, StepButtonSize},
         "+",
         DefaultFont},
        {row.minusButton,
         GadgetKind::Button,
         {buttonX, plusY + StepButtonPitch, StepButtonSize, StepButtonSize},
         "-",
         DefaultFont},
        {row.unit,
         GadgetKind::Text,
         {buttonX + StepButtonSize + StepperGap, row.unitY, row.unitWidth, UnitHeight},
         row.unitText,
         row.unitFont},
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

// The gadgets that belong to no stepper, in creation order; each stepper's
// six follow the gadget its row names.
inline constexpr auto OtherGadgets = std::to_array<Gadget>({
    // Command buttons and the bottom separator line.
    {gid::ReadSettings, Button, {40, 320, 200, 30}, "Получить настройки из контроллера", DefaultFont},
    {gid::WriteSettings, Button, {380, 320, 200, 30}, "Записать настройки в контроллер", DefaultFont},
    {gid::BottomRule, Text, {5, 350, 625, 13}, WideRule.view(), DefaultFont},
    // (start portion)
    {gid::StartPortionRule, Text, {5, 55, 300, 13}, LeftRule.view(), DefaultFont},
    {gid::EconomizerRule, Text, {5, 180, 300, 13}, LeftRule.view(), DefaultFont},
    // Economizer.
    {gid::EconomizerOn, Button, {10, 80, 120, 25}, "Вкл экономайзер", DefaultFont},
    {gid::EconomizerOff, Button, {140, 80, 120, 25}, "Выкл экономайзер", DefaultFont},
    // (economizer delay)
    {gid::EconomizerStatus, Text, {10, 155, 250, 28}, " Экономайзер включен", 1},
    // (injector and reducer delays), the line above the command buttons.
    {gid::CommandsRule, Text, {5, 295, 625, 13}, WideRule.view(), DefaultFont},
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
    {gid::PortLabel, Text, {10, 375, 25, 15}, "Порт", DefaultFont},
    {gid::PortList, PortList, {45, 372, 70, 20}, "", DefaultFont},
    {gid::PortStatus, Text, {130, 375, 200, 15}, "", DefaultFont},
    {gid::LinkStatus, Bordered, {360, 370, 250, 20}, "  Связь с контроллером не установлена", 3},
});

// The other gadgets in their order, each followed by the steppers created
// after it (and the steppers created after those).
constexpr auto allGadgets() {
    std::array<Gadget, OtherGadgets.size() + 6 * StepperRows.size()> all{};
    std::size_t next = 0;
    const auto add = [&all, &next](const Gadget& gadget, const auto& self) -> void {
        all[next++] = gadget;
        for (const StepperRow& row : StepperRows)
            if (row.createdAfter == gadget.number)
                for (const Gadget& own : gadgetsOf(row)) self(own, self);
    };
    for (const Gadget& gadget : OtherGadgets) add(gadget, add);
    return all;
}

}  // namespace gadget_rows

// The gadgets in creation order. Every count of gadgets, of push buttons and
// of Tab stops is taken from here.
inline constexpr auto Gadgets = gadget_rows::allGadgets();

// Each stepper row is placed after a gadget that exists, once, and no two
// gadgets share a number.
constexpr bool everyGadgetOnce() {
    for (std::size_t i = 0; i < Gadgets.size(); ++i) {
        if (Gadgets[i].number == 0) return false;
        for (std::size_t j = i + 1; j < Gadgets.size(); ++j)
            if (Gadgets[i].number == Gadgets[j].number) return false;
    }
    return true;
}
static_assert(everyGadgetOnce(), "a stepper row is created after a gadget that is not in the table");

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

// The tab stops, the push buttons and the port list, in creation order.
constexpr std::array<int, countOf(GadgetKind::Button) + countOf(GadgetKind::PortList)> tabCycleOfTable() {
    std::array<int, countOf(GadgetKind::Button) + countOf(GadgetKind::PortList)> cycle{};
    std::size_t next = 0;
    for (const Gadget& gadget : Gadgets)
        if (gadget.kind == GadgetKind::Button || gadget.kind == GadgetKind::PortList)
            cycle[next++] = gadget.number;
    return cycle;
}

// The Tab cycle: the tab stops in creation order (with this table, the push
// buttons and then the port list, which is created after them).
inline constexpr auto TabCycle = tabCycleOfTable();

// The gadget with this number, or nothing for a number that names no gadget.
std::optional<Gadget> findGadget(int number);

}  // namespace kelvor
