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

// What runs at each place of the chain.
enum class LinkKind { Stepper, EconomizerSwitch, ExchangeCommands, PortList, PedalReactionSwitch };
struct Link {
    LinkKind kind = LinkKind::Stepper;
    std::size_t stepper = Steppers.size();  // for a stepper: its index in Steppers
};

// The steppers in the order of the setting rows, and the others among them:
// - the economizer switch right after the economizer delay's stepper, which
//   has rewritten the delay's box in the same pass before it, so the switch
//   writes that box itself when it changes the delay;
// - the exchange commands, the port list and the pedal-reaction switch, in
//   this order, right before the activation temperature's stepper, the first
//   of the automatic mode: the pedal-reaction switch runs before the steppers
//   of the levels that it restores, and they show them in the same pass.
inline constexpr auto ChainLinks = [] {
    std::array<Link, Steppers.size() + 4> links{};
    std::size_t next = 0;
    const auto add = [&links, &next](Link link) {
        if (next < links.size()) links[next++] = link;
    };
    for (std::size_t k = 0; k < Steppers.size(); ++k) {
        if (Steppers[k].value == &ControllerSettings::activationTemperature) {
            add({LinkKind::ExchangeCommands});
            add({LinkKind::PortList});
            add({LinkKind::PedalReactionSwitch});
        }
        add({LinkKind::Stepper, k});
        if (Steppers[k].value == &ControllerSettings::economizerDelay) add({LinkKind::EconomizerSwitch});
    }
    return links;
}();

// Every place is taken, once each by the four others; the economizer switch
// runs after the steppers of every setting that it governs, the pedal-reaction
// switch before theirs.
constexpr bool everyLinkInItsPlace() {
    std::size_t others = 0;
    bool economizerRan = false;
    bool pedalReactionRan = false;
    for (const Link& link : ChainLinks) {
        if (link.kind != LinkKind::Stepper) {
            ++others;
            economizerRan = economizerRan || link.kind == LinkKind::EconomizerSwitch;
            pedalReactionRan = pedalReactionRan || link.kind == LinkKind::PedalReactionSwitch;
            continue;
        }
        if (link.stepper >= Steppers.size()) return false;
        const SwitchTie tie = Steppers[link.stepper].switchTie;
        if (tie == SwitchTie::Economizer && economizerRan) return false;
        if (tie == SwitchTie::PedalReaction && !pedalReactionRan) return false;
    }
    return others == 4 && economizerRan && pedalReactionRan;
}
static_assert(everyLinkInItsPlace(),
              "a setting row that the handler chain needs is missing, or out of its order");

template <std::size_t... Index>
constexpr auto chainOf(std::index_sequence<Index...>) {
    constexpr std::array<Handler, sizeof...(Index)> steppers{&stepper<Index>...};
    std::array<Handler, ChainLinks.size()> chain{};
    for (std::size_t k = 0; k < ChainLinks.size(); ++k) {
        switch (ChainLinks[k].kind) {
            case LinkKind::Stepper:
                chain[k] = steppers[ChainLinks[k].stepper];
                break;
            case LinkKind::EconomizerSwitch:
                chain[k] = economizer;
                break;
            case LinkKind::ExchangeCommands:
                chain[k] = exchangeCommands;
                break;
            case LinkKind::PortList:
                chain[k] = portList;
                break;
            case LinkKind::PedalReactionSwitch:
                chain[k] = pedalReaction;
                break;
        }
    }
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
