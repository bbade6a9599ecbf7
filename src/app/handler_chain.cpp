// The eleven handlers of the handler chain in their fixed order.
#include "app/handler_chain.h"

#include "link/exchange.h"
#include "settings/steppers.h"
#include "settings/switches.h"

namespace kelvor {
namespace {

template <const Stepper& S>
void stepperHandler(Panel& panel, int gadget) {
    runStepper(S, panel.settings, panel.gadgets, gadget);
}

void economizerHandler(Panel& panel, int gadget) { economizerSwitch(panel.settings, panel.gadgets, gadget); }
void exchangeHandler(Panel& panel, int gadget) { handleExchangeCommands(panel.gadgets, gadget); }
void portListHandler(Panel& panel, int gadget) { panel.portSelector.handle(gadget); }
void pedalReactionHandler(Panel& panel, int gadget) {
    pedalReactionSwitch(panel.settings, panel.gadgets, gadget);
}

}  // namespace

const std::array<Handler, 11> HandlerChain{
    stepperHandler<StartPortionStepper>,
    stepperHandler<EconomizerDelayStepper>,
    economizerHandler,
    stepperHandler<InjectorDelayStepper>,
    stepperHandler<ReducerDelayStepper>,
    exchangeHandler,
    portListHandler,
    pedalReactionHandler,
    stepperHandler<ActivationTemperatureStepper>,
    stepperHandler<PetrolSwitchLevelStepper>,
    stepperHandler<GasSwitchLevelStepper>,
};

void runHandlerChain(Panel& panel, int gadget) {
    for (const Handler handler : HandlerChain) handler(panel, gadget);
}

}  // namespace kelvor
