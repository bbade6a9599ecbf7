// SPDX-License-Identifier: GPL-3.0-or-later
// What start-up, the event loop and shutdown need from a window system
// besides the gadget operations: the window's life and the blocking wait.
#pragma once

#include "ui/gadget_table.h"

namespace kelvor {

class WindowSystem {
public:
    // Prepare the windowing services; what it reports is not looked at.
    virtual void prepare() = 0;
    // Create MainWindow as `layout` describes it and show it at once, before any font
    // or gadget exists. False when it cannot be created.
    virtual bool openMainWindow(const MainWindowLayout& layout) = 0;
    // Create one of fonts 1 to 4. A font that cannot be created is later
    // applied as no font.
    virtual void createFont(const FontDefinition& font) = 0;
    // Create one gadget as a child of MainWindow, with the default GUI font.
    // A gadget that cannot be created is simply absent.
    virtual void createGadget(const Gadget& gadget) = 0;
    // Block, with no time-out and no polling, until the event queue that the
    // front end posts into holds at least one event.
    virtual void waitForEvents() = 0;
    // Destroy MainWindow with its gadgets, and release what belongs to it.
    virtual void destroyMainWindow() = 0;
    // Delete fonts 1 to 4.
    virtual void deleteFonts() = 0;

protected:
    ~WindowSystem() = default;
};

}  // namespace kelvor
