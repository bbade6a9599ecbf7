// SPDX-License-Identifier: GPL-3.0-or-later
// Looking up a gadget of the table by its number.
#include "app/panel_table.h"

#include <algorithm>

namespace kelvor {

std::optional<Gadget> findGadget(int number) {
    const auto it = std::find_if(Gadgets.begin(), Gadgets.end(),
                                 [number](const Gadget& g) { return g.number == number; });
    if (it == Gadgets.end()) return std::nullopt;
    return *it;
}

}  // namespace kelvor
