// SPDX-License-Identifier: GPL-3.0-or-later
// The gadget table, the fonts and the Tab cycle against the panel as it is
// written out in support/expected.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "app/panel_table.h"
#include "support/expected.h"
#include "support/same_numbers.h"

namespace kelvor::testing {
namespace {

std::size_t leadingSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? text.size() : first;
}

// The numbers in creation order, a row that only one of the two tables has
// named; then each expected row against the table's row of its number: kind,
// rectangle, initial text with its leading spaces, and font.
TEST(GadgetTable, EveryRowInCreationOrder) {
    std::vector<int> numbers;
    for (const Gadget& g : Gadgets) numbers.push_back(g.number);
    std::vector<int> expectedNumbers;
    for (const ExpectedGadget& want : ExpectedGadgets) expectedNumbers.push_back(want.number);
    EXPECT_TRUE(sameNumbers(numbers, expectedNumbers)) << "the gadget table in creation order";
    for (const ExpectedGadget& want : ExpectedGadgets) {
        const auto got = findGadget(want.number);
        if (!got) continue;  // named above
        EXPECT_EQ(got->kind, want.kind) << want.number;
        EXPECT_EQ(got->rect, want.rect) << want.number;
        EXPECT_EQ(got->text, want.text) << want.number;
        EXPECT_EQ(got->font, want.font) << want.number;
        // The expected row's own count of leading spaces, so that a space
        // lost in copying the text out shows here too.
        EXPECT_EQ(leadingSpaces(want.text), want.leadingSpaces) << want.number;
    }
}

// 1, 24 and 39 name no gadget, nor does any other number that the expected
// rows do not name.
TEST(GadgetTable, NumbersThatNameNoGadget) {
    const auto expectedRow = [](int number) {
        return std::find_if(ExpectedGadgets.begin(), ExpectedGadgets.end(),
                            [number](const ExpectedGadget& e) { return e.number == number; });
    };
    for (int absent : {1, 24, 39}) EXPECT_EQ(expectedRow(absent), ExpectedGadgets.end()) << absent;
    for (int number = -1; number <= 1000; ++number) {
        if (expectedRow(number) == ExpectedGadgets.end()) {
            EXPECT_FALSE(findGadget(number)) << number;
        }
    }
    for (const ExpectedGadget& want : ExpectedGadgets) {
        const auto found = findGadget(want.number);
        ASSERT_TRUE(found) << want.number;
        EXPECT_EQ(found->rect, want.rect) << want.number;
    }
}

TEST(GadgetTable, TabCycle) {
    EXPECT_TRUE(sameNumbers(std::vector<int>(TabCycle.begin(), TabCycle.end()),
                            std::vector<int>(ExpectedTabCycle.begin(), ExpectedTabCycle.end())));
}

// "град.C": Cyrillic letters, then the Latin capital C, which looks the same
// as the Cyrillic one in an editor; here byte by byte.
TEST(GadgetTable, TheTemperatureUnitEndsInTheLatinC) {
    EXPECT_EQ(findGadget(18)->text, "\xd0\xb3\xd1\x80\xd0\xb0\xd0\xb4.C");
}

// Each value box is followed by its "+" and "-" buttons, 5 pixels to its
// right, "-" 21 pixels below "+", and the unit text 5 pixels further right.
TEST(GadgetTable, StepperGeometry) {
    struct Row {
        int box, plus, minus, unit;
        int plusAbove;
    };
    const Row rows[] = {{4, 112, 113, 5, 0}, {9, 114, 115, 10, 0}, {27, 28, 29, 31, 0}, {34, 35, 36, 37, 0},
                        {15, 16, 17, 18, 1}, {40, 41, 42, 43, 1},  {46, 47, 48, 49, 1}};
    for (const Row& row : rows) {
        const Rect box = findGadget(row.box)->rect, plus = findGadget(row.plus)->rect,
                   minus = findGadget(row.minus)->rect, unit = findGadget(row.unit)->rect;
        EXPECT_EQ(box.height, 41) << row.box;
        EXPECT_EQ(plus.x, box.x + box.width + 5) << row.box;
        EXPECT_EQ(minus.x, plus.x) << row.box;
        EXPECT_EQ(plus.y, box.y - row.plusAbove) << row.box;
        EXPECT_EQ(minus.y, plus.y + 21) << row.box;
        EXPECT_EQ(plus.width, 20);
        EXPECT_EQ(plus.height, 20);
        EXPECT_EQ(unit.x, plus.x + plus.width + 5) << row.box;
    }
}

TEST(GadgetTable, FontsAndTheGadgetsThatUseThem) {
    ASSERT_EQ(Fonts.size(), ExpectedFonts.size());
    for (std::size_t i = 0; i < ExpectedFonts.size(); ++i) {
        EXPECT_EQ(Fonts[i].number, ExpectedFonts[i].number);
        EXPECT_EQ(Fonts[i].face, ExpectedFonts[i].face) << ExpectedFonts[i].number;
        EXPECT_EQ(Fonts[i].points, ExpectedFonts[i].points) << ExpectedFonts[i].number;
        EXPECT_EQ(fontPixelHeight(Fonts[i].points, LayoutDotsPerInch), ExpectedFonts[i].pixelHeight)
            << ExpectedFonts[i].number;
    }
    // The rounding of the height is MulDiv's, to the nearest pixel: 10 points
    // at 120 dpi are 16.7 pixels, 17 points 28.3.
    const int at120[] = {30, 38, 17, 28};
    for (std::size_t i = 0; i < Fonts.size(); ++i)
        EXPECT_EQ(fontPixelHeight(ExpectedFonts[i].points, 120), at120[i]) << ExpectedFonts[i].number;

    // The gadgets of each font, in creation order, as the expected rows have them.
    std::map<int, std::vector<int>> byFont, expectedByFont;
    for (const Gadget& g : Gadgets) byFont[g.font].push_back(g.number);
    for (const ExpectedGadget& g : ExpectedGadgets) expectedByFont[g.font].push_back(g.number);
    for (const int font : {1, 2, 3, 4, DefaultFont}) {
        EXPECT_FALSE(expectedByFont[font].empty()) << "font " << font;
        EXPECT_EQ(byFont[font], expectedByFont[font]) << "font " << font;
    }
}

// Only the first line of each two-line label waits for its second line,
// which follows it in creation order, before it gets its font.
TEST(GadgetTable, TwoLineLabelsDeferTheirFirstLinesFont) {
    std::vector<int> firstLines;
    for (const Gadget& g : Gadgets)
        if (g.fontAfterNextGadget) firstLines.push_back(g.number);
    EXPECT_TRUE(sameNumbers(firstLines, std::vector<int>(ExpectedTwoLineLabelFirstLines.begin(),
                                                         ExpectedTwoLineLabelFirstLines.end())));
}

// The bottom block hangs from the client area's bottom edge: in a window 50
// pixels taller, the line above the command buttons, the buttons, the line
// below them and the port row are 50 pixels lower, and every other gadget
// stays where it was.
TEST(GadgetTable, ATallerWindowTakesTheBottomBlockDownWithIt) {
    const std::vector<int> bottomBlock{110, 111, 51, 38, 90, 91, 92, 93};  // in creation order
    const auto taller = otherGadgetsFor(ExpectedClientHeight + 50);
    std::vector<int> moved;
    for (const Gadget& g : taller) {
        const auto want = std::find_if(ExpectedGadgets.begin(), ExpectedGadgets.end(),
                                       [&g](const ExpectedGadget& e) { return e.number == g.number; });
        ASSERT_NE(want, ExpectedGadgets.end()) << g.number;
        if (g.rect.y != want->rect.y) moved.push_back(g.number);
        EXPECT_EQ(g.rect.y - want->rect.y, std::count(bottomBlock.begin(), bottomBlock.end(), g.number) * 50)
            << g.number;
        EXPECT_EQ((Rect{g.rect.x, want->rect.y, g.rect.width, g.rect.height}), want->rect) << g.number;
    }
    EXPECT_TRUE(sameNumbers(moved, bottomBlock));
}

// The build stops when a gadget above the bottom block reaches down into the
// command buttons (a row added without making the window taller); a gadget
// that ends where the buttons begin is not one.
TEST(GadgetTable, TheBuildCatchesARowReachingIntoTheCommandButtons) {
    EXPECT_TRUE(everyRowAboveTheCommands(Gadgets));
    const int commandsTop =
        std::find_if(ExpectedGadgets.begin(), ExpectedGadgets.end(), [](const ExpectedGadget& e) {
            return e.number == gid::ReadSettings;
        })->rect.y;
    const auto withBoxAt = [](int y) {
        std::array<Gadget, Gadgets.size() + 1> table{};
        std::copy(Gadgets.begin(), Gadgets.end(), table.begin());
        table.back() = {1, GadgetKind::BorderedText, {125, y, 70, 41}, " 0.1", 2};
        return table;
    };
    EXPECT_TRUE(everyRowAboveTheCommands(withBoxAt(commandsTop - 41)));
    EXPECT_FALSE(everyRowAboveTheCommands(withBoxAt(commandsTop - 40)));
    EXPECT_FALSE(everyRowAboveTheCommands(withBoxAt(commandsTop - 15)));
}

TEST(GadgetTable, MainWindowAndColours) {
    EXPECT_EQ(MainWindow.caption, ExpectedCaption);
    EXPECT_EQ(MainWindow.outerX, ExpectedWindowX);
    EXPECT_EQ(MainWindow.outerY, ExpectedWindowY);
    EXPECT_EQ(MainWindow.clientWidth, ExpectedClientWidth);
    EXPECT_EQ(MainWindow.clientHeight, ExpectedClientHeight);
    EXPECT_EQ(LinkRed, ExpectedLinkRed);
    EXPECT_EQ(PortOpenGreen, ExpectedPortOpenGreen);
}

}  // namespace
}  // namespace kelvor::testing
