// SPDX-License-Identifier: GPL-3.0-or-later
// The Win32 tests' own windows: their thread's messages handled while a test
// waits, and a plain window of the test's own to take the activation from the
// panel.
#pragma once

#include <windows.h>

#include <functional>

namespace kelvor::testing::own {

inline void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Handles the thread's messages until `done` holds, or the deadline passes.
inline bool pumpUntil(ULONGLONG timeoutMs, const std::function<bool()>& done) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        pumpMessages();
        if (done()) return true;
        if (GetTickCount64() > end) return false;
        Sleep(10);
    }
}

// It is shown only when it is activated: the window manager activates a
// window as it is shown.
class OtherWindow {
public:
    OtherWindow()
        : window_(CreateWindowExW(0, L"Static", L"other", WS_OVERLAPPED, 700, 500, 200, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr)) {}
    ~OtherWindow() { DestroyWindow(window_); }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;
    // False when it is not the foreground window within the deadline.
    bool activate() const {
        ShowWindow(window_, SW_SHOW);
        SetForegroundWindow(window_);
        return pumpUntil(ActivationTimeoutMs, [&] { return GetForegroundWindow() == window_; });
    }

private:
    static constexpr ULONGLONG ActivationTimeoutMs = 3000;
    HWND window_;
};

}  // namespace kelvor::testing::own
