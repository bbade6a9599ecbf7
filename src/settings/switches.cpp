// Switching the economizer and the pedal reaction on and off.
#include "settings/switches.h"

#include "settings/steppers.h"

namespace kelvor {
namespace {

// A new status text, then the status line's own font from the gadget table
// applied again.
void showStatus(GadgetOps& gadgets, int status, std::string_view text) {
    gadgets.setText(status, text);
    gadgets.applyFont(status, findGadget(status)->font);
}

}  // namespace

void economizerSwitch(ControllerSettings& settings, GadgetOps& gadgets, int gadget) {
    if (gadget == gid::EconomizerOn && settings.economizerOn == 0) {
        settings.economizerOn = 1;
        showStatus(gadgets, gid::EconomizerStatus, EconomizerOnText);
        settings.economizerDelay = EconomizerDelayStepper.switchedOnValue;
        gadgets.setText(gid::EconomizerDelayBox,
                        displayText(EconomizerDelayStepper, settings.economizerDelay));
    }
    if (gadget == gid::EconomizerOff && settings.economizerOn == 1) {
        settings.economizerOn = 0;
        showStatus(gadgets, gid::EconomizerStatus, EconomizerOffText);
        settings.economizerDelay = 0;
        gadgets.setText(gid::EconomizerDelayBox, OffText);
    }
}

void pedalReactionSwitch(ControllerSettings& settings, GadgetOps& gadgets, int gadget) {
    if (gadget == gid::PedalReactionOn && settings.pedalReactionOn == 0) {
        settings.pedalReactionOn = 1;
        showStatus(gadgets, gid::PedalReactionStatus, PedalReactionOnText);
        settings.petrolSwitchLevel = PetrolSwitchLevelStepper.switchedOnValue;
        settings.gasSwitchLevel = GasSwitchLevelStepper.switchedOnValue;
    }
    if (gadget == gid::PedalReactionOff && settings.pedalReactionOn == 1) {
        settings.pedalReactionOn = 0;
        showStatus(gadgets, gid::PedalReactionStatus, PedalReactionOffText);
        settings.petrolSwitchLevel = 0;
        gadgets.setText(gid::PetrolSwitchLevelBox, OffText);
        settings.gasSwitchLevel = 0;
        gadgets.setText(gid::GasSwitchLevelBox, OffText);
    }
}

}  // namespace kelvor
