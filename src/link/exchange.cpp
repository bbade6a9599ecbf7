// SPDX-License-Identifier: GPL-3.0-or-later
// The exchange commands: both report that there is no link with the controller.
#include "link/exchange.h"

#include "ui/gadget_table.h"

namespace kelvor {

void showDataError(GadgetOps& gadgets) { gadgets.showMessageBox(DataErrorTitle, DataErrorText); }

void handleExchangeCommands(GadgetOps& gadgets, int gadget) {
    if (gadget == gid::ReadSettings || gadget == gid::WriteSettings) showDataError(gadgets);
}

}  // namespace kelvor
