// SPDX-License-Identifier: GPL-3.0-or-later
// What MainWindow shows on the screen, read back pixel by pixel from the real
// Win32 window built by the real start-up in this process, at the resolution
// of the prefix that the test runs in (KELVOR_WINE_DPI), and in a prefix
// whose fonts are not the table's (KELVOR_WINE_COPY=plain: no replacements for
// Times New Roman and Arial, as in a Wine prefix of a user's own):
// - where gadgets overlap, every one is whole: what an earlier gadget draws
//   is still there with the later ones drawn over it;
// - a status text that changes leaves nothing of the old one;
// - every value box and status text is drawn on one line from its left edge,
//   cut off at the box's right edge at worst, and shows its digits or its
//   first word.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "app/panel_table.h"
#include "link/win32/win32_serial_port.h"
#include "ui/win32/win32_panel_window.h"
#include "win32/expected_win32.h"
#include "win32/wide_text.h"

namespace {

namespace expected = kelvor::testing::win32;
using kelvor::win32::narrow;

// Gadget numbers as the panel's description gives them.
namespace g {
constexpr int EconomizerOn = 6, EconomizerOff = 30, EconomizerStatus = 116;
constexpr int PedalReactionOn = 20, PedalReactionOff = 21, PedalReactionStatus = 50;
}  // namespace g

// The pixels of a rectangle of a window's client area, as 0x00RRGGBB.
struct Pixels {
    RECT area{};
    std::vector<std::uint32_t> values;
    std::uint32_t at(LONG x, LONG y) const {
        return values[static_cast<std::size_t>((y - area.top) * (area.right - area.left) + (x - area.left))];
    }
};

std::uint32_t asPixel(COLORREF colour) {
    return (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}

// A 32-bit top-down bitmap of the area's size in a memory device context;
// `draw` paints into it, at the area's own coordinates.
template <typename Draw>
Pixels paintedPixels(HDC like, const RECT& area, Draw draw) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(like);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetViewportOrgEx(memory, -area.left, -area.top, nullptr);
    draw(memory);
    GdiFlush();
    Pixels pixels{
        area, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    const auto* source = static_cast<const std::uint32_t*>(bits);
    for (std::size_t i = 0; i < pixels.values.size(); ++i) pixels.values[i] = source[i] & 0xFFFFFFu;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return pixels;
}

// What the window shows in the area of its client area.
Pixels shownPixels(HWND window, const RECT& area) {
    HDC screen = GetDC(window);
    Pixels pixels = paintedPixels(screen, area, [&](HDC memory) {
        BitBlt(memory, area.left, area.top, area.right - area.left, area.bottom - area.top, screen, area.left,
               area.top, SRCCOPY);
    });
    ReleaseDC(window, screen);
    return pixels;
}

RECT asRect(const kelvor::Rect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

int wantedDotsPerInch() {
    const char* value = std::getenv("KELVOR_WINE_DPI");
    return value != nullptr && *value != '\0' ? std::atoi(value) : 96;
}

class Painting : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.startUp()) << "MainWindow could not be created (last error " << GetLastError() << ")";
        main = FindWindowW(expected::MainWindowClass, expected::Caption.c_str());
        ASSERT_NE(main, nullptr);
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        ASSERT_EQ(dpi, wantedDotsPerInch()) << "the display is not at the prefix's resolution";
        repaintAll();
    }
    void TearDown() override { app.shutDown(); }

    HWND gadget(int number) const { return GetDlgItem(main, number); }

    // Handles every message that is waiting: the queued painting among them.
    static void pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        GdiFlush();
    }
    // The whole window painted afresh, as when it is uncovered.
    void repaintAll() const {
        RedrawWindow(main, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pump();
    }
    // A press of the button as the program gets it, and the pass it runs.
    void press(int button) {
        SendMessageW(gadget(button), BM_CLICK, 0, 0);
        // The click is queued as the window procedure returns; without it the
        // turn below would wait for an event that never comes.
        ASSERT_FALSE(events.empty()) << "a press of " << button << " queued no event";
        ASSERT_TRUE(app.turn()) << "the loop ended after a press of " << button;
        pump();
    }

    kelvor::EventQueue events;
    kelvor::win32::Win32PanelWindow window{GetModuleHandleW(nullptr), events};
    kelvor::win32::Win32SerialPort port;
    kelvor::PanelApp app{window, window, port, events};
    HWND main = nullptr;
};

// For every two gadgets of the table whose rectangles overlap: what the
// earlier one draws there while the later one is hidden is still drawn with
// both shown. (The window system paints siblings one after the other in their
// stacking order, the earlier gadgets first; a later one that filled its
// whole box would cover them.)
TEST_F(Painting, EveryGadgetWholeWhereALaterOneOverlapsIt) {
    const std::uint32_t background = asPixel(GetSysColor(COLOR_BTNFACE));
    int pairs = 0, drawnPixels = 0;
    for (std::size_t i = 0; i < kelvor::Gadgets.size(); ++i) {
        for (std::size_t j = i + 1; j < kelvor::Gadgets.size(); ++j) {
            const kelvor::Gadget& earlier = kelvor::Gadgets[i];
            const kelvor::Gadget& later = kelvor::Gadgets[j];
            const RECT a = asRect(earlier.rect), b = asRect(later.rect);
            RECT shared{};
            RECT client{};
            GetClientRect(main, &client);
            if (!IntersectRect(&shared, &a, &b) || !IntersectRect(&shared, &shared, &client)) continue;
            ++pairs;
            SCOPED_TRACE("gadget " + std::to_string(earlier.number) + " under gadget " +
                         std::to_string(later.number));
            HWND over = gadget(later.number);
            ASSERT_NE(over, nullptr);
            ShowWindow(over, SW_HIDE);
            repaintAll();
            const Pixels alone = shownPixels(main, shared);
            ShowWindow(over, SW_SHOWNA);
            repaintAll();
            const Pixels both = shownPixels(main, shared);
            int drawn = 0, lost = 0;
            std::string firstLost;
            for (LONG y = shared.top; y < shared.bottom; ++y) {
                for (LONG x = shared.left; x < shared.right; ++x) {
                    if (alone.at(x, y) == background) continue;
                    ++drawn;
                    if (both.at(x, y) == alone.at(x, y)) continue;
                    if (lost++ == 0) firstLost = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                }
            }
            drawnPixels += drawn;
            std::printf("gadget %d under %d: %d pixels drawn in the shared %ld x %ld, %d lost\n",
                        earlier.number, later.number, drawn, shared.right - shared.left,
                        shared.bottom - shared.top, lost);
            EXPECT_EQ(lost, 0) << lost << " of the " << drawn << " pixels that gadget " << earlier.number
                               << " draws in the shared place are lost under gadget " << later.number
                               << ", the first at " << firstLost;
        }
    }
    EXPECT_GT(pairs, 0) << "no overlapping gadgets in the table";
    EXPECT_GT(drawnPixels, 0) << "no gadget draws anything where another overlaps it";
}

// A status text that changes is painted where it is from the queue, as the
// program does it, and then shows exactly what a fresh painting of the whole
// window shows: nothing of the old text is left beneath the new.
TEST_F(Painting, AChangedStatusTextLeavesNothingOfTheOldOne) {
    RECT client{};
    GetClientRect(main, &client);
    for (const auto& [button, status] :
         {std::pair{g::EconomizerOff, g::EconomizerStatus}, std::pair{g::EconomizerOn, g::EconomizerStatus},
          std::pair{g::PedalReactionOff, g::PedalReactionStatus},
          std::pair{g::PedalReactionOn, g::PedalReactionStatus}}) {
        SCOPED_TRACE("after a press of " + std::to_string(button));
        const std::wstring before = kelvor::win32::windowText(gadget(status));
        press(button);
        ASSERT_NE(kelvor::win32::windowText(gadget(status)), before) << "the status text did not change";
        const Pixels changed = shownPixels(main, client);
        repaintAll();
        const Pixels fresh = shownPixels(main, client);
        int differing = 0;
        std::string first;
        for (LONG y = client.top; y < client.bottom; ++y)
            for (LONG x = client.left; x < client.right; ++x)
                if (changed.at(x, y) != fresh.at(x, y) && differing++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        EXPECT_EQ(differing, 0) << differing << " pixels differ from a fresh painting, the first at "
                                << first;
    }
}

// Every value box and both status texts, each with the text it shows:
// drawn on one line from the top left of the box, and cut off at its right
// edge at worst, as the same text in the same font drawn on one line there
// looks (compared where no other gadget overlaps the box); and so wide that a
// value's digits, and a status text's first word, are in the box.
TEST_F(Painting, EveryValueAndStatusTextOnOneLineInItsBox) {
    HDC screen = GetDC(main);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (const kelvor::Gadget& box : kelvor::Gadgets) {
        const bool value = box.kind == kelvor::GadgetKind::BorderedText && box.font == 2;
        const bool status = box.number == g::EconomizerStatus || box.number == g::PedalReactionStatus;
        if (!value && !status) continue;
        HWND w = gadget(box.number);
        ASSERT_NE(w, nullptr);
        const std::wstring text = kelvor::win32::windowText(w);
        SCOPED_TRACE("gadget " + std::to_string(box.number) + " '" + narrow(text) + "'");
        RECT inside{};
        GetClientRect(w, &inside);
        MapWindowPoints(w, main, reinterpret_cast<POINT*>(&inside), 2);
        auto font = reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));

        HDC measure = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(measure, font);
        wchar_t realised[LF_FACESIZE]{};
        GetTextFaceW(measure, LF_FACESIZE, realised);
        // What must be seen: a status text's first word whole; a value's
        // digits, each at least three quarters in the box, so that a font
        // wider than the table's cuts at most a sliver off the last one.
        const std::size_t start = text.find_first_not_of(L' ');
        ASSERT_NE(start, std::wstring::npos);
        const std::size_t end = value ? text.size() : text.find(L' ', start);
        const std::wstring needed = text.substr(0, end);
        const auto widthOf = [&](const std::wstring& part) {
            SIZE extent{};
            GetTextExtentPoint32W(measure, part.c_str(), static_cast<int>(part.size()), &extent);
            return extent.cx;
        };
        const LONG whole = widthOf(needed);
        const LONG last = whole - widthOf(needed.substr(0, needed.size() - 1));
        const LONG seenUpTo = value ? whole - last / 4 : whole;
        SelectObject(measure, old);
        DeleteDC(measure);
        std::printf("gadget %d in %s: '%s' is %ld wide in %ld\n", box.number, narrow(realised).c_str(),
                    narrow(needed).c_str(), whole, inside.right - inside.left);
        EXPECT_LE(seenUpTo, inside.right - inside.left)
            << "'" << narrow(needed) << "' is " << whole << " wide in " << narrow(realised) << ": "
            << (value ? "its last digit is cut off" : "its first word is cut off");

        const Pixels shown = shownPixels(main, inside);
        const Pixels oneLine = paintedPixels(screen, inside, [&](HDC dc) {
            HBRUSH brush = CreateSolidBrush(face);
            FillRect(dc, &inside, brush);
            DeleteObject(brush);
            HGDIOBJ previous = SelectObject(dc, font);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkMode(dc, TRANSPARENT);
            RECT line = inside;
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &line,
                      DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, previous);
        });
        int differing = 0, inked = 0;
        for (LONG y = inside.top; y < inside.bottom; ++y) {
            for (LONG x = inside.left; x < inside.right; ++x) {
                const POINT p{x, y};
                bool covered = false;
                for (const kelvor::Gadget& other : kelvor::Gadgets) {
                    const RECT r = asRect(other.rect);
                    covered = covered || (other.number != box.number && PtInRect(&r, p));
                }
                if (covered) continue;
                inked += oneLine.at(x, y) != asPixel(face) ? 1 : 0;
                differing += shown.at(x, y) != oneLine.at(x, y) ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 0) << "nothing of the text would be seen on one line";
        EXPECT_EQ(differing, 0) << differing << " pixels differ from the text drawn on one line";
    }
    ReleaseDC(main, screen);
}

// Wine as Debian installs it draws the caption buttons with the Marlett font
// of its own fonts; without it they are letters.
BOOL CALLBACK noteFont(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

TEST(SystemFonts, MarlettForTheCaptionButtons) {
    HDC screen = GetDC(nullptr);
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::wcscpy(wanted.lfFaceName, L"Marlett");
    bool found = false;
    EnumFontFamiliesExW(screen, &wanted, noteFont, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(found) << "no Marlett: the caption buttons are drawn as letters";
}

}  // namespace
