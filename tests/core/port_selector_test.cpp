// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the port named in the port list, and the port status line.
#include <gtest/gtest.h>

#include "support/expected.h"
#include "support/log_order.h"
#include "support/panel_harness.h"

namespace kelvor::testing {
namespace {

class PortSelectorTest : public ::testing::Test {
protected:
    void SetUp() override { panel.start(); }
    void type(const std::string& text) {
        panel.window.typeIntoPortList(text);
        panel.press(gid::PortList, GadgetSignal::Change);
    }
    std::string status() { return panel.text(gid::PortStatus); }
    Rgb statusColour() { return panel.window.at(gid::PortStatus).colour; }
    PanelHarness panel;
};

TEST(PortListStartUp, FillsTwentyItemsSelectsCom1AndOpensIt) {
    PanelHarness panel;
    panel.app.startUp();
    EXPECT_EQ(panel.window.at(gid::PortList).items,
              std::vector<std::string>(ExpectedPortItems.begin(), ExpectedPortItems.end()));
    EXPECT_EQ(panel.window.selection, 0);
    EXPECT_EQ(panel.port.lastName, "COM1");
    EXPECT_EQ(panel.text(gid::PortStatus), "Порт COM1 открыт");
    EXPECT_EQ(panel.window.at(gid::PortStatus).colour, ExpectedPortOpenGreen);
    EXPECT_TRUE(panel.port.isOpen());

    const PortParameters& p = panel.port.lastParameters;
    const PortParameters& want = ExpectedPortParameters;
    EXPECT_EQ(p.baudRate, want.baudRate);
    EXPECT_EQ(p.parity, want.parity);
    EXPECT_EQ(p.dataBits, want.dataBits);
    EXPECT_EQ(p.stopBits, want.stopBits);
    EXPECT_EQ(p.handshake, want.handshake);
    EXPECT_EQ(p.inputBufferSize, want.inputBufferSize);
    EXPECT_EQ(p.outputBufferSize, want.outputBufferSize);
}

TEST(PortListStartUp, AFailedFirstOpeningIsShownInRedAndStartUpGoesOn) {
    PanelHarness panel;
    panel.port.openable.clear();
    ASSERT_TRUE(panel.app.startUp());
    EXPECT_EQ(panel.text(gid::PortStatus), "Не удалось открыть порт COM1");
    EXPECT_EQ(panel.window.at(gid::PortStatus).colour, ExpectedLinkRed);
    EXPECT_FALSE(panel.port.isOpen());
}

// Closing comes first, also for the same name; the text is written before
// the colour.
TEST_F(PortSelectorTest, ReopeningClosesFirstThenWritesTextThenColour) {
    panel.press(gid::PortList, GadgetSignal::LostFocus);
    const std::vector<std::string> expected{"close", "open COM1", "text 92 'Порт COM1 открыт'",
                                            "colour 92 46,137,36"};
    std::vector<std::string> portLines;
    for (const auto& line : panel.log)
        if (line == "close" || line.rfind("open", 0) == 0 || line.rfind("text 92", 0) == 0 ||
            line.rfind("colour 92", 0) == 0)
            portLines.push_back(line);
    EXPECT_EQ(portLines, expected);
    EXPECT_TRUE(panel.port.isOpen());
}

TEST_F(PortSelectorTest, TypedNamesAreUsedExactlyAsTheyStand) {
    panel.port.openable.insert("COM12");
    const std::string long60(60, 'x'), long300 = "/dev/" + std::string(295, 'y');
    panel.port.openable.insert(long300);
    struct Case {
        std::string typed;
        bool opens;
    };
    const Case cases[] = {
        {"COM12", true},  {"COM1", true},  {"COM", false},  {"", false},
        {" com1", false}, {long60, false}, {long300, true}, {"Порт№1", false},
    };
    for (const Case& c : cases) {
        type(c.typed);
        EXPECT_EQ(panel.port.lastName, c.typed) << "the whole name reaches the device";
        EXPECT_EQ(panel.port.isOpen(), c.opens) << c.typed;
        EXPECT_EQ(status(), c.opens ? expectedPortOpenedText(c.typed) : expectedPortFailedText(c.typed));
        EXPECT_EQ(statusColour(), c.opens ? ExpectedPortOpenGreen : ExpectedLinkRed) << c.typed;
    }
    // The empty name leaves the failure text ending in its space.
    type("");
    EXPECT_EQ(status(), "Не удалось открыть порт ");
}

TEST_F(PortSelectorTest, AFailureAfterASuccessLeavesNoPortOpen) {
    ASSERT_TRUE(panel.port.isOpen());
    type("COM7");
    EXPECT_FALSE(panel.port.isOpen());
    panel.press(gid::ReadSettings);
    EXPECT_FALSE(panel.port.isOpen()) << "the commands never reopen a port";
}

// Only the port list's events touch the port.
TEST_F(PortSelectorTest, OtherGadgetsNeverTouchThePort) {
    const int openings = panel.port.openings;
    for (int g : {110, 111, 112, 6, 30, 20, 21, 90, 92, 93, 0, -1, 1000}) panel.press(g);
    EXPECT_EQ(panel.port.openings, openings);
    for (const auto& line : panel.log) EXPECT_NE(line, "close");
}

TEST_F(PortSelectorTest, ShutdownClosesThePortBeforeTheWindowIsDestroyed) {
    panel.app.shutDown();
    EXPECT_TRUE(comesBefore(panel.log, "close", "destroy window"));
    EXPECT_FALSE(panel.port.isOpen());
}

}  // namespace
}  // namespace kelvor::testing
