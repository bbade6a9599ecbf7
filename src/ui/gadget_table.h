// The panel's gadget table: MainWindow, its four fonts, its two text colours
// and every one of its 61 gadgets, as plain data that both front ends build from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

// The 61 gadgets in creation order.
extern const std::array<Gadget, 61> Gadgets;

// The Tab cycle: the 20 push buttons in creation order, then the port list.
extern const std::array<int, 21> TabCycle;

// The gadget with this number, or nothing for a number that names no gadget.
std::optional<Gadget> findGadget(int number);

}  // namespace kelvor
