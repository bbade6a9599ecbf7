// The wait of the Windows start-up probes for the first complete paint of a
// window and all of its child windows.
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
            return true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    }
}

}  // namespace kelvor::bench
