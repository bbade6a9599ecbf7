// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, the event loop and shutdown.
#include "app/panel_app.h"

#include "app/panel_table.h"

namespace kelvor {

PanelApp::PanelApp(WindowSystem& windows, GadgetOps& gadgets, SerialPort& port, EventQueue& events)
    : windows_(windows),
      gadgets_(gadgets),
      events_(events),
      portSelector_(port, gadgets),
      panel_{settings_, gadgets, portSelector_} {}

int PanelApp::run() {
    if (!startUp()) {
        shutDown();
        return ExitNoWindow;
    }
    while (turn()) {
    }
    shutDown();
    return ExitNormal;
}

bool PanelApp::startUp() {
    windows_.prepare();
    if (!windows_.openMainWindow(MainWindow)) return false;
    windowOpen_ = true;
    buildPanel();
    setInitialSettings(settings_);
    return true;
}

// Fonts first, then the gadgets in creation order. The port list is filled
// as soon as it exists; the port status line is created empty and written by
// the first opening; the link status line comes last, in red for the run.
void PanelApp::buildPanel() {
    for (const FontDefinition& font : Fonts) windows_.createFont(font);
    fontsCreated_ = true;

    const Gadget* pendingFirstLine = nullptr;
    for (const Gadget& gadget : Gadgets) {
        windows_.createGadget(gadget);
        if (gadget.fontAfterNextGadget) {
            pendingFirstLine = &gadget;
        } else {
            if (pendingFirstLine != nullptr) {
                gadgets_.applyFont(pendingFirstLine->number, pendingFirstLine->font);
                pendingFirstLine = nullptr;
            }
            if (gadget.font != DefaultFont) gadgets_.applyFont(gadget.number, gadget.font);
        }
        if (gadget.number == gid::PortList) portSelector_.fillPortList();
        if (gadget.number == gid::PortStatus) portSelector_.reopenSelectedPort();
        if (gadget.number == gid::LinkStatus) gadgets_.setTextColour(gid::LinkStatus, LinkRed);
    }
}

bool PanelApp::turn() {
    while (events_.empty()) windows_.waitForEvents();
    const Event event = events_.take();
    lastEventKind_ = event.kind;
    if (lastEventKind_ == EventKind::Gadget) {
        lastGadget_ = event.gadget;
        runHandlerChain(panel_, lastGadget_);
    }
    if (lastEventKind_ == EventKind::Close) quit_ = true;
    return !quit_;
}

void PanelApp::shutDown() {
    portSelector_.closePort();
    if (windowOpen_) {
        windows_.destroyMainWindow();
        windowOpen_ = false;
    }
    if (fontsCreated_) {
        windows_.deleteFonts();
        fontsCreated_ = false;
    }
    events_.clear();
}

}  // namespace kelvor
