// SPDX-License-Identifier: GPL-3.0-or-later
// The window class, styles and creation height that each kind of gadget is
// made with on Win32, and the closed height that the port list is brought to,
// for the front end and for the benchmark's floor, which builds the same
// gadgets without the rest of the program.
#pragma once

#include <windows.h>

#include "ui/gadget_table.h"

namespace kelvor::win32 {

struct GadgetCreateParameters {
    const wchar_t* className;
    DWORD style;
    DWORD extendedStyle;
    int height;  // the port list is made as tall as its dropped-down list may be
};

inline GadgetCreateParameters createParametersOf(const Gadget& gadget) {
    GadgetCreateParameters made{L"Static", WS_CHILD | WS_VISIBLE | WS_GROUP, 0, gadget.rect.height};
    switch (gadget.kind) {
        // Every text of the panel is one line, left-aligned in its box. A
        // text wider than its box is cut off at the box's right edge rather
        // than broken at a space onto a line below the box, where nothing of
        // it would be seen (" 0.35" would leave only its leading space).
        case GadgetKind::Text:
            made.style |= SS_LEFTNOWORDWRAP;
            break;
        case GadgetKind::BorderedText:
            made.style |= SS_LEFTNOWORDWRAP;
            made.extendedStyle = WS_EX_CLIENTEDGE;
            break;
        case GadgetKind::Button:
            made.className = L"Button";
            made.style |= BS_DEFPUSHBUTTON | WS_TABSTOP;
            break;
        case GadgetKind::PortList:
            made.className = L"ComboBox";
            made.style |= CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_BORDER | WS_VSCROLL;
            made.height = PortListDroppedHeight;
            break;
    }
    return made;
}

// Brings the closed port list, made PortListDroppedHeight tall, to the
// height of its table row, borders included, through the height of its edit
// field. What a field height gives is measured, not assumed: Wine reads a
// field height back 2 pixels taller than it was set, so the control is
// measured again after the first setting, and a second one takes off what is
// left over.
inline void fitClosedPortList(HWND portList, int rowHeight) {
    auto field = static_cast<int>(SendMessageW(portList, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    for (int setting = 0; setting < 2; ++setting) {
        RECT closed{};
        GetWindowRect(portList, &closed);
        const int excess = (closed.bottom - closed.top) - rowHeight;
        if (excess == 0 || field <= excess) return;
        field -= excess;
        SendMessageW(portList, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
}

}  // namespace kelvor::win32
