// The handler chain: eleven handlers that every gadget event runs, in a
// fixed order, each acting only on its own gadget numbers.
#pragma once

#include <array>

#include "link/port_selector.h"
#include "settings/controller_settings.h"
#include "ui/gadget_ops.h"

namespace kelvor {

// What the handlers work on during a pass.
struct Panel {
    ControllerSettings& settings;
    GadgetOps& gadgets;
    PortSelector& portSelector;
};

using Handler = void (*)(Panel& panel, int gadget);

// The handlers in chain order. The order is behaviour: a switch that changes a
// setting after that setting's stepper has run writes the value box itself,
// and the pedal-reaction switch runs before the steppers that show the levels
// it restores.
extern const std::array<Handler, 11> HandlerChain;

// One pass: every handler, in order, with the gadget number of the event. No
// handler stops the chain; the exchange commands' box waits inside it.
void runHandlerChain(Panel& panel, int gadget);

}  // namespace kelvor
