// SPDX-License-Identifier: GPL-3.0-or-later
// The port selector: the port list's items, opening the port it names, and
// the port status line that reports the outcome.
#pragma once

#include <string>
#include <string_view>

#include "link/serial_port.h"
#include "ui/gadget_ops.h"

namespace kelvor {

std::string portOpenedText(std::string_view portName);  // "Порт " + name + " открыт"
std::string portFailedText(std::string_view portName);  // "Не удалось открыть порт " + name

class PortSelector {
public:
    PortSelector(SerialPort& port, GadgetOps& gadgets) : port_(port), gadgets_(gadgets) {}

    // Appends COM1 to COM20, in this order, and selects COM1.
    void fillPortList();

    // Closes the port if it is open, then opens the one named in the port
    // list's edit field (the whole text, as it stands) and writes the port
    // status line: its text first, then its colour. After a failure no port
    // is open.
    void reopenSelectedPort();

    // The port list's handler in the handler chain: every event of the port
    // list reopens the port.
    void handle(int gadget);

    // At shutdown, before the window is destroyed.
    void closePort();

private:
    SerialPort& port_;
    GadgetOps& gadgets_;
};

}  // namespace kelvor
