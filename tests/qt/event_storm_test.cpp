// SPDX-License-Identifier: GPL-3.0-or-later
// A storm of 100 000 random gadget events through the Qt window: clicks on
// every button, message boxes, and the port list's typing, arrow keys and
// focus changes; afterwards every value box, switch text and the port status
// line agree with the settings, and resident memory has stopped growing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "app/panel_table.h"
#include "link/port_selector.h"
#include "panel_fixture.h"
#include "settings/steppers.h"
#include "settings/switches.h"
#include "support/expected.h"
#include "support/invariants.h"
#include "support/pty.h"

namespace kelvor {
namespace {

using testing::PseudoTerminal;
using testing::QtPanel;

// Resident memory of this process now, in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

// What the window shows against the panel's settings; empty when it agrees.
std::string disagreement(QtPanel& panel) {
    const ControllerSettings& s = panel.app.settings();
    if (std::string broken = testing::brokenSettingsInvariant(s); !broken.empty()) return broken;
    if (std::string broken =
            testing::brokenValueBox(s, [&panel](int box) { return std::optional(panel.text(box)); });
        !broken.empty())
        return broken;
    if (panel.text(gid::EconomizerStatus) != (s.economizerOn != 0 ? EconomizerOnText : EconomizerOffText))
        return "economizer status shows '" + panel.text(gid::EconomizerStatus) + "'";
    if (panel.text(gid::PedalReactionStatus) !=
        (s.pedalReactionOn != 0 ? PedalReactionOnText : PedalReactionOffText))
        return "pedal reaction status shows '" + panel.text(gid::PedalReactionStatus) + "'";
    return {};
}

TEST(EventStorm, HundredThousandRandomEventsKeepTheWindowTrueToTheSettings) {
    QtPanel panel;
    panel.start();
    testing::MessageBoxDismisser dismisser;
    PseudoTerminal pty;
    // The names typed into the port list: a pseudo-terminal, a name that
    // names nothing, and a machine port that the logging port refuses
    // untouched; the list's own items are machine ports too.
    const std::string typedNames[] = {pty.slavePath(), "kelvor-storm-no-such-port", "COM3"};

    // The buttons without a message box; the two commands have their own rarer turn.
    std::vector<int> buttons;
    for (const testing::ExpectedGadget& g : testing::ExpectedGadgets) {
        if (g.kind == GadgetKind::Button && g.number != gid::ReadSettings && g.number != gid::WriteSettings)
            buttons.push_back(g.number);
    }
    ASSERT_EQ(buttons.size() + 2, countOf(GadgetKind::Button));

    std::mt19937 random(20261218);
    // A number from 0 to n - 1.
    const auto pick = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    constexpr int EventCount = 100000;
    long residentAfterWarmUp = 0;
    int messageBoxes = 0;
    int portListEvents = 0;
    int ptyOpenings = 0;
    for (int k = 0; k < EventCount; ++k) {
        const std::size_t roll = pick(1000);
        if (k == 0 || roll < 1) {
            // One of the two exchange buttons: a modal message box each.
            panel.button(pick(2) == 0 ? gid::ReadSettings : gid::WriteSettings)->click();
            ++messageBoxes;
        } else if (roll < 20) {
            // A real mouse click through MainWindow's window.
            panel.click(buttons[pick(buttons.size())]);
        } else if (roll < 950) {
            panel.button(buttons[pick(buttons.size())])->click();
        } else {
            ++portListEvents;
            switch (pick(4)) {
                case 0:  // the edit field gets the focus
                    panel.portEdit()->setFocus(Qt::MouseFocusReason);
                    break;
                case 1:  // and loses it to a button
                    panel.button(buttons[pick(buttons.size())])->setFocus(Qt::TabFocusReason);
                    break;
                case 2:  // an item chosen with the arrow keys
                    QTest::keyClick(panel.portList(), pick(2) == 0 ? Qt::Key_Down : Qt::Key_Up);
                    break;
                default:  // a name typed
                    panel.typePortName(typedNames[pick(std::size(typedNames))]);
                    break;
            }
        }
        while (!panel.events.empty()) panel.app.turn();
        // Qt's own events (painting, deferred deletes) now and then, as the
        // loop's waits would deliver them.
        if (k % 64 == 0) panel.settle();
        if (k % 1000 == 999) {
            panel.settle();
            // The port's log is counted and emptied, so that it adds nothing
            // to the memory that is measured.
            for (const std::string& entry : panel.log) ptyOpenings += entry == "opened " + pty.slavePath();
            panel.log.clear();
            const std::string broken = disagreement(panel);
            ASSERT_EQ(broken, "") << "after event " << k;
            if (k == 999) residentAfterWarmUp = residentKiB();
        }
    }
    panel.settle();
    EXPECT_EQ(disagreement(panel), "");
    EXPECT_GT(messageBoxes, 50);
    EXPECT_EQ(dismisser.boxes, messageBoxes);
    EXPECT_GT(portListEvents, 3000);
    EXPECT_GT(ptyOpenings, 100) << "the pseudo-terminal was opened now and then";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "every message box was closed";

    // The port status line reports the last opening of what the field holds.
    const std::string name = panel.portList()->currentText().toStdString();
    const std::string status = panel.text(gid::PortStatus);
    EXPECT_TRUE(status == testing::expectedPortOpenedText(name) ||
                status == testing::expectedPortFailedText(name))
        << status;
    EXPECT_EQ(status == testing::expectedPortOpenedText(name), panel.port.isOpen());

    // Caches fill during the first thousand events; after that the storm
    // must not leave anything behind.
    const long growth = residentKiB() - residentAfterWarmUp;
    std::printf("resident memory: %ld KiB after 1000 events, %+ld KiB at the end\n", residentAfterWarmUp,
                growth);
    EXPECT_LT(growth, 1024) << "resident memory grew by " << growth << " KiB after the first 1000 events";
}

}  // namespace
}  // namespace kelvor
