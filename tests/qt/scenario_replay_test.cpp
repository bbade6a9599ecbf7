// SPDX-License-Identifier: GPL-3.0-or-later
// The core's scenario table replayed through the Qt window: every press is a
// click on the real button, every expected text is read back from its label.
#include <gtest/gtest.h>

#include "panel_fixture.h"
#include "support/pty.h"
#include "support/scenarios.h"

namespace kelvor::testing {
namespace {

class ReplayedScenario : public ::testing::TestWithParam<TextsRow> {};

TEST_P(ReplayedScenario, LeavesTheSameTextsInTheWidgets) {
    const TextsRow& row = GetParam();
    // COM1, the port that start-up opens, leads to a pseudo-terminal here,
    // so the first opening succeeds as the table expects.
    PseudoTerminal pty;
    QtPanel panel;
    panel.port.route("COM1", pty.slavePath());
    panel.start();
    MessageBoxDismisser dismisser;

    int commands = 0;
    for (const Press& press : row.presses) {
        // Only a gadget that is there can be clicked; a number that names no
        // widget raises nothing through the window, and a click on a text
        // raises nothing either, so the texts stay as they are.
        if (panel.widget(press.gadget) == nullptr) continue;
        const bool isButton = panel.button(press.gadget) != nullptr;
        for (int i = 0; i < press.times; ++i) panel.click(press.gadget);
        const int passes = panel.settle();
        EXPECT_EQ(passes, isButton ? press.times : 0) << "gadget " << press.gadget;
        if (press.gadget == gid::ReadSettings || press.gadget == gid::WriteSettings) commands += press.times;
    }
    EXPECT_EQ(dismisser.boxes, commands) << "one data-error box per command";
    for (const auto& [gadget, text] : row.expected) {
        QLabel* label = panel.label(gadget);
        ASSERT_NE(label, nullptr) << "gadget " << gadget;
        EXPECT_EQ(label->text().toStdString(), text) << "gadget " << gadget;
    }
}

INSTANTIATE_TEST_SUITE_P(QtWindow, ReplayedScenario, ::testing::ValuesIn(TextsRows),
                         [](const ::testing::TestParamInfo<TextsRow>& row) { return testNameOf(row.param); });

}  // namespace
}  // namespace kelvor::testing
