// The window class, styles and creation height that each kind of gadget is
// made with on Win32, for the front end and for the benchmark's floor, which
// builds the same gadgets without the rest of the program.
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

}  // namespace kelvor::win32
