// BXX: framed boxes, their write order, and their shadows.
#include <gtest/gtest.h>

#include "support/calls.hpp"
#include "support/names.hpp"

namespace boxkit {
namespace {

using namespace test;

// With this frame string every cell shows the position of the frame it was drawn from.
const Value digits = str("012345678");

// The corners are inclusive, so rows must hold b - t + 1 strings of r - l + 1 characters.
struct Geometry {
    int t, l, b, r;
    std::vector<std::string> rows;  // columns l to r of rows t to b
};

class BxxGeometry : public ::testing::TestWithParam<Geometry> {};

// The digits show which frame positions BXX uses: 0, 2, 4 and 6 for the corners clockwise from the
// top left, 5 for the top edge as well as the bottom, 3 for the left edge as well as the right,
// and 8 inside. Positions 1 and 7 do not appear in the expected rows.
TEST_P(BxxGeometry, ShowsTheCellsOfTheWorkedTable) {
    const Geometry& g = GetParam();
    Machine m;
    EXPECT_EQ(m.call("BXX", {num(g.t), num(g.l), num(g.b), num(g.r), num(0x1F), num(0), num(0), digits}), num(3));
    for (int row = g.t; row <= g.b; ++row) {
        EXPECT_EQ(m.row(row, g.l, g.r), g.rows[static_cast<size_t>(row - g.t)]) << "row " << row;
        for (int col = g.l; col <= g.r; ++col) EXPECT_EQ(m.attr(row, col), 0x1F);
    }
    // Nothing around the box changed.
    EXPECT_EQ(m.row(g.t - 1, g.l - 1, g.r + 1), std::string(static_cast<size_t>(g.r - g.l + 3), ' '));
    // The checked strip is two columns wider than the box and so takes in the diagonal neighbours.
    // A new geometry needs at least one free cell on every side, since these coordinates go one
    // beyond the box.
    EXPECT_EQ(m.row(g.b + 1, g.l - 1, g.r + 1), std::string(static_cast<size_t>(g.r - g.l + 3), ' '));
}

// In flat boxes the later write wins. With one row the bottom covers the top and leaves 65554;
// with one column the right side covers the left and leaves 2, 3, 3, 4; a single cell ends as 4,
// the bottom right corner.
INSTANTIATE_TEST_SUITE_P(Boxes, BxxGeometry,
                         ::testing::Values(Geometry{5, 10, 7, 12, {"052", "383", "654"}},
                                           Geometry{5, 10, 8, 14, {"05552", "38883", "38883", "65554"}},
                                           Geometry{5, 10, 6, 14, {"05552", "65554"}},
                                           Geometry{5, 10, 5, 14, {"65554"}},
                                           Geometry{5, 10, 8, 11, {"02", "33", "33", "64"}},
                                           Geometry{5, 10, 8, 10, {"2", "3", "3", "4"}},
                                           Geometry{5, 10, 5, 10, {"4"}}),
                         [](const auto& info) {
                             const Geometry& g = info.param;
                             // GoogleTest wants parameter names that are unique and free of
                             // spaces, so the joined corners go through testName first.
                             return testName(std::to_string(g.t) + " " + std::to_string(g.l) + " " +
                                             std::to_string(g.b) + " " + std::to_string(g.r));
                         });

// The top row is written as 0552 and then the bottom row as 6554 over the same four cells. The
// screen alone would not reveal the first pass; the trace does.
TEST(Bxx, WriteOrderOfAOneRowBox) {
    Machine m;
    m.call("BXX", {num(1), num(2), num(1), num(5), num(0x30), num(0), num(0), digits});
    const int i = 80 + 2;
    const std::vector<Event> expected{vidmode(),          cell(i, '0', 0x30),     cell(i + 1, '5', 0x30),
                                      cell(i + 2, '5', 0x30), cell(i + 3, '2', 0x30), cell(i, '6', 0x30),
                                      cell(i + 1, '5', 0x30), cell(i + 2, '5', 0x30), cell(i + 3, '4', 0x30)};
    EXPECT_EQ(m.trace.events(), expected);
}

TEST(Bxx, WriteOrderOfAOneColumnBoxAndOfOneCell) {
    Machine m;
    m.call("BXX", {num(1), num(2), num(4), num(2), num(0x30), num(0), num(0), digits});
    // Both ends come before the sides: row 1 is cell 82 and row 4 is cell 322, then rows 2 and 3
    // follow as cells 162 and 242. Left and right fall on the same cell, so each cell is written
    // twice, the right one last.
    const std::vector<Event> column{vidmode(),           cell(82, '0', 0x30),  cell(82, '2', 0x30),
                                    cell(322, '6', 0x30), cell(322, '4', 0x30), cell(162, '3', 0x30),
                                    cell(162, '3', 0x30), cell(242, '3', 0x30), cell(242, '3', 0x30)};
    EXPECT_EQ(m.trace.events(), column);

    // The machine is used again, so the events of the first box have to go before the next
    // comparison.
    m.trace.clear();
    m.call("BXX", {num(0), num(0), num(0), num(0), num(0x30), num(0), num(0), digits});
    // All four corners land on cell 0 in the order top left, top right, bottom left, bottom right.
    const std::vector<Event> one{vidmode(), cell(0, '0', 0x30), cell(0, '2', 0x30), cell(0, '6', 0x30),
                                 cell(0, '4', 0x30)};
    EXPECT_EQ(m.trace.events(), one);
}

struct ShadowCase {
    int s;
    std::vector<int> first, second;  // rectangles (t, l, b, r) painted in this order
};

class BxxShadow : public ::testing::TestWithParam<ShadowCase> {};

// The box part of the expectation is copied from the trace itself, so this test judges the shadow
// and its place after the box, not how the box is drawn. The box has 4 * 5 = 20 cells, each
// written once.
TEST_P(BxxShadow, PaintsTwoRectanglesOfAttributesAfterTheBox) {
    const ShadowCase& c = GetParam();
    Machine m;
    m.call("BXX", {num(5), num(10), num(8), num(14), num(0x1F), num(c.s), num(0x08), digits});
    const auto& ev = m.trace.events();
    // The box is the vidmode query and 20 cells; then each rectangle with its own query.
    std::vector<Event> expected(ev.begin(), ev.begin() + 21);
    expected.push_back(vidmode());
    append(expected, attrRect(c.first[0], c.first[1], c.first[2], c.first[3], 0x08));
    expected.push_back(vidmode());
    append(expected, attrRect(c.second[0], c.second[1], c.second[2], c.second[3], 0x08));
    EXPECT_EQ(ev, expected);
}

// The painting order depends on the side: toward 1 and 3 the column comes before the row, toward 7
// and 9 the row before the column. For 1, the box (5, 10, 8, 14) moves to (6, 9, 9, 13), which
// leaves column 9 in rows 6 to 9 and row 9 in columns 10 to 13. For 3, the two pieces share cell
// (9, 15), which is painted twice.
INSTANTIATE_TEST_SUITE_P(Corners, BxxShadow,
                         ::testing::Values(ShadowCase{1, {6, 9, 9, 9}, {9, 10, 9, 13}},
                                           ShadowCase{3, {6, 15, 9, 15}, {9, 11, 9, 15}},
                                           ShadowCase{7, {4, 9, 4, 13}, {5, 9, 7, 9}},
                                           ShadowCase{9, {4, 11, 4, 15}, {5, 15, 7, 15}}),
                         [](const auto& info) { return "Shadow" + std::to_string(info.param.s); });

TEST(Bxx, CompleteCallWithTheDefaultFrame) {
    Machine m;
    // The dots lie in the row where the shadow falls, below the box. They must survive, because a
    // shadow changes attributes and leaves characters alone.
    m.call("PRNT", {num(7), num(0), str(std::string(80, '.')), num(0x07)});
    EXPECT_EQ(m.call("BXX", {num(2), num(10), num(6), num(30), num(0x1F), num(3), num(0x08), str("")}), num(3));
    const std::vector<std::string> golden{
        "          ┌───────────────────┐         ",
        "          │                   │         ",
        "          │                   │         ",
        "          │                   │         ",
        "          └───────────────────┘         ",
        "........................................",
    };
    for (int row = 2; row <= 7; ++row) EXPECT_EQ(m.row(row, 0, 39), golden[static_cast<size_t>(row - 2)]);
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            const bool box = row >= 2 && row <= 6 && col >= 10 && col <= 30;
            // This is the box moved one row down and one column right, less the box itself: column
            // 31 beside it and row 7 below it, meeting at (7, 31).
            const bool shadow = (col == 31 && row >= 3 && row <= 7) || (row == 7 && col >= 11 && col <= 31);
            ASSERT_EQ(m.attr(row, col), box ? 0x1F : shadow ? 0x08 : 0x07) << row << "," << col;
        }
}

TEST(Bxx, FrameStringArguments) {
    struct Case {
        const char* what;
        Value frame;
        std::vector<std::string> rows;  // the box (1, 1, 3, 3)
    };
    // A value that is not a string gives the default frame. A short string replaces just the
    // positions it reaches: "AB" sets 0 and 1, and B stays unseen because the top edge is drawn
    // from position 5. Bytes after the ninth are ignored.
    const Case cases[] = {
        {"empty", str(""), {"┌─┐", "│ │", "└─┘"}},
        {"missing", Value(), {"┌─┐", "│ │", "└─┘"}},
        {"numeric", num(5), {"┌─┐", "│ │", "└─┘"}},
        {"top and left edges differ", str("AtCrEbGlI"), {"AbC", "rIr", "GbE"}},
        {"twelve bytes", str("012345678xyz"), {"052", "383", "654"}},
        {"two bytes", str("AB"), {"A─┐", "│ │", "└─┘"}},
    };
    for (const Case& c : cases) {
        Machine m;
        m.call("BXX", {num(1), num(1), num(3), num(3), num(0x1F), num(0), num(0), c.frame});
        for (int row = 1; row <= 3; ++row) EXPECT_EQ(m.row(row, 1, 3), c.rows[static_cast<size_t>(row - 1)]) << c.what;
    }
}

TEST(Bxx, ShadowPositionAndAttributeCases) {
    struct Case {
        Value position, attr;
        int painted;  // attribute of (4, 4), below the right of box (1, 1, 3, 3), or -1 for none
    };
    // A shadow attribute of -1 becomes 0x07, whereas a missing one counts as 0, and 0x14E is cut
    // to 0x4E. The positions 0, 2, 5 and 8 and a missing position draw no shadow, whatever the
    // attribute.
    const Case cases[] = {
        {num(3), num(-1), 0x07}, {num(3), num(0), 0x00},  {num(3), num(0x14E), 0x4E}, {num(3), Value(), 0x00},
        {num(0), num(0x4E), -1}, {num(2), num(0x4E), -1}, {num(5), num(0x4E), -1},    {num(8), num(0x4E), -1},
        {Value(), num(0x4E), -1},
    };
    for (const Case& c : cases) {
        Machine m;
        // No case paints 0x5A, so a cell that still has it was not touched.
        m.call("ATT", {num(0), num(0), num(24), num(79), num(0x5A)});
        m.call("BXX", {num(1), num(1), num(3), num(3), num(0x1F), c.position, c.attr});
        EXPECT_EQ(m.attr(4, 4), c.painted < 0 ? 0x5A : c.painted);
        // A shadow toward 1 would reach this cell, below the left of the box, so it must stay
        // unchanged in these cases.
        EXPECT_EQ(m.attr(4, 0), 0x5A);
    }
}

// The column piece would run from row 5 to row 4 and is therefore empty, but it still makes its
// own mode query, which ends the trace.
TEST(Bxx, OneRowBoxWithShadow9PaintsOnlyTheRowAbove) {
    Machine m;
    m.call("BXX", {num(5), num(10), num(5), num(14), num(0x1F), num(9), num(0x08)});
    const auto& ev = m.trace.events();
    // One query and ten writes: the five cells of a one-row box are written once as the top and
    // once as the bottom.
    std::vector<Event> expected(ev.begin(), ev.begin() + 11);
    expected.push_back(vidmode());
    append(expected, attrRect(4, 11, 4, 15, 0x08));
    expected.push_back(vidmode());
    EXPECT_EQ(ev, expected);
}

TEST(Bxx, BoxAttributeKeepsItsLowByte) {
    Machine m;
    m.call("BXX", {num(1), num(1), num(2), num(2), num(0x11F)});
    EXPECT_EQ(m.attr(1, 1), 0x1F);
}

// A shadow is asked for as well, so the single query shows that the routine stops before the
// shadow, whose two pieces would add queries of their own.
TEST(Bxx, InvertedBoxDrawsNothing) {
    for (const auto& [t, l, b, r] : {std::array{5, 10, 4, 12}, std::array{5, 10, 6, 9}}) {
        Machine m;
        EXPECT_EQ(m.call("BXX", {num(t), num(l), num(b), num(r), num(0x1F), num(3), num(8)}), num(3));
        EXPECT_EQ(m.trace.events(), std::vector<Event>{vidmode()});
    }
}

TEST(Bxx, Mode7DrawsInTheMonochromeSegment) {
    Machine m;
    m.pc.setMode(7);
    EXPECT_EQ(m.call("BXX", {num(0), num(0), num(2), num(2), num(0x70), num(3), num(0x01)}), num(7));
    EXPECT_EQ(m.row(0, 0, 2, Segment::B000), "┌─┐");
    // Cell (3, 3) is the outer corner of the shadow of box (0, 0, 2, 2), so the shadow has to
    // follow the box into the monochrome segment.
    EXPECT_EQ(m.attr(3, 3, Segment::B000), 0x01);
    EXPECT_EQ(m.row(0, 0, 2, Segment::B800), "   ");
}

}  // namespace
}  // namespace boxkit
