// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the window and the gadgets as support/expected.h writes them out by
// hand, in the lines that kelvor-gadget-table prints for the program's table:
//   window CLIENT_WIDTH CLIENT_HEIGHT OUTER_X OUTER_Y
//   gadget NUMBER KIND X Y WIDTH HEIGHT FONT TEXT
// so that the tool's test holds the tool against the oracle line by line.
#include <cstdio>

#include "support/expected.h"

namespace {

// The tool's names of the kinds, written here again rather than taken from
// the tool, so that a wrong name in the tool shows.
const char* kindName(kelvor::GadgetKind kind) {
    switch (kind) {
        case kelvor::GadgetKind::Text:
            return "text";
        case kelvor::GadgetKind::BorderedText:
            return "bordered";
        case kelvor::GadgetKind::Button:
            return "button";
        case kelvor::GadgetKind::PortList:
            return "portlist";
    }
    return "unknown";
}

}  // namespace

int main() {
    using namespace kelvor::testing;
    std::printf("window %d %d %d %d\n", ExpectedClientWidth, ExpectedClientHeight, ExpectedWindowX,
                ExpectedWindowY);
    for (const ExpectedGadget& g : ExpectedGadgets)
        std::printf("gadget %d %s %d %d %d %d %d %s\n", g.number, kindName(g.kind), g.rect.x, g.rect.y,
                    g.rect.width, g.rect.height, g.font, g.text.c_str());
    return 0;
}
