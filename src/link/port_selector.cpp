// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the port list and (re)opening the port that it names.
#include "link/port_selector.h"

#include "ui/gadget_table.h"

namespace kelvor {

std::string portOpenedText(std::string_view portName) {
    std::string text = "Порт ";
    text += portName;
    text += " открыт";
    return text;
}

std::string portFailedText(std::string_view portName) {
    std::string text = "Не удалось открыть порт ";
    text += portName;
    return text;
}

void PortSelector::fillPortList() {
    for (int k = 1; k <= 20; ++k) gadgets_.appendItem(gid::PortList, "COM" + std::to_string(k));
    gadgets_.selectItem(gid::PortList, 0);
}

void PortSelector::reopenSelectedPort() {
    if (port_.isOpen()) port_.close();
    const std::string name = gadgets_.readText(gid::PortList);
    const bool opened = port_.open(name, ControllerPortParameters) == OpenResult::Opened;
    gadgets_.setText(gid::PortStatus, opened ? portOpenedText(name) : portFailedText(name));
    gadgets_.setTextColour(gid::PortStatus, opened ? PortOpenGreen : LinkRed);
}

void PortSelector::handle(int gadget) {
    if (gadget == gid::PortList) reopenSelectedPort();
}

void PortSelector::closePort() {
    if (port_.isOpen()) port_.close();
}

}  // namespace kelvor
