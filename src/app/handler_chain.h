// SPDX-License-Identifier: GPL-3.0-or-later
// The handler chain: the handlers that every gadget event runs, in a fixed
// order, each acting only on its own gadget numbers.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "link/exchange.h"
#include "link/port_selector.h"
#include "settings/controller_settings.h"
#include "settings/steppers.h"
#include "settings/switches.h"
#include "ui/gadget_ops.h"

namespace kelvor {

// What the handlers work on during a pass.
struct Panel {
    ControllerSettings& settings;
    GadgetOps& gadgets;
    PortSelector& portSelector;
};

using Handler = void (*)(Panel& panel, int gadget);

// Each handler hands the pass on to the procedure of the setting, switch or
// command that owns its gadgets.
namespace handlers {
template <std::size_t Index>
void stepper(Panel& panel, int gadget) {
    runStepper(Steppers[Index], panel.settings, panel.gadgets, gadget);
}
inline void economizer(Panel& panel, int gadget) { economizerSwitch(panel.settings, panel.gadgets, gadget); }
inline void exchangeCommands(Panel& panel, int gadget) { handleExchangeCommands(panel.gadgets, gadget); }
inline void portList(Panel& panel, int gadget) { panel.portSelector.handle(gadget); }
inline void pedalReaction(Panel& panel, int gadget) {
    pedalReactionSwitch(panel.settings, panel.gadgets, gadget);
}

// The steppers' handlers at their places among the others.
template <std::size_t... Index>
constexpr auto chainOf(std::index_sequence<Index...>) {
    constexpr std::array<Handler, sizeof...(Index)> steppers{&stepper<Index>...};
    std::array<Handler, sizeof...(Index) + 4> chain{};
    std::size_t next = 0;
    const auto steppersAt = [&](ChainPlace place) {
        for (std::size_t k = 0; k < Steppers.size(); ++k)
            if (Steppers[k].chainPlace == place) chain[next++] = steppers[k];
    };
    steppersAt(ChainPlace::BeforeEconomizerSwitch);
    chain[next++] = economizer;
    steppersAt(ChainPlace::BeforeExchangeCommands);
    chain[next++] = exchangeCommands;
    chain[next++] = portList;
    chain[next++] = pedalReaction;
    steppersAt(ChainPlace::AfterPedalReactionSwitch);
    return chain;
}
}  // namespace handlers

// The handlers in chain order. The order is behaviour: a switch that changes a
// setting after that setting's stepper has run writes the value box itself,
// and the pedal-reaction switch runs before the steppers that show the levels
// it restores.
inline constexpr auto HandlerChain = handlers::chainOf(std::make_index_sequence<Steppers.size()>{});

// One pass: every handler, in order, with the gadget number of the event. No
// handler stops the chain; the exchange commands' box waits inside it.
void runHandlerChain(Panel& panel, int gadget);

}  // namespace kelvor
