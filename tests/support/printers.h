// SPDX-License-Identifier: GPL-3.0-or-later
// How a failing expectation shows the program's value types: by their fields,
// not as the bytes that GoogleTest prints for a type it does not know. Found
// by argument-dependent lookup, so including this header is enough.
#pragma once

#include <cstdint>
#include <ostream>

#include "settings/controller_settings.h"
#include "ui/gadget_table.h"

namespace kelvor {

inline const char* nameOf(GadgetKind kind) {
    switch (kind) {
        case GadgetKind::Text:
            return "text";
        case GadgetKind::BorderedText:
            return "bordered text";
        case GadgetKind::Button:
            return "button";
        case GadgetKind::PortList:
            return "port list";
    }
    return "unknown kind";
}

inline void PrintTo(GadgetKind kind, std::ostream* os) { *os << nameOf(kind); }

// {x, y, width x height}, as the gadget rows write it.
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{x " << r.x << ", y " << r.y << ", " << r.width << " x " << r.height << "}";
}

inline void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "RGB(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
}

// Every field, by name.
static_assert(sizeof(ControllerSettings) == 9 * sizeof(std::int32_t),
              "a field of ControllerSettings is not printed below: add it");
inline void PrintTo(const ControllerSettings& s, std::ostream* os) {
    *os << "{startPortion " << s.startPortion << ", economizerDelay " << s.economizerDelay
        << ", economizerOn " << s.economizerOn << ", injectorDelay " << s.injectorDelay << ", reducerDelay "
        << s.reducerDelay << ", activationTemperature " << s.activationTemperature << ", pedalReactionOn "
        << s.pedalReactionOn << ", petrolSwitchLevel " << s.petrolSwitchLevel << ", gasSwitchLevel "
        << s.gasSwitchLevel << "}";
}

inline void PrintTo(const Gadget& g, std::ostream* os) {
    *os << "gadget " << g.number << " (" << nameOf(g.kind) << ", ";
    PrintTo(g.rect, os);
    *os << ", \"" << g.text << "\", font " << g.font << ")";
}

}  // namespace kelvor
