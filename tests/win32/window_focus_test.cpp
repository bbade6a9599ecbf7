// The focus of the real Win32 window built by the real start-up in this
// process, where the test decides what reaches the window and when: a
// minimise that no deactivation comes with, as under Wine when the window
// manager's focus events arrive only after the window is restored.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "link/win32/win32_serial_port.h"
#include "ui/win32/win32_panel_window.h"
#include "win32/expected_win32.h"

namespace {

namespace expected = kelvor::testing::win32;

// A push button of the panel.
constexpr int EconomizerOff = 30;
// How long the window's messages are handled for the activation to settle.
constexpr DWORD SettleMs = 1500;

void pumpFor(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

class WindowFocus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.startUp()) << "MainWindow could not be created";
        main = FindWindowW(expected::MainWindowClass, expected::Caption.c_str());
        ASSERT_NE(main, nullptr);
        SetForegroundWindow(main);
        pumpFor(SettleMs);
    }
    void TearDown() override { app.shutDown(); }

    kelvor::EventQueue events;
    kelvor::win32::Win32PanelWindow window{GetModuleHandleW(nullptr), events};
    kelvor::win32::Win32SerialPort port;
    kelvor::PanelApp app{window, window, port, events};
    HWND main = nullptr;
};

// Minimised and restored at once, before any message of the system's has
// been handled: no deactivation has saved the focus, and restoring gives it
// back all the same.
TEST_F(WindowFocus, ComesBackAfterAMinimiseWithoutDeactivation) {
    HWND button = GetDlgItem(main, EconomizerOff);
    SetFocus(button);
    ASSERT_EQ(GetFocus(), button);
    ShowWindow(main, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(IsIconic(main));
    ShowWindow(main, SW_RESTORE);
    ASSERT_FALSE(IsIconic(main));
    SetForegroundWindow(main);
    pumpFor(SettleMs);
    EXPECT_EQ(GetActiveWindow(), main) << "the restored window is not active";
    EXPECT_EQ(GetFocus(), button) << "the focus did not come back to button " << EconomizerOff;
}

}  // namespace
