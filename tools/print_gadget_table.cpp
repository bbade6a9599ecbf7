// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the panel's window and gadget table, one line each, for the scripts
// and tests that click, crop or look at gadgets by their rectangles:
//   window CLIENT_WIDTH CLIENT_HEIGHT OUTER_X OUTER_Y
//   gadget NUMBER KIND X Y WIDTH HEIGHT FONT TEXT
// KIND is text, bordered, button or portlist; TEXT (UTF-8, leading spaces
// kept) runs to the end of the line. With gadget numbers as arguments, only
// those gadgets, in the order asked; an unknown number fails with exit code 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/panel_table.h"

namespace {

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

void print(const kelvor::Gadget& g) {
    std::printf("gadget %d %s %d %d %d %d %d %.*s\n", g.number, kindName(g.kind), g.rect.x, g.rect.y,
                g.rect.width, g.rect.height, g.font, static_cast<int>(g.text.size()), g.text.data());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        const kelvor::MainWindowLayout& w = kelvor::MainWindow;
        std::printf("window %d %d %d %d\n", w.clientWidth, w.clientHeight, w.outerX, w.outerY);
        for (const kelvor::Gadget& g : kelvor::Gadgets) print(g);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const long number = std::strtol(argv[i], &end, 10);
        const auto gadget = *end == '\0' ? kelvor::findGadget(static_cast<int>(number)) : std::nullopt;
        if (!gadget) {
            std::fprintf(stderr, "%s: no gadget numbered %s\n", argv[0], argv[i]);
            return 1;
        }
        print(*gadget);
    }
    return 0;
}
