// SPDX-License-Identifier: GPL-3.0-or-later
// The operations that the panel's behaviour performs on gadgets by number;
// each front end implements them on its window system.
#pragma once

#include <string>
#include <string_view>

#include "ui/gadget_table.h"

namespace kelvor {

// Every operation takes a gadget number; a number that names no gadget that
// exists (never created, or whose creation failed) makes it do nothing, and
// readText then gives the empty text. Texts are UTF-8.
class GadgetOps {
public:
    // Replace the gadget's whole text and show it at once.
    virtual void setText(int gadget, std::string_view text) = 0;
    // The gadget's text; for the port list, the text of its edit field.
    virtual std::string readText(int gadget) = 0;
    // Set font 1 to 4 on the gadget and redraw it.
    virtual void applyFont(int gadget, int font) = 0;
    // Store the text colour for a text gadget and repaint it at once, box and
    // frame, on the button-face colour.
    virtual void setTextColour(int gadget, Rgb colour) = 0;
    // Add a text at the end of the port list, or select an item by index.
    // Neither raises a gadget event.
    virtual void appendItem(int gadget, std::string_view text) = 0;
    virtual void selectItem(int gadget, int index) = 0;
    // Show a modal error box with one OK button and no icon over MainWindow,
    // and return when the user has dismissed it. MainWindow takes no input
    // while it is shown.
    virtual void showMessageBox(std::string_view title, std::string_view text) = 0;

protected:
    ~GadgetOps() = default;
};

}  // namespace kelvor
