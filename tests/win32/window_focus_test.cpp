// SPDX-License-Identifier: GPL-3.0-or-later
// The focus of the real Win32 window built by the real start-up in this
// process, where the test decides what reaches the window and when: a
// minimise that no deactivation comes with, as under Wine when the window
// manager's focus events arrive only after the window is restored.
//
// Under Wine the window manager hears of the minimise and of the restoring
// as X requests, and handles them in its own time. A restore that reaches
// the X server before the manager has handled the minimise finds the window
// still mapped, so the manager hears nothing of it; when the manager then
// minimises the window, Wine minimises it too (WM_SYSCOMMAND SC_MINIMIZE),
// and it stays minimised: a race that a busy machine loses now and then.
// So the waits below restore such a window again, as a user would, until it
// is restored and active for a while; only then is the focus read.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "link/win32/win32_serial_port.h"
#include "ui/win32/win32_panel_window.h"
#include "win32/expected_win32.h"
#include "win32/own_windows.h"

namespace {

namespace expected = kelvor::testing::win32;
using kelvor::testing::own::pumpUntil;

// A push button of the panel.
constexpr int EconomizerOff = 30;
// How long the window stays active before the activation counts as settled,
// and the deadlines of the waits.
constexpr ULONGLONG SettledMs = 500;
constexpr ULONGLONG ActivationTimeoutMs = 10000;
constexpr ULONGLONG FocusTimeoutMs = 3000;
// How often the activation is asked for again while it does not come: the
// window manager may drop a request that comes as it is still mapping the
// window.
constexpr ULONGLONG AskAgainMs = 2000;

// The window made the active one, not minimised, and still both SettledMs
// later; a window that the window manager has minimised once more is
// restored again.
bool restoreActivateAndSettle(HWND window) {
    ULONGLONG since = 0, asked = 0;
    return pumpUntil(ActivationTimeoutMs, [&] {
        const ULONGLONG now = GetTickCount64();
        if (IsIconic(window)) {
            std::printf("the window manager has minimised MainWindow (again); restoring it\n");
            since = 0;
            ShowWindow(window, SW_RESTORE);
            return false;
        }
        if (GetActiveWindow() != window) {
            since = 0;
            if (now - asked >= AskAgainMs) {
                SetForegroundWindow(window);
                asked = now;
            }
            return false;
        }
        if (since == 0) since = now;
        return now - since >= SettledMs;
    });
}

// Where the focus is, for a failure message.
std::string focusPlace(HWND main) {
    HWND focus = GetFocus();
    if (focus == nullptr) return "nowhere";
    if (focus == main) return "MainWindow itself";
    if (IsChild(main, focus)) return "gadget " + std::to_string(GetDlgCtrlID(focus));
    return "another window";
}

class WindowFocus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.startUp()) << "MainWindow could not be created (last error " << GetLastError() << ")";
        main = FindWindowW(expected::MainWindowClass, expected::Caption.c_str());
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(restoreActivateAndSettle(main)) << "MainWindow does not become the active window";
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
    ASSERT_TRUE(restoreActivateAndSettle(main)) << "the restored window does not become the active window";
    EXPECT_TRUE(pumpUntil(FocusTimeoutMs, [&] { return GetFocus() == button; }))
        << "the focus did not come back to button " << EconomizerOff << "; it is at " << focusPlace(main)
        << (IsIconic(main) ? ", and the window is minimised" : "");
}

}  // namespace
