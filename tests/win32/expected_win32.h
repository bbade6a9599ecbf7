// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows tests expect of MainWindow: the written-out values of
// tests/support/expected.h, in the wide texts and the shapes that the Win32
// tests compare with, and the few facts that only the Windows program has.
// Nothing here comes from the program's own table.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <tuple>

#include "support/expected.h"
#include "win32/wide_text.h"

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

inline Kind kindOf(GadgetKind kind) {
    switch (kind) {
        case GadgetKind::Text:
            return Text;
        case GadgetKind::BorderedText:
            return Bordered;
        case GadgetKind::Button:
            return Button;
        case GadgetKind::PortList:
            return PortList;
    }
    return Text;
}

// The gadgets in creation order.
inline const auto ExpectedGadgets = [] {
    std::array<ExpectedGadget, std::tuple_size_v<decltype(kelvor::testing::ExpectedGadgets)>> gadgets{};
    for (std::size_t i = 0; i < gadgets.size(); ++i) {
        const kelvor::testing::ExpectedGadget& g = kelvor::testing::ExpectedGadgets[i];
        gadgets[i] = {static_cast<int>(i) + 1,
                      g.number,
                      kindOf(g.kind),
                      {g.rect.x, g.rect.y, g.rect.width, g.rect.height},
                      g.text,
                      g.font};
    }
    return gadgets;
}();

// MainWindow: caption, outer top-left corner, client size.
inline const std::wstring Caption = kelvor::win32::widen(ExpectedCaption);
inline constexpr int OuterX = ExpectedWindowX, OuterY = ExpectedWindowY;
inline constexpr int ClientWidth = ExpectedClientWidth, ClientHeight = ExpectedClientHeight;
// The window class of MainWindow, by which the tests find it.
inline constexpr wchar_t MainWindowClass[] = L"KelvorPanelMainWindow";

// The Tab cycle; gid::PortList stands for the port list's edit field.
inline constexpr const auto& TabCycle = ExpectedTabCycle;

// The fonts, by number, as every display must show them: face and character
// height in pixels (the height at 96 dpi, whatever the display's resolution),
// normal weight. Font 0, the default GUI font, keeps the face and charset
// of the system's stock font, at its 96-dpi height.
struct ExpectedFont {
    const wchar_t* face;  // nullptr: the stock default GUI font's face
    int height;           // the LOGFONT's lfHeight
};
inline const std::array<std::wstring, 4> FontFaces{
    kelvor::win32::widen(kelvor::testing::ExpectedFonts[0].face),
    kelvor::win32::widen(kelvor::testing::ExpectedFonts[1].face),
    kelvor::win32::widen(kelvor::testing::ExpectedFonts[2].face),
    kelvor::win32::widen(kelvor::testing::ExpectedFonts[3].face),
};
inline const std::array<ExpectedFont, 5> ExpectedFonts{{
    {nullptr, -ExpectedDefaultFontPixelHeight},
    {FontFaces[0].c_str(), -kelvor::testing::ExpectedFonts[0].pixelHeight},
    {FontFaces[1].c_str(), -kelvor::testing::ExpectedFonts[1].pixelHeight},
    {FontFaces[2].c_str(), -kelvor::testing::ExpectedFonts[2].pixelHeight},
    {FontFaces[3].c_str(), -kelvor::testing::ExpectedFonts[3].pixelHeight},
}};
inline constexpr int NormalWeight = 400;

// The port list: COM1 to COM20 in this order, COM1 selected at start.
inline const int PortCount = static_cast<int>(ExpectedPortItems.size());
inline const std::wstring StartPort = kelvor::win32::widen(ExpectedPortItems[0]);

// Status and message texts.
inline const std::wstring PortOpenedText = kelvor::win32::widen(expectedPortOpenedText("COM1"));
inline const std::wstring PortFailedPrefix = kelvor::win32::widen(expectedPortFailedText(""));
inline const std::wstring DataErrorTitle = kelvor::win32::widen(ExpectedDataErrorTitle);
inline const std::wstring DataErrorText = kelvor::win32::widen(ExpectedDataErrorText);

}  // namespace kelvor::testing::win32
