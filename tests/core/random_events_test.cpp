// SPDX-License-Identifier: GPL-3.0-or-later
// Long random sequences of events through the real loop: after every pass the
// settings keep their invariants and every box shows its value's text.
#include <gtest/gtest.h>

#include <random>

#include "support/expected.h"
#include "support/invariants.h"
#include "support/panel_harness.h"

namespace kelvor::testing {
namespace {

// The numbers that raise events are the Tab cycle's.
const auto& EventNumbers = ExpectedTabCycle;
const int OtherNumbers[] = {0, 1, 2, 4, 24, 39, 50, 92, 93, 116, -1, 65535};
const char* const TypedNames[] = {"COM1", "COM2", "", "COM", "/dev/ttyS0", "очень длинное имя порта"};

TEST(RandomEvents, InvariantsHoldAfterEveryPass) {
    std::mt19937 random(20261218);
    int passes = 0;
    for (int run = 0; run < 40; ++run) {
        PanelHarness panel;
        panel.port.openable = {"COM1", "/dev/ttyS0"};
        panel.start();
        ASSERT_EQ(brokenInvariant(panel.settings(), panel.window), "");
        bool running = true;
        while (running) {
            const auto roll = random() % 1000;
            Event event;
            if (roll < 2) {
                event = Event::close();
            } else if (roll < 60) {
                panel.window.typeIntoPortList(TypedNames[random() % std::size(TypedNames)]);
                event = Event::gadgetEvent(gid::PortList, static_cast<GadgetSignal>(1 + random() % 3));
            } else if (roll < 120) {
                event =
                    Event::gadgetEvent(OtherNumbers[random() % std::size(OtherNumbers)], GadgetSignal::Click);
            } else {
                event =
                    Event::gadgetEvent(EventNumbers[random() % std::size(EventNumbers)], GadgetSignal::Click);
            }
            panel.events.post(event);
            running = panel.app.turn();
            if (event.kind == EventKind::Gadget) ++passes;
            const std::string broken = brokenInvariant(panel.settings(), panel.window);
            ASSERT_EQ(broken, "") << "run " << run << ", after gadget " << event.gadget;
            // The status line names what the port was last asked to open;
            // that this is the edit field's whole text, port_selector_test
            // checks.
            const std::string status = panel.window.text(gid::PortStatus);
            ASSERT_EQ(status, panel.port.isOpen() ? expectedPortOpenedText(panel.port.lastName)
                                                  : expectedPortFailedText(panel.port.lastName));
        }
        panel.app.shutDown();
        EXPECT_FALSE(panel.port.isOpen());
    }
    EXPECT_GT(passes, 10000);
}

}  // namespace
}  // namespace kelvor::testing
