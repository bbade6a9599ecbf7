// Scenarios through the real loop and handler chain: sequences of events and
// the texts, and where it matters the order of writes, that they leave.
#include <gtest/gtest.h>

#include "support/panel_harness.h"

namespace kelvor::testing {
namespace {

struct Press {
    int gadget;
    int times = 1;
};

struct TextsRow {
    const char* name;
    std::vector<Press> presses;
    std::vector<std::pair<int, std::string>> expected;
};

const std::string Nine = "         Педаль задействована";
const std::string Eight = "        Педаль задействована";

const TextsRow TextsRows[] = {
    {"initial texts", {},
     {{4, " 0.1"}, {9, " 0.35"}, {27, " 0.05"}, {34, " 0.05"}, {15, "   0"}, {40, "  40"}, {46, "  30"},
      {116, " Экономайзер включен"}, {50, Nine}, {92, "Порт COM1 открыт"}}},
    {"a command rewrites every box with its unchanged text", {{110}, {111}},
     {{4, " 0.1"}, {9, " 0.35"}, {27, " 0.05"}, {34, " 0.05"}, {15, "   0"}, {40, "  40"}, {46, "  30"}}},
    {"start portion drops to off and comes back", {{113}}, {{4, "  ---"}}},
    {"start portion stays off below zero", {{113, 2}}, {{4, "  ---"}}},
    {"start portion back from off", {{113, 2}, {112}}, {{4, " 0.1"}}},
    {"start portion top", {{112, 24}}, {{4, " 2.5"}}},
    {"start portion clamped at the top", {{112, 30}}, {{4, " 2.5"}}},
    {"start portion from 20 down stays at 10", {{112}, {113}}, {{4, " 0.1"}}},
    {"economizer delay floor", {{115, 3}}, {{9, " 0.35"}}},
    {"economizer delay one step", {{114}}, {{9, " 0.40"}}},
    {"economizer delay top", {{114, 43}}, {{9, " 2.50"}}},
    {"economizer delay clamped", {{114, 60}}, {{9, " 2.50"}}},
    {"economizer off", {{30}}, {{9, "  ---"}, {116, "Экономайзер выключен"}}},
    {"economizer delay buttons idle while off", {{30}, {114, 3}, {115}, {30}}, {{9, "  ---"}, {116, "Экономайзер выключен"}}},
    {"economizer back on at 0.35", {{114, 13}, {30}, {6}}, {{9, " 0.35"}, {116, " Экономайзер включен"}}},
    {"economizer on while on keeps the delay", {{114, 13}, {6}}, {{9, " 1.00"}}},
    {"injector delay off and back", {{29}}, {{27, "  ---"}}},
    {"injector delay back from off", {{29, 3}, {28}}, {{27, " 0.05"}}},
    {"injector delay top", {{28, 40}}, {{27, " 1.00"}}},
    {"reducer delay off", {{36}}, {{34, "  ---"}}},
    {"reducer delay top", {{35, 19}}, {{34, " 1.00"}}},
    {"temperature stays at zero, shown as a number", {{17, 2}}, {{15, "   0"}}},
    {"temperature two digits", {{16, 10}}, {{15, "  10"}}},
    {"temperature top", {{16, 50}}, {{15, "  40"}}},
    {"petrol level floor", {{42}}, {{40, "  40"}}},
    {"petrol level top", {{41, 20}}, {{40, "  90"}}},
    {"gas level floor", {{48, 10}}, {{46, "   5"}}},
    {"gas level top", {{47, 2}}, {{46, "  35"}}},
    {"pedal reaction off", {{21}}, {{50, " Реакция на педаль отключена"}, {40, "  ---"}, {46, "  ---"}}},
    {"level buttons idle while off", {{21}, {41}, {42}, {47}, {48}, {21}}, {{40, "  ---"}, {46, "  ---"}}},
    {"pedal reaction back on at 40 and 30", {{41, 5}, {48, 3}, {21}, {20}}, {{50, Eight}, {40, "  40"}, {46, "  30"}}},
    {"switch-on buttons do nothing while on", {{6}, {20}}, {{116, " Экономайзер включен"}, {50, Nine}}},
    {"numbers that name no gadget only rewrite the boxes", {{0}, {1}, {24}, {39}, {-5}, {4}, {93}, {100000}},
     {{4, " 0.1"}, {9, " 0.35"}, {46, "  30"}}},
};

void PrintTo(const TextsRow& row, std::ostream* out) { *out << row.name; }

class TextsScenario : public ::testing::TestWithParam<TextsRow> {};

TEST_P(TextsScenario, LeavesTheExpectedTexts) {
    const TextsRow& row = GetParam();
    PanelHarness panel;
    panel.start();
    for (const Press& press : row.presses)
        for (int i = 0; i < press.times; ++i) ASSERT_TRUE(panel.press(press.gadget));
    for (const auto& [gadget, text] : row.expected) EXPECT_EQ(panel.text(gadget), text) << "gadget " << gadget;
}

INSTANTIATE_TEST_SUITE_P(Panel, TextsScenario, ::testing::ValuesIn(TextsRows),
                         [](const ::testing::TestParamInfo<TextsRow>& row) {
                             std::string name = row.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The gadget writes and the message box of one pass, in order.
Log lastPass(PanelHarness& panel, const std::vector<int>& before, int gadget) {
    for (int g : before) panel.press(g);
    panel.log.clear();
    panel.press(gadget);
    Log writes;
    for (const auto& line : panel.log)
        if (line.rfind("text", 0) == 0 || line.rfind("font", 0) == 0 || line.rfind("box", 0) == 0) writes.push_back(line);
    return writes;
}

TEST(PassOrder, TheMessageBoxStandsBetweenTheFourthAndTheFifthValueBox) {
    PanelHarness panel;
    panel.start();
    EXPECT_EQ(lastPass(panel, {}, 111),
              (Log{"text 4 ' 0.1'", "text 9 ' 0.35'", "text 27 ' 0.05'", "text 34 ' 0.05'",
                   "box 'Ошибка данных' 'Нет связи с контроллером!'", "box dismissed", "text 15 '   0'",
                   "text 40 '  40'", "text 46 '  30'"}));
}

TEST(PassOrder, SwitchingTheEconomizerOffWritesBoxNineAfterItsStepper) {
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
    const Log pass = lastPass(panel, {21}, 20);
    EXPECT_EQ((Log{pass.end() - 5, pass.end()}),
              (Log{"text 50 '        Педаль задействована'", "font 50 4", "text 15 '   0'", "text 40 '  40'",
                   "text 46 '  30'"}));
}

TEST(PassOrder, SwitchingThePedalReactionOffWritesTheBoxesTwice) {
    PanelHarness panel;
    panel.start();
    const Log pass = lastPass(panel, {}, 21);
    EXPECT_EQ((Log{pass.end() - 7, pass.end()}),
              (Log{"text 50 ' Реакция на педаль отключена'", "font 50 4", "text 40 '  ---'", "text 46 '  ---'",
                   "text 15 '   0'", "text 40 '  ---'", "text 46 '  ---'"}));
}

// Port-list notifications that pile up before the loop's next wait merge
// when they are equal; different ones each reopen the port.
TEST(PortListEvents, EqualWaitingEventsMergeOthersEachReopen) {
    struct Row { std::vector<GadgetSignal> queued; int reopenings; };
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
    const auto open = std::find(panel.log.begin(), panel.log.end(), "open COM1");
    const auto box = std::find(panel.log.begin(), panel.log.end(), "box 'Ошибка данных' 'Нет связи с контроллером!'");
    ASSERT_NE(open, panel.log.end());
    ASSERT_NE(box, panel.log.end());
    EXPECT_LT(open, box);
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
