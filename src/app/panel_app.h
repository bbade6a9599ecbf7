// SPDX-License-Identifier: GPL-3.0-or-later
// The program's spine: start-up, the event loop and shutdown, over the
// window system, the gadgets and the serial port that a front end provides.
#pragma once

#include "app/event_queue.h"
#include "app/handler_chain.h"
#include "link/port_selector.h"
#include "link/serial_port.h"
#include "settings/controller_settings.h"
#include "ui/gadget_ops.h"
#include "ui/window_system.h"

namespace kelvor {

// Exit codes of the process.
inline constexpr int ExitNormal = 0;
// No MainWindow: the user sees nothing, so only this code tells a script or shortcut that start-up failed.
inline constexpr int ExitNoWindow = 1;

class PanelApp {
public:
    // `events` is the queue that the front end posts its events into.
    PanelApp(WindowSystem& windows, GadgetOps& gadgets, SerialPort& port, EventQueue& events);

    // Start-up, the loop until the first close event, shutdown. Returns the
    // process exit code: ExitNormal, or ExitNoWindow when MainWindow could not
    // be created (then nothing is built, no port is opened, and shutdown runs
    // at once).
    int run();

    // The steps of run(), for front ends and tests that drive them one by one.
    // startUp() prepares the windowing services, builds MainWindow and its
    // panel (which fills the port list and opens the first port) and sets the
    // initial settings; false when MainWindow could not be created.
    bool startUp();
    // One turn of the loop: wait for the next event, run one pass for a gadget
    // event, note a close event. False once the loop is to end.
    bool turn();
    // Closes the port, destroys MainWindow, deletes the fonts.
    void shutDown();

    const ControllerSettings& settings() const { return settings_; }

private:
    void buildPanel();

    WindowSystem& windows_;
    GadgetOps& gadgets_;
    EventQueue& events_;
    ControllerSettings settings_{};
    PortSelector portSelector_;
    Panel panel_;
    bool windowOpen_ = false;
    bool fontsCreated_ = false;
    // Loop state.
    EventKind lastEventKind_ = EventKind::Gadget;
    int lastGadget_ = 0;
    bool quit_ = false;
};

}  // namespace kelvor
