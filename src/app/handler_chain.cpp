// SPDX-License-Identifier: GPL-3.0-or-later
// One pass of the handler chain.
#include "app/handler_chain.h"

namespace kelvor {

void runHandlerChain(Panel& panel, int gadget) {
    for (const Handler handler : HandlerChain) handler(panel, gadget);
}

}  // namespace kelvor
