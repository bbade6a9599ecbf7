// The eleven links of the handler chain in their fixed order.
#include "app/handler_chain.h"

#include "link/exchange.h"
#include "settings/steppers.h"
#include "settings/switches.h"

namespace kelvor {
namespace {

template <const Stepper& S>
void stepperLink(Panel& panel, int gadget) {
    runStepper(S, panel.settings, panel.gadgets, gadget);
}

void economizerLink(Panel& panel, int gadget) { economizerSwitch(panel.settings, panel.gadgets, gadget); }
void exchangeLink(Panel& panel, int gadget) { exchangeCommandsLink(panel.gadgets, gadget); }
void portListLink(Panel& panel, int gadget) { panel.portSelector.link(gadget); }
void pedalReactionLink(Panel& panel, int gadget) {
    pedalReactionSwitch(panel.settings, panel.gadgets, gadget);
}

}  // namespace

const std::array<Link, 11> HandlerChain{
    stepperLink<StartPortionStepper>,
    stepperLink<EconomizerDelayStepper>,
    economizerLink,
    stepperLink<InjectorDelayStepper>,
    stepperLink<ReducerDelayStepper>,
    exchangeLink,
    portListLink,
    pedalReactionLink,
    stepperLink<ActivationTemperatureStepper>,
    stepperLink<PetrolSwitchLevelStepper>,
    stepperLink<GasSwitchLevelStepper>,
};

void runHandlerChain(Panel& panel, int gadget) {
    for (const Link link : HandlerChain) link(panel, gadget);
}

}  // namespace kelvor
