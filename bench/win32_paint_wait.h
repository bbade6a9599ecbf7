// SPDX-License-Identifier: GPL-3.0-or-later
// The wait of the Windows start-up probes for the first complete paint of a
// window and all of its child windows.
//
// With KELVOR_BENCH_HOLD set in the environment, a probe prints
// "frame X Y W H" (the window's client area on the screen) once that paint is
// done and waits, drawing nothing more, until its standard input ends, so
// that a capture of the screen shows what was on it at that moment.
#pragma once

#include <windows.h>

namespace kelvor::bench {

inline BOOL CALLBACK noteUnpainted(HWND window, LPARAM unpainted) {
    if (IsWindowVisible(window) && GetUpdateRect(window, nullptr, FALSE)) {
        *reinterpret_cast<bool*>(unpainted) = true;
        return FALSE;
    }
    return TRUE;
}

// True once neither the window nor any visible window inside it has anything
// left to paint.
inline bool fullyPainted(HWND window) {
    if (GetUpdateRect(window, nullptr, FALSE)) return false;
    bool unpainted = false;
    EnumChildWindows(window, noteUnpainted, reinterpret_cast<LPARAM>(&unpainted));
    return !unpainted;
}

inline void holdIfAsked(HWND window) {
    if (GetEnvironmentVariableW(L"KELVOR_BENCH_HOLD", nullptr, 0) == 0) return;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client{};
    GetClientRect(window, &client);
    // The window system's own formatting: the C run-time's would make every
    // probe that is measured for its size larger.
    char line[64];
    const int length =
        wsprintfA(line, "frame %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    DWORD count = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &count, nullptr);
    char byte = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr) && count == 1) {
    }
}

// Dispatches the thread's messages, the paint messages among them, until the
// window has been painted completely once; false if the thread was told to
// quit first. Waits in the window system while nothing is queued.
inline bool dispatchUntilPainted(HWND window) {
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return false;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (fullyPainted(window)) {
            GdiFlush();
            holdIfAsked(window);
            return true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    }
}

}  // namespace kelvor::bench
