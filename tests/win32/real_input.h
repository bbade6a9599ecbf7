// SPDX-License-Identifier: GPL-3.0-or-later
// Real input for the Win32 tests, as from the mouse and the keyboard: what
// SendInput hands the window system, which gives it to the window in the
// foreground as a user's would be.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kelvor::testing::input {

inline void sendInputs(std::vector<INPUT> inputs) {
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(30);
}

inline INPUT keyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// The key pressed and released while the modifiers are held, pressed in
// their order and released in the other.
inline void pressKey(WORD key, std::initializer_list<WORD> modifiers = {}) {
    std::vector<INPUT> inputs;
    for (WORD m : modifiers) inputs.push_back(keyInput(m, false));
    inputs.push_back(keyInput(key, false));
    inputs.push_back(keyInput(key, true));
    for (auto it = modifiers.end(); it != modifiers.begin();) inputs.push_back(keyInput(*--it, true));
    sendInputs(inputs);
}

inline void typeText(const std::wstring& text) {
    for (wchar_t c : text) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wScan = static_cast<WORD>(c);
        down.ki.dwFlags = KEYEVENTF_UNICODE;
        INPUT up = down;
        up.ki.dwFlags |= KEYEVENTF_KEYUP;
        sendInputs({down, up});
    }
}

// Each button event carries its own position, as a real mouse's does: Wine's
// X driver moves the cursor back when a late motion event of an earlier
// SetCursorPos arrives, and a click that relied on the cursor alone could
// then land on the gadget clicked before.
inline void clickAt(POINT screen, int clicks = 1) {
    SetCursorPos(screen.x, screen.y);
    const ULONGLONG end = GetTickCount64() + 1000;
    for (POINT at{}; GetTickCount64() < end; Sleep(20)) {
        if (GetCursorPos(&at) && at.x == screen.x && at.y == screen.y) break;
    }
    Sleep(30);
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    for (int i = 0; i < clicks; ++i) {
        INPUT down{};
        down.type = INPUT_MOUSE;
        down.mi.dx = static_cast<LONG>((screen.x * 65536LL + 32768) / width);
        down.mi.dy = static_cast<LONG>((screen.y * 65536LL + 32768) / height);
        down.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
        INPUT up = down;
        up.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
        sendInputs({down, up});
    }
}

// A click in the middle of the window.
inline void click(HWND window, int clicks = 1) {
    RECT r{};
    GetWindowRect(window, &r);
    clickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, clicks);
}

}  // namespace kelvor::testing::input
