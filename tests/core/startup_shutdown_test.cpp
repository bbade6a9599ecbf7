// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, the loop's ending and shutdown, in their order.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/expected.h"
#include "support/panel_harness.h"

namespace kelvor::testing {
namespace {

std::size_t indexOf(const Log& log, const std::string& line) {
    const auto it = std::find(log.begin(), log.end(), line);
    EXPECT_NE(it, log.end()) << line;
    return static_cast<std::size_t>(it - log.begin());
}

// The whole start-up, line by line: the windowing services, the window, the
// four fonts, then the gadgets in creation order, each given its font right
// after it is created, except that a two-line label's lines both get theirs
// after the second line, first line first. The port list is filled as soon
// as it exists; the port status line is created empty and written by the
// first opening; the link status line comes last, in font 3 and red. The
// initial settings write no gadget.
TEST(StartUp, BuildsTheWindowThenFontsThenGadgetsInOrder) {
    Log expected{"prepare", "window " + std::string(ExpectedCaption)};
    for (const ExpectedFont& font : ExpectedFonts)
        expected.push_back("create font " + std::to_string(font.number));
    const ExpectedGadget* firstLine = nullptr;
    for (const ExpectedGadget& g : ExpectedGadgets) {
        const std::string number = std::to_string(g.number);
        expected.push_back("create " + number);
        const auto& firstLines = ExpectedTwoLineLabelFirstLines;
        if (std::find(firstLines.begin(), firstLines.end(), g.number) != firstLines.end()) {
            firstLine = &g;
            continue;
        }
        if (firstLine != nullptr)
            expected.push_back("font " + std::to_string(firstLine->number) + " " +
                               std::to_string(firstLine->font));
        firstLine = nullptr;
        if (g.font != DefaultFont) expected.push_back("font " + number + " " + std::to_string(g.font));
        if (g.number == 91) {
            for (const std::string& item : ExpectedPortItems) expected.push_back("append 91 " + item);
            expected.push_back("select 91 0");
        }
        if (g.number == 92)
            expected.insert(expected.end(),
                            {"open COM1", "text 92 'Порт COM1 открыт'", "colour 92 46,137,36"});
        if (g.number == 93) expected.push_back("colour 93 255,0,0");
    }

    PanelHarness panel;
    ASSERT_TRUE(panel.app.startUp());
    EXPECT_EQ(panel.log, expected);
    EXPECT_EQ(panel.settings(), ExpectedInitialSettings);
}

TEST(StartUp, WithoutAWindowNothingIsBuiltAndTheExitCodeSaysSo) {
    PanelHarness panel;
    panel.window.windowCanBeCreated = false;
    EXPECT_EQ(panel.app.run(), ExitNoWindow);
    EXPECT_EQ(panel.log, (Log{"prepare", "window " + std::string(ExpectedCaption)}));
    EXPECT_EQ(panel.port.openings, 0);
    EXPECT_EQ(panel.window.waits, 0);
}

TEST(StartUp, AGadgetThatCannotBeCreatedIsSimplyAbsent) {
    PanelHarness panel;
    panel.window.gadgetsThatFail = {4, 92};
    ASSERT_TRUE(panel.app.startUp());
    EXPECT_EQ(panel.window.find(4), nullptr);
    EXPECT_TRUE(panel.press(gid::StartPortionDown));
    EXPECT_EQ(panel.settings().startPortion, 0) << "the setting still steps";
    EXPECT_TRUE(panel.port.isOpen()) << "the port opens without its status line";
}

// The loop ends at the end of the turn that takes the first close event;
// what was queued behind it is never run; shutdown closes the port, then
// destroys the window, then deletes the fonts; the exit code is 0.
TEST(Loop, EndsOnTheFirstCloseEventAndShutsDownInOrder) {
    PanelHarness panel;
    panel.window.script = {Event::gadgetEvent(112, GadgetSignal::Click), Event::close(),
                           Event::gadgetEvent(112, GadgetSignal::Click)};
    EXPECT_EQ(panel.app.run(), ExitNormal);
    EXPECT_EQ(panel.settings().startPortion, 20);
    EXPECT_EQ(panel.window.waits, 2);
    const Log& log = panel.log;
    const std::size_t close = indexOf(log, "close");
    EXPECT_EQ((Log{log.begin() + static_cast<long>(close), log.end()}),
              (Log{"close", "destroy window", "delete fonts"}));
}

TEST(Loop, ACloseRequestLeavesTheWindowAsItIsUntilShutdown) {
    PanelHarness panel;
    panel.start();
    panel.events.post(Event::close());
    EXPECT_FALSE(panel.app.turn());
    EXPECT_TRUE(panel.window.windowOpen);
    EXPECT_TRUE(panel.port.isOpen());
    EXPECT_TRUE(panel.log.empty()) << "a close event runs no pass";
    panel.app.shutDown();
    EXPECT_FALSE(panel.window.windowOpen);
}

}  // namespace
}  // namespace kelvor::testing
