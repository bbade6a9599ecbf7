// The gadget table against the panel's layout rules.
#include "ui/gadget_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kelvor {
namespace {

std::size_t leadingSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? text.size() : first;
}

TEST(GadgetTable, NumbersAreUniqueAndExactlyTheSixtyOne) {
    std::set<int> numbers;
    for (const Gadget& g : Gadgets) EXPECT_TRUE(numbers.insert(g.number).second) << g.number;
    EXPECT_EQ(numbers.size(), 61u);
    for (int absent : {0, 1, 24, 39, 52, 89, 94, 109, 117}) EXPECT_FALSE(findGadget(absent)) << absent;
    EXPECT_EQ(findGadget(93)->rect, (Rect{360, 370, 250, 20}));
}

TEST(GadgetTable, TabCycleIsTheButtonsInCreationOrderThenThePortList) {
    std::vector<int> expected;
    for (const Gadget& g : Gadgets)
        if (g.kind == GadgetKind::Button) expected.push_back(g.number);
    expected.push_back(gid::PortList);
    EXPECT_EQ(std::vector<int>(TabCycle.begin(), TabCycle.end()), expected);
    EXPECT_EQ(expected.size(), 21u);
}

TEST(GadgetTable, LeadingSpacesAndSpecialTexts) {
    const std::vector<std::pair<int, std::size_t>> spaces{
        {2, 3},  {3, 0},  {7, 5},  {8, 2},  {25, 3}, {26, 7},  {32, 3}, {33, 6},
        {13, 2}, {14, 0}, {22, 3}, {23, 7}, {44, 3}, {45, 6},  {4, 1},  {9, 1},
        {27, 1}, {34, 1}, {15, 3}, {40, 2}, {46, 2}, {116, 1}, {50, 9}, {93, 2}};
    for (const auto& [number, count] : spaces)
        EXPECT_EQ(leadingSpaces(findGadget(number)->text), count) << number;

    const std::vector<std::pair<int, std::size_t>> rules{{51, 107}, {38, 107}, {76, 44},
                                                         {77, 44},  {12, 51},  {19, 51}};
    for (const auto& [number, length] : rules)
        EXPECT_EQ(findGadget(number)->text, std::string(length, '_')) << number;

    // "град.C": Cyrillic letters, then the Latin capital C.
    EXPECT_EQ(findGadget(18)->text, "\xd0\xb3\xd1\x80\xd0\xb0\xd0\xb4.C");
    for (const Gadget& g : Gadgets) {
        if (g.kind == GadgetKind::Button && g.rect.width == 20) {
            EXPECT_TRUE(g.text == "+" || g.text == "-");
        }
    }
    EXPECT_EQ(findGadget(92)->text, "");
    EXPECT_EQ(findGadget(91)->text, "");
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

TEST(GadgetTable, FontsAndTheirPixelHeights) {
    std::map<int, std::vector<int>> byFont;
    for (const Gadget& g : Gadgets) byFont[g.font].push_back(g.number);
    EXPECT_EQ(byFont[1], (std::vector<int>{5, 10, 116, 31, 37, 11, 18}));
    EXPECT_EQ(byFont[2], (std::vector<int>{4, 9, 27, 34, 15, 40, 43, 46, 49}));
    EXPECT_EQ(byFont[3].size(), 15u);
    EXPECT_EQ(byFont[4], (std::vector<int>{50}));
    EXPECT_EQ(byFont[DefaultFont].size(), 61u - 7 - 9 - 15 - 1);

    // At 96 and at 120 dots per inch.
    const int at96[] = {24, 31, 13, 23};
    const int at120[] = {30, 38, 17, 28};
    for (std::size_t i = 0; i < Fonts.size(); ++i) {
        EXPECT_EQ(fontPixelHeight(Fonts[i].points, 96), at96[i]) << Fonts[i].number;
        EXPECT_EQ(fontPixelHeight(Fonts[i].points, 120), at120[i]) << Fonts[i].number;
    }
}

// Only the first line of each two-line label waits for its second line
// before it gets its font.
TEST(GadgetTable, TwoLineLabelsDeferTheirFirstLinesFont) {
    std::vector<std::pair<int, int>> pairs;
    for (std::size_t i = 0; i < Gadgets.size(); ++i)
        if (Gadgets[i].fontAfterNextGadget) pairs.emplace_back(Gadgets[i].number, Gadgets[i + 1].number);
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{
                         {2, 3}, {7, 8}, {25, 26}, {32, 33}, {13, 14}, {22, 23}, {44, 45}}));
}

}  // namespace
}  // namespace kelvor
