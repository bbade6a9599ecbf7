// Switching the economizer and the pedal reaction on and off.
#include "settings/switches.h"

#include "settings/steppers.h"

namespace kelvor {

void economizerSwitch(ControllerSettings& settings, GadgetOps& gadgets, int gadget) {
    if (gadget == gid::EconomizerOn && settings.economizerOn == 0) {
        settings.economizerOn = 1;
        gadgets.setText(gid::EconomizerStatus, EconomizerOnText);
        gadgets.applyFont(gid::EconomizerStatus, 1);
        settings.economizerDelay = 35;
        gadgets.setText(gid::EconomizerDelayBox, HundredthsText(35));
    }
    if (gadget == gid::EconomizerOff && settings.economizerOn == 1) {
        settings.economizerOn = 0;
        gadgets.setText(gid::EconomizerStatus, EconomizerOffText);
        gadgets.applyFont(gid::EconomizerStatus, 1);
        settings.economizerDelay = 0;
        gadgets.setText(gid::EconomizerDelayBox, OffText);
    }
}

void pedalReactionSwitch(ControllerSettings& settings, GadgetOps& gadgets, int gadget) {
    if (gadget == gid::PedalReactionOn && settings.pedalReactionOn == 0) {
        settings.pedalReactionOn = 1;
        gadgets.setText(gid::PedalReactionStatus, PedalReactionOnText);
        gadgets.applyFont(gid::PedalReactionStatus, 4);
        settings.petrolSwitchLevel = 40;
        settings.gasSwitchLevel = 30;
    }
    if (gadget == gid::PedalReactionOff && settings.pedalReactionOn == 1) {
        settings.pedalReactionOn = 0;
        gadgets.setText(gid::PedalReactionStatus, PedalReactionOffText);
        gadgets.applyFont(gid::PedalReactionStatus, 4);
        settings.petrolSwitchLevel = 0;
        gadgets.setText(gid::PetrolSwitchLevelBox, OffText);
        settings.gasSwitchLevel = 0;
        gadgets.setText(gid::GasSwitchLevelBox, OffText);
    }
}

}  // namespace kelvor
