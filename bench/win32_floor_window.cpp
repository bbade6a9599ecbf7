// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the Windows start-up benchmark: MainWindow and all its gadgets
// built straight from the gadget table with the window classes, styles,
// texts, fonts and colours that the Win32 front end gives them, in creation
// order, and nothing else: no event queue, no handler chain, no serial port.
// What the panel takes over this is the panel's own; what this takes over the
// empty window is the window system's. It ends after its first complete
// paint, as the probe does.
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <objbase.h>

#include <array>
#include <cstdlib>
#include <exception>

#include "app/panel_table.h"
#include "bench/win32_paint_wait.h"
#include "ui/win32/gadget_create_parameters.h"
#include "win32/wide_text.h"

// Built as the program is for its size: the C++ runtime's handler for an
// uncaught exception, with its demangler, is left out in the same way.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace {

using namespace kelvor;

// The port status line as the panel's start-up leaves it under the
// benchmark's Wine prefix, where COM1 opens a pseudo-terminal.
constexpr std::string_view PortStatusText = "Порт COM1 открыт";

constexpr WPARAM HiddenCues = MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL);

COLORREF toColorRef(Rgb colour) { return RGB(colour.red, colour.green, colour.blue); }

LRESULT CALLBACK floorWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC) {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id == gid::PortStatus || id == gid::LinkStatus) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, toColorRef(id == gid::PortStatus ? PortOpenGreen : LinkRed));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND createGadget(const Gadget& gadget, HWND window, HINSTANCE instance) {
    const win32::GadgetCreateParameters made = win32::createParametersOf(gadget);
    const std::wstring text = win32::widen(gadget.number == gid::PortStatus ? PortStatusText : gadget.text);
    return CreateWindowExW(made.extendedStyle, made.className, text.c_str(), made.style, gadget.rect.x,
                           gadget.rect.y, gadget.rect.width, made.height, window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(gadget.number)), instance, nullptr);
}

// The port list filled and its closed height brought to its table row, as
// the front end does.
void fillPortList(HWND box, int rowHeight) {
    for (int k = 1; k <= 20; ++k) {
        wchar_t name[8];
        wsprintfW(name, L"COM%d", k);
        SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    SendMessageW(box, CB_SETCURSEL, 0, 0);
    win32::fitClosedPortList(box, rowHeight);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_INTERNET_CLASSES | ICC_USEREX_CLASSES |
                                                                    ICC_DATE_CLASSES | ICC_HOTKEY_CLASS |
                                                                    ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    static_cast<void>(CoInitialize(nullptr));

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = floorWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = L"KelvorFloorWindow";
    if (RegisterClassExW(&windowClass) == 0) return 1;

    RECT outer{0, 0, MainWindow.clientWidth, MainWindow.clientHeight};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    const std::wstring caption = win32::widen(MainWindow.caption);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, caption.c_str(), WS_OVERLAPPEDWINDOW,
                                  MainWindow.outerX, MainWindow.outerY, outer.right - outer.left,
                                  outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    SendMessageW(window, WM_CHANGEUISTATE, HiddenCues, 0);

    std::array<HFONT, Fonts.size() + 1> fonts{};
    for (const FontDefinition& font : Fonts) {
        const std::wstring face = win32::widen(font.face);
        fonts[static_cast<std::size_t>(font.number)] = CreateFontW(
            -fontPixelHeight(font.points, LayoutDotsPerInch), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, face.c_str());
    }
    for (const Gadget& gadget : Gadgets) {
        HWND control = createGadget(gadget, window, instance);
        if (control == nullptr) continue;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        if (gadget.kind == GadgetKind::PortList) fillPortList(control, gadget.rect.height);
        SendMessageW(control, WM_UPDATEUISTATE, HiddenCues, 0);
        if (gadget.font != DefaultFont)
            SendMessageW(control, WM_SETFONT,
                         reinterpret_cast<WPARAM>(fonts[static_cast<std::size_t>(gadget.font)]), FALSE);
    }

    const bool painted = kelvor::bench::dispatchUntilPainted(window);
    DestroyWindow(window);
    for (HFONT font : fonts)
        if (font != nullptr) DeleteObject(font);
    return painted ? 0 : 2;
}
