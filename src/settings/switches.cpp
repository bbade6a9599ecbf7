// SPDX-License-Identifier: GPL-3.0-or-later
// Switching the economizer and the pedal reaction on and off.
#include "settings/switches.h"

#include "settings/steppers.h"

namespace kelvor {
namespace {

static_assert(findOtherGadget(gid::EconomizerStatus) && findOtherGadget(gid::PedalReactionStatus),
              "the switches' status texts are gadgets of the table");

// A new status text, then the status line's own font from the gadget table
// applied again.
void showStatus(GadgetOps& gadgets, int status, std::string_view text) {
    gadgets.setText(status, text);
    gadgets.applyFont(status, findOtherGadget(status)->font);
}

}  // namespace

void economizerSwitch(ControllerSettings& settings, GadgetOps& gadgets, int gadget) {
    if (gadget == gid::EconomizerOn && settings.economizerOn == 0) {
        settings.economizerOn = 1;
        showStatus(gadgets, gid::EconomizerStatus, EconomizerOnText);
        for (const Stepper& s : Steppers)
            if (s.switchTie == SwitchTie::Economizer) {
                settings.*s.value = s.start;
                gadgets.setText(s.valueBox, displayText(s, settings.*s.value));
            }
    }
    if (gadget == gid::EconomizerOff && settings.economizerOn == 1) {
        settings.economizerOn = 0;
        showStatus(gadgets, gid::EconomizerStatus, EconomizerOffText);
        for (const Stepper& s : Steppers)
            if (s.switchTie == SwitchTie::Economizer) {
                settings.*s.value = 0;
                gadgets.setText(s.valueBox, OffText);
            }
    }
}

void pedalReactionSwitch(ControllerSettings& settings, GadgetOps& gadgets, int gadget) {
    if (gadget == gid::PedalReactionOn && settings.pedalReactionOn == 0) {
        settings.pedalReactionOn = 1;
        showStatus(gadgets, gid::PedalReactionStatus, PedalReactionOnText);
        for (const Stepper& s : Steppers)
            if (s.switchTie == SwitchTie::PedalReaction) settings.*s.value = s.start;
    }
    if (gadget == gid::PedalReactionOff && settings.pedalReactionOn == 1) {
        settings.pedalReactionOn = 0;
        showStatus(gadgets, gid::PedalReactionStatus, PedalReactionOffText);
        for (const Stepper& s : Steppers)
            if (s.switchTie == SwitchTie::PedalReaction) {
                settings.*s.value = 0;
                gadgets.setText(s.valueBox, OffText);
            }
    }
}

}  // namespace kelvor
