// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's whole gadget table: the gadgets that belong to no setting
// (ui/gadget_table.h) and every setting's six from its row
// (settings/setting_rows.h), in creation order, with each value box showing
// its setting's start value. Both front ends build MainWindow from it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "settings/controller_settings.h"
#include "settings/setting_rows.h"
#include "ui/gadget_table.h"

namespace kelvor {

namespace panel_table {

// The start-up text of each row's value box: its start value shown by its
// display rule.
inline constexpr auto StartTexts = [] {
    std::array<ValueText, SettingRows.size()> texts{};
    for (std::size_t k = 0; k < SettingRows.size(); ++k)
        texts[k] = valueTextOf(SettingRows[k].display, SettingRows[k].start);
    return texts;
}();

constexpr auto allGadgets() {
    std::array<StepperGadgets, SettingRows.size()> steppers{};
    std::array<std::string_view, SettingRows.size()> boxTexts{};
    for (std::size_t k = 0; k < SettingRows.size(); ++k) {
        steppers[k] = SettingRows[k].gadgets;
        boxTexts[k] = StartTexts[k].view();
    }
    return panelGadgets(steppers, boxTexts);
}

}  // namespace panel_table

// The gadgets in creation order. Every count of gadgets, of push buttons and
// of Tab stops is taken from here.
inline constexpr auto Gadgets = panel_table::allGadgets();

static_assert(
    everyGadgetOnce(Gadgets),
    "a setting row is created after a gadget that is not in the table, or two gadgets share a number");
static_assert(everyRowAboveTheCommands(Gadgets),
              "a row reaches into the command buttons: make MainWindow's client area taller");

// How many gadgets of this kind the table holds.
constexpr std::size_t countOf(GadgetKind kind) {
    std::size_t count = 0;
    for (const Gadget& gadget : Gadgets) count += gadget.kind == kind ? 1 : 0;
    return count;
}

// The highest gadget number in the table.
constexpr int highestGadgetNumber() {
    int highest = 0;
    for (const Gadget& gadget : Gadgets) highest = gadget.number > highest ? gadget.number : highest;
    return highest;
}

// The Tab cycle: the tab stops in creation order (with this table, the push
// buttons and then the port list, which is created after them).
inline constexpr auto TabCycle = [] {
    std::array<int, countOf(GadgetKind::Button) + countOf(GadgetKind::PortList)> cycle{};
    std::size_t next = 0;
    for (const Gadget& gadget : Gadgets)
        if (gadget.kind == GadgetKind::Button || gadget.kind == GadgetKind::PortList)
            cycle[next++] = gadget.number;
    return cycle;
}();

// The gadget with this number, or nothing for a number that names no gadget.
std::optional<Gadget> findGadget(int number);

}  // namespace kelvor
