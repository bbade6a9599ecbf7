// What the Windows end-to-end tests expect of MainWindow, written out from
// the panel's description rather than taken from the program's own table: a
// row swapped, a rectangle or a text changed there shows here as a failure.
#pragma once

#include <array>
#include <string>

namespace kelvor::testing::win32 {

enum class Kind { Text, Bordered, Button, PortList };

struct ExpectedGadget {
    int order;  // place in the creation order, from 1
    int number;
    Kind kind;
    struct {
        int x, y, width, height;
    } rect;
    std::string text;  // initial text, UTF-8; the port list's and the port status line's are not checked here
    int font;          // 1 to 4, or 0 for the default GUI font
};

inline constexpr Kind Text = Kind::Text;
inline constexpr Kind Bordered = Kind::Bordered;
inline constexpr Kind Button = Kind::Button;
inline constexpr Kind PortList = Kind::PortList;

// The 61 gadgets in creation order.
inline const std::array<ExpectedGadget, 61> ExpectedGadgets{{
    {1, 110, Button, {40, 320, 200, 30}, "Получить настройки из контроллера", 0},
    {2, 111, Button, {380, 320, 200, 30}, "Записать настройки в контроллер", 0},
    {3, 51, Text, {5, 350, 625, 13}, std::string(107, '_'), 0},
    {4, 2, Text, {10, 15, 120, 20}, "   Длительность", 3},
    {5, 3, Text, {10, 30, 120, 20}, "стартовой порции", 3},
    {6, 4, Bordered, {135, 10, 60, 41}, " 0.1", 2},
    {7, 112, Button, {200, 10, 20, 20}, "+", 0},
    {8, 113, Button, {200, 31, 20, 20}, "-", 0},
    {9, 5, Text, {225, 23, 40, 30}, "сек", 1},
    {10, 76, Text, {5, 55, 300, 13}, std::string(44, '_'), 0},
    {11, 77, Text, {5, 180, 300, 13}, std::string(44, '_'), 0},
    {12, 6, Button, {10, 80, 120, 25}, "Вкл экономайзер", 0},
    {13, 30, Button, {140, 80, 120, 25}, "Выкл экономайзер", 0},
    {14, 7, Text, {10, 114, 110, 20}, "     Задержка", 3},
    {15, 8, Text, {10, 129, 110, 20}, "  экономайзера", 3},
    {16, 9, Bordered, {125, 110, 70, 41}, " 0.35", 2},
    {17, 114, Button, {200, 110, 20, 20}, "+", 0},
    {18, 115, Button, {200, 131, 20, 20}, "-", 0},
    {19, 10, Text, {225, 123, 40, 30}, "сек", 1},
    {20, 116, Text, {10, 155, 250, 28}, " Экономайзер включен", 1},
    {21, 25, Text, {10, 210, 110, 20}, "   Задержка для", 3},
    {22, 26, Text, {10, 225, 110, 20}, "       форсунок", 3},
    {23, 27, Bordered, {125, 205, 70, 41}, " 0.05", 2},
    {24, 28, Button, {200, 205, 20, 20}, "+", 0},
    {25, 29, Button, {200, 226, 20, 20}, "-", 0},
    {26, 31, Text, {225, 218, 40, 30}, "сек", 1},
    {27, 32, Text, {10, 260, 110, 20}, "   Задержка для", 3},
    {28, 33, Text, {10, 275, 110, 20}, "      редуктора", 3},
    {29, 34, Bordered, {125, 255, 70, 41}, " 0.05", 2},
    {30, 35, Button, {200, 255, 20, 20}, "+", 0},
    {31, 36, Button, {200, 276, 20, 20}, "-", 0},
    {32, 37, Text, {225, 268, 40, 30}, "сек", 1},
    {33, 38, Text, {5, 295, 625, 13}, std::string(107, '_'), 0},
    {34, 11, Text, {350, 20, 280, 30}, "Автоматический режим", 1},
    {35, 12, Text, {320, 40, 340, 13}, std::string(51, '_'), 0},
    {36, 13, Text, {330, 65, 110, 20}, "  Температура", 3},
    {37, 14, Text, {330, 82, 110, 20}, "активации ГБО", 3},
    {38, 15, Bordered, {440, 64, 65, 41}, "   0", 2},
    {39, 16, Button, {510, 63, 20, 20}, "+", 0},
    {40, 17, Button, {510, 84, 20, 20}, "-", 0},
    {41, 18, Text, {535, 76, 80, 30}, "град.C", 1},
    {42, 19, Text, {320, 105, 340, 13}, std::string(51, '_'), 0},
    {43, 20, Button, {330, 135, 140, 25}, "Задействовать педаль", 0},
    {44, 21, Button, {480, 135, 140, 25}, "Отключить реакцию", 0},
    {45, 22, Text, {340, 172, 110, 20}, "   Переключение", 3},
    {46, 23, Text, {340, 187, 110, 20}, "       на бензин", 3},
    {47, 40, Bordered, {460, 169, 65, 41}, "  40", 2},
    {48, 41, Button, {530, 168, 20, 20}, "+", 0},
    {49, 42, Button, {530, 189, 20, 20}, "-", 0},
    {50, 43, Text, {555, 175, 40, 30}, "%", 2},
    {51, 44, Text, {340, 222, 110, 20}, "   Переключение", 3},
    {52, 45, Text, {340, 237, 110, 20}, "      на газ", 3},
    {53, 46, Bordered, {460, 219, 65, 41}, "  30", 2},
    {54, 47, Button, {530, 218, 20, 20}, "+", 0},
    {55, 48, Button, {530, 239, 20, 20}, "-", 0},
    {56, 49, Text, {555, 225, 40, 30}, "%", 2},
    {57, 50, Text, {320, 265, 310, 28}, "         Педаль задействована", 4},
    {58, 90, Text, {10, 375, 25, 15}, "Порт", 0},
    {59, 91, PortList, {45, 372, 70, 20}, "", 0},
    {60, 92, Text, {130, 375, 200, 15}, "", 0},
    {61, 93, Bordered, {360, 370, 250, 20}, "  Связь с контроллером не установлена", 3},
}};

// MainWindow: caption, outer top-left corner, client size.
inline constexpr wchar_t Caption[] = L"Управление контроллером Кельвор";
inline constexpr int OuterX = 100, OuterY = 100, ClientWidth = 635, ClientHeight = 400;
// The window class of MainWindow, by which the tests find it.
inline constexpr wchar_t MainWindowClass[] = L"KelvorPanelMainWindow";

// The Tab cycle; 91 is the port list's edit field.
inline constexpr std::array<int, 21> TabCycle{110, 111, 112, 113, 6,  30, 114, 115, 28, 29, 35,
                                              36,  16,  17,  20,  21, 41, 42,  47,  48, 91};

// The fonts, by number, as every display must show them: face and character
// height in pixels (the height at 96 dpi, whatever the display's resolution),
// normal weight. Font 0, the default GUI font, keeps the face and charset
// of the system's stock font, at 8 points at 96 dpi.
struct ExpectedFont {
    const wchar_t* face;  // nullptr: the stock default GUI font's face
    int height;           // the LOGFONT's lfHeight
};
inline constexpr std::array<ExpectedFont, 5> ExpectedFonts{{
    {nullptr, -11},
    {L"Times New Roman", -24},
    {L"Times New Roman", -31},
    {L"Arial", -13},
    {L"Times New Roman", -23},
}};
inline constexpr int NormalWeight = 400;

// The port list: COM1 to COM20 in this order, COM1 selected at start.
inline constexpr int PortCount = 20;
inline constexpr wchar_t StartPort[] = L"COM1";

// Status and message texts.
inline constexpr wchar_t PortOpenedText[] = L"Порт COM1 открыт";
inline constexpr wchar_t PortFailedPrefix[] = L"Не удалось открыть порт ";
inline constexpr wchar_t DataErrorTitle[] = L"Ошибка данных";
inline constexpr wchar_t DataErrorText[] = L"Нет связи с контроллером!";

}  // namespace kelvor::testing::win32
