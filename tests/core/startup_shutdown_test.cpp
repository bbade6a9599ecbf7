// Start-up, the loop's ending and shutdown, in their order.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/panel_harness.h"

namespace kelvor::testing {
namespace {

std::size_t indexOf(const Log& log, const std::string& line) {
    const auto it = std::find(log.begin(), log.end(), line);
    EXPECT_NE(it, log.end()) << line;
    return static_cast<std::size_t>(it - log.begin());
}

TEST(StartUp, BuildsTheWindowThenFontsThenGadgetsInOrder) {
    PanelHarness panel;
    ASSERT_TRUE(panel.app.startUp());
    const Log& log = panel.log;
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0], "prepare");
    EXPECT_EQ(log[1], "window Управление контроллером Кельвор");
    EXPECT_EQ((Log{log.begin() + 2, log.begin() + 6}),
              (Log{"create font 1", "create font 2", "create font 3", "create font 4"}));

    // Gadgets in table order; each font right after its gadget, except that a
    // two-line label gets both fonts after its second line, first line first.
    std::vector<std::string> creations;
    for (const auto& line : log)
        if (line.rfind("create ", 0) == 0 && line.rfind("create font", 0) != 0) creations.push_back(line);
    ASSERT_EQ(creations.size(), 61u);
    for (std::size_t i = 0; i < Gadgets.size(); ++i)
        EXPECT_EQ(creations[i], "create " + std::to_string(Gadgets[i].number));

    const std::size_t label3 = indexOf(log, "create 3");
    EXPECT_EQ(log[label3 + 1], "font 2 3");
    EXPECT_EQ(log[label3 + 2], "font 3 3");
    EXPECT_EQ(log[indexOf(log, "create 4") + 1], "font 4 2");
    EXPECT_EQ(log[indexOf(log, "create 50") + 1], "font 50 4");

    // The port row: fill the list, create the status line empty, open the
    // port, then the link status line in font 3 and red.
    const std::size_t list = indexOf(log, "create 91");
    EXPECT_EQ(log[list + 1], "append 91 COM1");
    EXPECT_EQ(log[list + 20], "append 91 COM20");
    EXPECT_EQ(log[list + 21], "select 91 0");
    EXPECT_EQ((Log{log.begin() + static_cast<long>(list) + 22, log.end()}),
              (Log{"create 92", "open COM1", "text 92 'Порт COM1 открыт'", "colour 92 46,137,36", "create 93",
                   "font 93 3", "colour 93 255,0,0"}))
        << "initial settings write no gadget";

    const ControllerSettings& s = panel.settings();
    EXPECT_EQ(s, (ControllerSettings{10, 35, 1, 5, 5, 0, 1, 40, 30}));
    EXPECT_EQ(panel.window.at(93).text, "  Связь с контроллером не установлена");
}

TEST(StartUp, WithoutAWindowNothingIsBuiltAndTheExitCodeSaysSo) {
    PanelHarness panel;
    panel.window.windowCanBeCreated = false;
    EXPECT_EQ(panel.app.run(), ExitNoWindow);
    EXPECT_EQ(panel.log, (Log{"prepare", "window Управление контроллером Кельвор"}));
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
