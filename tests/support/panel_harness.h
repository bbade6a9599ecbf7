// SPDX-License-Identifier: GPL-3.0-or-later
// A started panel over the recording fakes: post events, run turns, read the
// gadgets back.
#pragma once

#include <stdexcept>
#include <string>

#include "app/panel_app.h"
#include "support/fakes.h"

namespace kelvor::testing {

struct PanelHarness {
    Log log;
    EventQueue events;
    FakeWindow window{events, log};
    FakeSerialPort port{log};
    PanelApp app{window, window, port, events};

    // Starts the panel and forgets what start-up logged.
    void start() {
        if (!app.startUp()) throw std::runtime_error("start-up failed");
        log.clear();
    }
    // Posts one gadget event and runs the turn that takes it.
    bool press(int gadget, GadgetSignal signal = GadgetSignal::Click) {
        events.post(Event::gadgetEvent(gadget, signal));
        return app.turn();
    }
    std::string text(int gadget) { return window.text(gadget); }
    const ControllerSettings& settings() const { return app.settings(); }
};

}  // namespace kelvor::testing
