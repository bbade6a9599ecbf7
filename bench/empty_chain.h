// SPDX-License-Identifier: GPL-3.0-or-later
// A chain of handlers that do nothing, as many as the real chain has: the
// floor under any pass of the handler chain, the same calls through function
// pointers, with no work.
#pragma once

#include "app/handler_chain.h"

namespace kelvor::bench {

// Runs the do-nothing handlers in turn with the gadget number. Kept in its
// own translation unit so that the compiler cannot fold the calls away.
void runEmptyChain(Panel& panel, int gadget);

}  // namespace kelvor::bench
