// SPDX-License-Identifier: GPL-3.0-or-later
// Scenarios through the real loop and handler chain: sequences of events and
// the texts, and where it matters the order of writes, that they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "support/expected.h"
#include "support/log_order.h"
#include "support/panel_harness.h"
#include "support/scenarios.h"

namespace kelvor::testing {
namespace {

class TextsScenario : public ::testing::TestWithParam<TextsRow> {};

TEST_P(TextsScenario, LeavesTheExpectedTexts) {
    const TextsRow& row = GetParam();
    PanelHarness panel;
    panel.start();
    for (const Press& press : row.presses)
        for (int i = 0; i < press.times; ++i) ASSERT_TRUE(panel.press(press.gadget));
    for (const auto& [gadget, text] : row.expected)
        EXPECT_EQ(panel.text(gadget), text) << "gadget " << gadget;
}

INSTANTIATE_TEST_SUITE_P(Panel, TextsScenario, ::testing::ValuesIn(TextsRows),
                         [](const ::testing::TestParamInfo<TextsRow>& row) { return testNameOf(row.param); });

// Each stepper from its initial value: one "+" steps once; "+" held past
// the top stops at the upper limit; "-" held past the bottom stops at the
// floor, or at off for the settings that have one.
TEST(Steppers, StepAndStopAtTheirLimits) {
    for (const ExpectedStepper& s : ExpectedSteppers) {
        const int range = (s.highest - s.lowest) / s.step;
        PanelHarness panel;
        panel.start();
        ASSERT_EQ(panel.text(s.valueBox), s.initialText) << s.name;
        panel.press(s.plusButton);
        EXPECT_EQ(panel.text(s.valueBox), s.oneUpText) << s.name;
        for (int k = 0; k < range + 2; ++k) panel.press(s.plusButton);
        EXPECT_EQ(panel.text(s.valueBox), s.highestText) << s.name;
        EXPECT_EQ(panel.settings().*s.value, s.highest) << s.name;
        for (int k = 0; k < range + 3; ++k) panel.press(s.minusButton);
        EXPECT_EQ(panel.text(s.valueBox), s.bottomText) << s.name;
        EXPECT_EQ(panel.settings().*s.value, s.bottom) << s.name;
    }
}

// The lines of `pass` from the first that starts with `from` to the last
// that starts with `to`, both included.
Log between(const Log& pass, std::string_view from, std::string_view to) {
    const auto first =
        std::find_if(pass.begin(), pass.end(), [&](const std::string& l) { return l.starts_with(from); });
    const auto last =
        std::find_if(pass.rbegin(), pass.rend(), [&](const std::string& l) { return l.starts_with(to); });
    if (first == pass.end() || last == pass.rend() || last.base() <= first) return {};
    return {first, last.base()};
}

// The gadget writes and the message box of one pass, in order.
Log lastPass(PanelHarness& panel, const std::vector<int>& before, int gadget) {
    for (int g : before) panel.press(g);
    panel.log.clear();
    panel.press(gadget);
    Log writes;
    for (const auto& line : panel.log)
        if (line.rfind("text", 0) == 0 || line.rfind("font", 0) == 0 || line.rfind("box", 0) == 0)
            writes.push_back(line);
    return writes;
}

TEST(PassOrder, TheMessageBoxComesAfterTheLeftColumnsBoxesAndBeforeTheAutomaticModes) {
    PanelHarness panel;
    panel.start();
    EXPECT_EQ(lastPass(panel, {}, 111),
              (Log{"text 4 ' 0.1'", "text 9 ' 0.35'", "text 27 ' 0.05'", "text 34 ' 0.05'",
                   "box 'Ошибка данных' 'Нет связи с контроллером!'", "box dismissed", "text 15 '   0'",
                   "text 40 '  40'", "text 46 '  30'"}));
}

TEST(PassOrder, SwitchingTheEconomizerOffWritesTheDelayBoxAfterItsStepper) {
    PanelHarness panel;
    panel.start();
    const Log pass = lastPass(panel, {114}, 30);
    EXPECT_EQ((Log{pass.begin(), pass.begin() + 6}),
              (Log{"text 4 ' 0.1'", "text 9 ' 0.40'", "text 116 'Экономайзер выключен'", "font 116 1",
                   "text 9 '  ---'", "text 27 ' 0.05'"}));
}

TEST(PassOrder, SwitchingThePedalReactionOnShowsTheLevelsInTheSamePass) {
    PanelHarness panel;
    panel.start();
    EXPECT_EQ(between(lastPass(panel, {21}, 20), "text 50 ", "text 46 "),
              (Log{"text 50 '        Педаль задействована'", "font 50 4", "text 15 '   0'", "text 40 '  40'",
                   "text 46 '  30'"}));
}

TEST(PassOrder, SwitchingThePedalReactionOffWritesTheBoxesTwice) {
    PanelHarness panel;
    panel.start();
    EXPECT_EQ(between(lastPass(panel, {}, 21), "text 50 ", "text 46 "),
              (Log{"text 50 ' Реакция на педаль отключена'", "font 50 4", "text 40 '  ---'",
                   "text 46 '  ---'", "text 15 '   0'", "text 40 '  ---'", "text 46 '  ---'"}));
}

// Port-list notifications that pile up before the loop's next wait merge
// when they are equal; different ones each reopen the port.
TEST(PortListEvents, EqualWaitingEventsMergeOthersEachReopen) {
    struct Row {
        std::vector<GadgetSignal> queued;
        int reopenings;
    };
    const Row rows[] = {
        {{GadgetSignal::Change, GadgetSignal::Change, GadgetSignal::Change}, 1},
        {{GadgetSignal::Focus, GadgetSignal::Change}, 2},
        {{GadgetSignal::LostFocus, GadgetSignal::Focus, GadgetSignal::LostFocus}, 3},
    };
    for (const Row& row : rows) {
        PanelHarness panel;
        panel.start();
        const int before = panel.port.openings;
        for (GadgetSignal s : row.queued) panel.events.post(Event::gadgetEvent(gid::PortList, s));
        while (!panel.events.empty()) panel.app.turn();
        EXPECT_EQ(panel.port.openings - before, row.reopenings);
    }
}

// Clicking a command while the port list has the focus: the focus leaves
// the port list first, so the port is reopened before the box is shown.
TEST(PortListEvents, LosingTheFocusToACommandReopensBeforeTheBox) {
    PanelHarness panel;
    panel.start();
    panel.log.clear();
    panel.events.post(Event::gadgetEvent(gid::PortList, GadgetSignal::LostFocus));
    panel.events.post(Event::gadgetEvent(gid::ReadSettings, GadgetSignal::Click));
    panel.app.turn();
    panel.app.turn();
    EXPECT_TRUE(comesBefore(panel.log, "open COM1", "box 'Ошибка данных' 'Нет связи с контроллером!'"));
}

// An event raised while the box is shown waits for the end of the pass: no
// pass ever runs inside another.
TEST(PassOrder, EventsRaisedDuringTheBoxWaitForTheNextTurn) {
    PanelHarness panel;
    panel.start();
    panel.window.onMessageBox = [&] {
        panel.events.post(Event::gadgetEvent(gid::StartPortionUp, GadgetSignal::Click));
        EXPECT_EQ(panel.settings().startPortion, 10);
    };
    panel.press(gid::ReadSettings);
    EXPECT_EQ(panel.settings().startPortion, 10);
    EXPECT_EQ(panel.events.size(), 1u);
    panel.app.turn();
    EXPECT_EQ(panel.settings().startPortion, 20);
}

}  // namespace
}  // namespace kelvor::testing
