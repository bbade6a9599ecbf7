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
        case GadgetKind::Text:
            made.style |= SS_LEFT;
            break;
        case GadgetKind::BorderedText:
            made.style |= SS_LEFT;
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
