// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline of the Windows start-up and idle benchmarks: an empty top-level
// window of MainWindow's style and size. Built twice: one copy ends after its
// first complete paint, the other stays open until it is closed.
#include <windows.h>

#include "bench/win32_paint_wait.h"
#include "ui/gadget_table.h"

namespace {

LRESULT CALLBACK emptyWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = emptyWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = L"KelvorEmptyWindow";
    if (RegisterClassExW(&windowClass) == 0) return 1;

    const kelvor::MainWindowLayout& layout = kelvor::MainWindow;
    RECT outer{0, 0, layout.clientWidth, layout.clientHeight};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Empty window", WS_OVERLAPPEDWINDOW,
                                  layout.outerX, layout.outerY, outer.right - outer.left,
                                  outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
#ifdef KELVOR_EMPTY_WINDOW_STAYS
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
#else
    const bool painted = kelvor::bench::dispatchUntilPainted(window);
    DestroyWindow(window);
    return painted ? 0 : 2;
#endif
}
