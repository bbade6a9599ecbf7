// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up probe of the Windows program for scripts/bench: the panel's own
// start-up on Win32PanelWindow and the Windows serial port, ended as soon as
// MainWindow and all its gadgets have been painted completely once.
#include <windows.h>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "app/panel_table.h"
#include "bench/win32_paint_wait.h"
#include "link/win32/win32_serial_port.h"
#include "ui/win32/win32_panel_window.h"
#include "win32/wide_text.h"

namespace {

// MainWindow of this process, once start-up has built it with every gadget.
HWND builtMainWindow() {
    const std::wstring caption = kelvor::win32::widen(kelvor::MainWindow.caption);
    HWND window = FindWindowW(kelvor::win32::MainWindowClass, caption.c_str());
    DWORD process = 0;
    if (window != nullptr) GetWindowThreadProcessId(window, &process);
    if (window == nullptr || process != GetCurrentProcessId()) return nullptr;
    for (const kelvor::Gadget& gadget : kelvor::Gadgets)
        if (GetDlgItem(window, gadget.number) == nullptr) return nullptr;
    return window;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    kelvor::EventQueue events;
    kelvor::win32::Win32PanelWindow window(instance, events);
    kelvor::win32::Win32SerialPort port;
    kelvor::PanelApp app(window, window, port, events);
    if (!app.startUp()) {
        app.shutDown();
        return 1;
    }
    HWND main = builtMainWindow();
    const bool painted = main != nullptr && kelvor::bench::dispatchUntilPainted(main);
    app.shutDown();
    return painted ? 0 : 2;
}
