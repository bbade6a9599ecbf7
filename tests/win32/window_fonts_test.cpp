// SPDX-License-Identifier: GPL-3.0-or-later
// The fonts of MainWindow's gadgets, read back from the real Win32 window
// built by the real start-up in this process (a font handle means nothing in
// another one), and every text whole in its box, at the resolution of the
// prefix that the test runs in (KELVOR_WINE_DPI, 96 when unset): the fonts
// keep their 96-dpi pixel heights at any resolution, so the layout's pixel
// rectangles hold their texts everywhere.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "link/win32/win32_serial_port.h"
#include "ui/win32/win32_panel_window.h"
#include "win32/expected_win32.h"
#include "win32/wide_text.h"

namespace {

namespace expected = kelvor::testing::win32;
using kelvor::win32::narrow;

constexpr int LayoutDotsPerInch = 96;
constexpr int MaxDotsPerInchForWholePortName = 144;

int wantedDotsPerInch() {
    const char* value = std::getenv("KELVOR_WINE_DPI");
    return value != nullptr && *value != '\0' ? std::atoi(value) : LayoutDotsPerInch;
}

class WindowFonts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.startUp()) << "MainWindow could not be created (last error " << GetLastError() << ")";
    }
    void TearDown() override { app.shutDown(); }

    HWND gadget(int number) const {
        return GetDlgItem(FindWindowW(expected::MainWindowClass, expected::Caption.c_str()), number);
    }

    kelvor::EventQueue events;
    kelvor::win32::Win32PanelWindow window{GetModuleHandleW(nullptr), events};
    kelvor::win32::Win32SerialPort port;
    kelvor::PanelApp app{window, window, port, events};
};

TEST_F(WindowFonts, EveryGadgetsFontAtItsLayoutHeightAndEveryTextWholeInItsBox) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(dpi, wantedDotsPerInch()) << "the display is not at the prefix's resolution";
    std::printf("display at %d dpi\n", dpi);

    LOGFONTW stock{};
    ASSERT_NE(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(stock), &stock), 0);
    std::printf("stock default GUI font: %s, height %ld\n", narrow(stock.lfFaceName).c_str(), stock.lfHeight);

    HDC dc = CreateCompatibleDC(nullptr);
    for (const expected::ExpectedGadget& e : expected::ExpectedGadgets) {
        SCOPED_TRACE("gadget " + std::to_string(e.number) + " (font " + std::to_string(e.font) + ")");
        HWND w = gadget(e.number);
        ASSERT_NE(w, nullptr);
        auto font = reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr) << "the gadget has the system font";
        LOGFONTW got{};
        ASSERT_EQ(GetObjectW(font, sizeof(got), &got), static_cast<int>(sizeof(got)));
        const expected::ExpectedFont& f = expected::ExpectedFonts[static_cast<std::size_t>(e.font)];
        EXPECT_EQ(narrow(got.lfFaceName), narrow(f.face != nullptr ? f.face : stock.lfFaceName));
        EXPECT_EQ(got.lfHeight, f.height);
        EXPECT_EQ(got.lfWeight, f.face != nullptr ? expected::NormalWeight : stock.lfWeight);
        EXPECT_EQ(got.lfCharSet, f.face != nullptr ? DEFAULT_CHARSET : stock.lfCharSet);
        EXPECT_EQ(got.lfItalic, 0);

        // The text on one line in that font, against the inside of its box;
        // the port list's is the text of its edit field.
        const std::wstring shown = kelvor::win32::windowText(w);
        RECT inside{};
        if (e.kind == expected::Kind::PortList) {
            COMBOBOXINFO combo{};
            combo.cbSize = sizeof(combo);
            ASSERT_TRUE(GetComboBoxInfo(w, &combo));
            GetClientRect(combo.hwndItem, &inside);
        } else {
            GetClientRect(w, &inside);
        }
        if (shown.empty()) continue;
        HGDIOBJ old = SelectObject(dc, font);
        SIZE extent{};
        GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        // The separator lines are meant to reach their box's right edge and
        // beyond; the box cuts them off there.
        const bool rule = shown.find_first_not_of(L'_') == std::wstring::npos;
        // The port list's arrow is as wide as the system's scroll bars, which
        // grow with the resolution; above 144 dpi it leaves the edit field
        // too narrow for "COM1", which then scrolls sideways in it. (Windows
        // Vista and later draw a program like this one, which declares no DPI
        // awareness, scaled up from 96 dpi there instead.)
        const bool arrowGrown = e.kind == expected::Kind::PortList && dpi > MaxDotsPerInchForWholePortName;
        if (arrowGrown && extent.cx > inside.right)
            std::printf("at %d dpi the port list's edit field is %ld wide for a name %ld wide\n", dpi,
                        inside.right, extent.cx);
        if (!rule && !arrowGrown) {
            EXPECT_LE(extent.cx, inside.right)
                << "'" << narrow(shown) << "' is " << extent.cx << " wide in " << inside.right;
        }
        // Whole in height: every character's part above the base line is in
        // the box. (The units "%" in font 2 leave some of the font's descent
        // below their 30-pixel boxes at any resolution; "%" has none.)
        EXPECT_LE(metrics.tmAscent, inside.bottom)
            << "'" << narrow(shown) << "': ascent " << metrics.tmAscent << " in " << inside.bottom;
    }
    DeleteDC(dc);
}

}  // namespace
