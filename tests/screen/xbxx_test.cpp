// XBXX and GROWBOX: the opening animation, its pauses, the frame and the shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include <boxkit/screen/textscreen.hpp>
#include "support/calls.hpp"

namespace boxkit {
namespace {

using namespace test;

// Edges are inclusive and stand in the order of the XBXX arguments. A single cell has t == b and l
// == r.
struct Rect {
    int t, l, b, r;
};

// One FILLATTR call that paints characters: its mode query, then its cells row by row.
void fillCall(std::vector<Event>& out, Rect x, int ch, int attr) {
    // Even a call for one cell queries the mode, so the queries in a trace mark where one FILLATTR
    // call ends and the next begins.
    out.push_back(vidmode());
    for (int row = x.t; row <= x.b; ++row)
        for (int col = x.l; col <= x.r; ++col) out.push_back(cell(80 * row + col, ch, attr));
}

// One FILLATTR call that paints attributes only.
void attrCall(std::vector<Event>& out, Rect x, int attr) {
    out.push_back(vidmode());
    append(out, attrRect(x.t, x.l, x.b, x.r, attr));
}

// What GROWBOX records for a line of one-cell rectangles and a list of rings: each ring as
// its top row, left column, bottom row and right column, with a ring pause between rings.
std::vector<Event> growEvents(const std::vector<std::pair<int, int>>& line, const std::vector<Rect>& rings,
                              uint32_t turns, int fill, int attr) {
    std::vector<Event> out;
    for (const auto& [row, col] : line) fillCall(out, {row, col, row, col}, fill, attr);
    for (size_t k = 0; k < rings.size(); ++k) {
        // The pause stands before each ring but the first, so n rings have n - 1 pauses and none
        // follows the last one.
        if (k > 0) out.push_back(wait(WaitKind::Ring, turns));
        const Rect& x = rings[k];
        // The sides are full length, so corners are painted twice. When a ring is one row high its
        // top and bottom are the same row, and both calls are still made.
        fillCall(out, {x.t, x.l, x.t, x.r}, fill, attr);
        fillCall(out, {x.t, x.l, x.b, x.l}, fill, attr);
        fillCall(out, {x.b, x.l, x.b, x.r}, fill, attr);
        fillCall(out, {x.t, x.r, x.b, x.r}, fill, attr);
    }
    return out;
}

// A line growing from (row, col) by (dr, dc) on each side per step, in the order painted.
std::vector<std::pair<int, int>> lineFrom(int row, int col, int dr, int dc, int steps) {
    // The starting cell itself is not in the list; the first ring covers it. From (10, 30) with dc
    // = 1 the order is (10, 29), (10, 31), (10, 28), (10, 32) and so on, the lower coordinate
    // first.
    std::vector<std::pair<int, int>> out;
    for (int k = 1; k <= steps; ++k) {
        out.emplace_back(row - k * dr, col - k * dc);
        out.emplace_back(row + k * dr, col + k * dc);
    }
    return out;
}

// The events of a call up to its first frame character: the mode query of XBXX, then GROWBOX.
std::vector<Event> beforeFrame(const std::vector<Event>& ev) {
    // Char events come from the frame, while the animation stores cells, or attributes alone when
    // the fill byte is 0. With no Char event the whole list is returned.
    const auto end = std::find_if(ev.begin(), ev.end(), [](const Event& e) { return e.op == Event::Op::Char; });
    return {ev.begin(), end};
}

// Rows of the screen's attributes, each attribute shown through the legend ('?' if absent).
std::vector<std::string> attrRows(const Machine& m, Rect x, const std::map<int, char>& legend) {
    std::vector<std::string> out;
    for (int row = x.t; row <= x.b; ++row) {
        std::string s;
        for (int col = x.l; col <= x.r; ++col) {
            const auto it = legend.find(m.attr(row, col));
            s += it == legend.end() ? '?' : it->second;
        }
        out.push_back(s);
    }
    return out;
}

// Rows come back as UTF-8, so a cell with a code above 7Fh takes several bytes and the strings
// must be compared whole, not by byte position.
std::vector<std::string> textRows(const Machine& m, Rect x) {
    std::vector<std::string> out;
    for (int row = x.t; row <= x.b; ++row) out.push_back(m.row(row, x.l, x.r));
    return out;
}

// Every cell a dot in attribute 07h, so that characters left alone show.
void dots(Machine& m) {
    m.call("ATT", {num(0), num(0), num(24), num(79), num(0x07), str(".")});
    // Clearing the trace keeps the ATT call out of the event lists that tests compare afterwards.
    m.trace.clear();
}

// One expected animation: turns is the length of each ring pause, line the cells painted before
// the first ring in painting order, and rings the rectangles from the inside out. The last ring is
// the box itself.
struct GrowCase {
    const char* name;
    Rect box;
    int pace;
    uint32_t turns;
    std::vector<std::pair<int, int>> line;
    std::vector<Rect> rings;
};

class GrowboxSequence : public ::testing::TestWithParam<GrowCase> {};

TEST_P(GrowboxSequence, PaintsTheLineThenEachRingWithAPauseBetween) {
    const GrowCase& c = GetParam();
    Machine m;
    // Byte 8 of the frame string, I, is the fill. The comparison ends at the first frame
    // character, so the frame and the shadow play no part in it.
    m.call("XBXX", {num(c.box.t), num(c.box.l), num(c.box.b), num(c.box.r), num(0x1E), num(0), num(0),
                    str("ABCDEFGHI"), num(c.pace)});
    std::vector<Event> expected{vidmode()};
    append(expected, growEvents(c.line, c.rings, c.turns, 'I', 0x1E));
    EXPECT_EQ(beforeFrame(m.trace.events()), expected);
}

// The line has as many steps as half the longer span less half the shorter one, halves rounded
// down. Rows 5 to 15 and columns 10 to 50 give 20 - 5 = 15 steps from the centre (10, 30). Rings
// then grow by one on each side until they meet an edge of the box: with rows 5 to 8 the centre
// row is 6, so the second ring reaches the top and the third adds just row 8.
INSTANTIATE_TEST_SUITE_P(
    Boxes, GrowboxSequence,
    ::testing::Values(
        GrowCase{"FourRowsPace1", {5, 10, 8, 14}, 1, 1, {{6, 11}, {6, 13}},
                 {{6, 11, 6, 13}, {5, 10, 7, 14}, {5, 10, 8, 14}}},
        GrowCase{"TallPace1", {2, 30, 20, 36}, 1, 1, lineFrom(11, 33, 1, 0, 6),
                 {{5, 33, 17, 33}, {4, 32, 18, 34}, {3, 31, 19, 35}, {2, 30, 20, 36}}},
        GrowCase{"WidePace7", {5, 10, 15, 50}, 7, 2, lineFrom(10, 30, 0, 1, 15),
                 {{10, 15, 10, 45}, {9, 14, 11, 46}, {8, 13, 12, 47}, {7, 12, 13, 48}, {6, 11, 14, 49}, {5, 10, 15, 50}}},
        GrowCase{"OneRow", {5, 10, 5, 30}, 5, 1, lineFrom(5, 20, 0, 1, 10), {{5, 10, 5, 30}}},
        GrowCase{"TwoRows", {5, 10, 6, 30}, 5, 1, lineFrom(5, 20, 0, 1, 10), {{5, 10, 5, 30}, {5, 10, 6, 30}}},
        GrowCase{"OneColumn", {5, 10, 15, 10}, 5, 1, lineFrom(10, 10, 1, 0, 5), {{5, 10, 15, 10}}},
        GrowCase{"TwoColumns", {5, 10, 15, 11}, 5, 1, lineFrom(10, 10, 1, 0, 5), {{5, 10, 15, 10}, {5, 10, 15, 11}}},
        GrowCase{"SquareHalves", {5, 10, 9, 14}, 6, 2, {}, {{7, 12, 7, 12}, {6, 11, 8, 13}, {5, 10, 9, 14}}},
        GrowCase{"OneCell", {3, 3, 3, 3}, 6, 2, {}, {{3, 3, 3, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Xbxx, CompleteCall) {
    Machine m;
    // A background of dots shows which cells the call left alone, and which changed in attribute
    // but not in character.
    dots(m);
    EXPECT_EQ(m.call("XBXX", {num(5), num(10), num(15), num(50), num(0x1E), num(3), num(0x08), str("ABCDEFGHI"),
                              num(7)}),
              num(3));

    // The exact sequence: the animation, the frame characters in their order, the shadow.
    std::vector<Event> expected{vidmode()};
    append(expected, growEvents(lineFrom(10, 30, 0, 1, 15),
                                {{10, 15, 10, 45}, {9, 14, 11, 46}, {8, 13, 12, 47}, {7, 12, 13, 48},
                                 {6, 11, 14, 49}, {5, 10, 15, 50}},
                                2, 'I', 0x1E));
    // Frame order: top-left corner, top edge, top-right corner, then the bottom row from left to
    // right, then the sides row by row, left before right. These writes store characters alone, so
    // the attribute 1Eh left by the animation stays.
    expected.push_back(charOnly(80 * 5 + 10, 'A'));
    for (int col = 11; col <= 49; ++col) expected.push_back(charOnly(80 * 5 + col, 'B'));
    expected.push_back(charOnly(80 * 5 + 50, 'C'));
    expected.push_back(charOnly(80 * 15 + 10, 'G'));
    for (int col = 11; col <= 49; ++col) expected.push_back(charOnly(80 * 15 + col, 'F'));
    expected.push_back(charOnly(80 * 15 + 50, 'E'));
    for (int row = 6; row <= 14; ++row) {
        expected.push_back(charOnly(80 * row + 10, 'H'));
        expected.push_back(charOnly(80 * row + 50, 'D'));
    }
    // Shadow position 3 lies one cell to the right and one below: column 51 from row 6 down, then
    // row 16 from column 11. Cell (16, 51) belongs to both strips and is painted twice.
    attrCall(expected, {6, 51, 16, 51}, 0x08);
    attrCall(expected, {16, 11, 16, 51}, 0x08);
    EXPECT_EQ(m.trace.events(), expected);

    // The view reaches past the box on all sides and takes in the shadow in column 51 and row 16.
    // The shadow changes attributes alone, so the dots there remain in the text.
    const Rect view{4, 8, 17, 53};
    const std::vector<std::string> text{
        "..............................................",
        "..ABBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBC...",
        "..HIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIID...",
        "..HIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIID...",
        "..HIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIID...",
        "..HIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIID...",
        "..HIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIID...",
        "..HIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIID...",
        "..HIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIID...",
        "..HIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIID...",
        "..HIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIID...",
        "..GFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE...",
        "..............................................",
        "..............................................",
    };
    // The shadow starts one row below the top and one column right of the left edge, which leaves
    // (5, 51) and (16, 10) as they were.
    const std::vector<std::string> attrs{
        "..............................................",
        "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...",
        "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxs..",
        "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxs..",
        "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxs..",
        "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxs..",
        "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxs..",
        "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxs..",
        "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxs..",
        "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxs..",
        "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxs..",
        "..xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxs..",
        "...sssssssssssssssssssssssssssssssssssssssss..",
        "..............................................",
    };
    EXPECT_EQ(textRows(m, view), text);
    EXPECT_EQ(attrRows(m, view, {{0x07, '.'}, {0x1E, 'x'}, {0x08, 's'}}), attrs);
}

TEST(Xbxx, DiffersFromBxxOnlyInTheTopAndLeftEdges) {
    const std::vector<Value> args{num(5), num(10), num(15), num(50), num(0x1E), num(3), num(0x08), str("ABCDEFGHI")};
    Machine opened, drawn;
    std::vector<Value> withPace = args;
    withPace.push_back(num(7));
    opened.call("XBXX", withPace);
    drawn.call("BXX", args);
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            ASSERT_EQ(opened.attr(row, col), drawn.attr(row, col)) << row << "," << col;
            const bool top = row == 5 && col >= 11 && col <= 49;
            const bool left = col == 10 && row >= 6 && row <= 14;
            // XBXX takes the top edge from byte 1 (B) and the left edge from byte 7 (H). BXX puts
            // the bottom byte F and the right byte D there, so the two screens differ in exactly
            // these cells.
            ASSERT_EQ(opened.ch(row, col), top ? 'B' : left ? 'H' : drawn.ch(row, col)) << row << "," << col;
            if (top) {
                ASSERT_EQ(drawn.ch(row, col), 'F');
            }
            if (left) {
                ASSERT_EQ(drawn.ch(row, col), 'D');
            }
        }
}

TEST(Xbxx, AllArgumentsMissingDrawTheCornerCell) {
    Machine m;
    EXPECT_EQ(m.call("XBXX", {}), num(3));
    std::vector<Event> expected{vidmode()};
    // Missing coordinates read as 0, which leaves the box (0, 0) to (0, 0): no line, one ring of
    // four one-cell sides and no pause. The fill defaults to a blank. The four corners then go to
    // the same cell, and the last, D9h, is what shows.
    for (int side = 0; side < 4; ++side) fillCall(expected, {0, 0, 0, 0}, ' ', 0x00);
    append(expected, {charOnly(0, 0xDA), charOnly(0, 0xBF), charOnly(0, 0xC0), charOnly(0, 0xD9)});
    EXPECT_EQ(m.trace.events(), expected);
    EXPECT_EQ(m.row(0, 0, 1), "┘ ");
    EXPECT_EQ(m.attr(0, 0), 0x00);
}

struct Repair {
    Value t, l, b, r;
    Rect box;  // the box drawn after the checks
};

TEST(Xbxx, RepairsCoordinatesInOrderOnUnsignedValues) {
    // Top is checked first: past 24 it becomes 0. Bottom then becomes 24 if it is past 24 or above
    // the new top. Left and right follow the same rule with 79. Order matters: for top 30 and
    // bottom 3, testing the bottom against the old top would give 24 instead of 3.
    const Repair cases[] = {
        {num(30), num(5), num(3), num(20), {0, 5, 3, 20}},      // top past 24; bottom kept against the new top
        {num(20), num(5), num(10), num(20), {20, 5, 24, 20}},   // bottom above top
        {num(2), num(90), num(6), num(100), {2, 0, 6, 79}},     // left and right past 79
        {num(2), num(90), num(6), num(50), {2, 0, 6, 50}},      // right kept against the new left
        {num(2), num(70), num(6), num(60), {2, 70, 6, 79}},     // right left of left
        {num(-1), num(5), num(6), num(20), {0, 5, 6, 20}},      // -1 counts as past 24
        {num(5), num(5), num(-1), num(20), {5, 5, 24, 20}},     // and as past 24 for the bottom
        {num(5), num(-3), num(6), num(-1), {5, 0, 6, 79}},
        {num(25), num(80), num(25), num(80), {0, 0, 24, 79}},
        {num(24), num(79), num(24), num(79), {24, 79, 24, 79}},
        {num(-32768), num(32767), num(32767), num(-32768), {0, 0, 24, 79}},
        {num(5), num(10), Value(), Value(), {5, 10, 24, 79}},   // missing bottom and right read as 0
        {num(0), num(0), Value(), Value(), {0, 0, 0, 0}},
        {num(3.9), num(65546.0), num(12), num(-65526.0), {3, 10, 12, 10}},  // 16-bit conversions first
    };
    for (const Repair& c : cases) {
        Machine m;
        m.pc.attach(nullptr);
        m.call("XBXX", {c.t, c.l, c.b, c.r, num(0x5E), num(0), num(0), str("ABCDEFGHI")});
        // The whole screen is compared, so a box that is too large fails as surely as one that is
        // too small. Shadow position 0 keeps other attributes away.
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) {
                const bool in = row >= c.box.t && row <= c.box.b && col >= c.box.l && col <= c.box.r;
                ASSERT_EQ(m.attr(row, col), in ? 0x5E : 0x07)
                    << "box " << c.box.t << "," << c.box.l << "," << c.box.b << "," << c.box.r << " at " << row
                    << "," << col;
            }
        // The bottom-right corner is written last of the corners, so it always shows.
        EXPECT_EQ(m.ch(c.box.b, c.box.r), 'E');
    }
}

TEST(Xbxx, PaceGivesTheRingPauseTurns) {
    struct Case {
        Value pace;
        uint32_t turns;
    };
    // The turns are the whole pace divided by 5, rounded up, and 0 for a negative or missing pace:
    // 5 gives 1, 6 gives 2, 11 gives 3. At the top, 32765 / 5 is exactly 6553, and 32766 already
    // needs one more.
    const Case cases[] = {{num(-20), 0}, {num(-32768), 0}, {num(0), 0},  {Value(), 0},       {num(1), 1},
                          {num(5), 1},   {num(6), 2},      {num(10), 2}, {num(11), 3},       {num(7.9), 2},
                          {num(32765), 6553},               {num(32766), 6554}, {num(32767), 6554}};
    for (const Case& c : cases) {
        Machine m;
        // A box of five by five has rings of 1, 3 and 5 cells a side, hence two pauses. No line is
        // painted first, as both spans are equal.
        m.call("XBXX", {num(5), num(10), num(9), num(14), num(0x1E), num(0), num(0), str(""), c.pace});
        std::vector<Event> waits;
        for (const Event& e : m.trace.events())
            if (e.op == Event::Op::Wait) waits.push_back(e);
        EXPECT_EQ(waits, (std::vector<Event>{wait(WaitKind::Ring, c.turns), wait(WaitKind::Ring, c.turns)}))
            << "pace turns " << c.turns;
    }
}

TEST(Xbxx, RingTurnsCountTheSteppedCounter) {
    EXPECT_EQ(ringTurns(0.0), 0u);
    EXPECT_EQ(ringTurns(0.5), 1u);
    EXPECT_EQ(ringTurns(5.0), 1u);
    EXPECT_EQ(ringTurns(5.5), 2u);
    EXPECT_EQ(ringTurns(32767.0), 6554u);
}

TEST(Xbxx, PausesReachThePcOnlyWhenTheyCostTurns) {
    std::vector<std::pair<WaitKind, uint32_t>> seen;
    // With a bare SimPc and no trace, a pause of 0 turns does not call the handler, though a
    // recorded call lists it as a Ring wait. The second call shows that the same box does pause:
    // pace 6 gives 2 turns, twice.
    SimPc pc;
    pc.setWaitHandler([&](WaitKind kind, uint32_t turns) { seen.emplace_back(kind, turns); });
    callByName(pc, "XBXX", {num(5), num(10), num(9), num(14), num(0x1E), num(0), num(0), str(""), num(0)});
    EXPECT_TRUE(seen.empty());
    callByName(pc, "XBXX", {num(5), num(10), num(9), num(14), num(0x1E), num(0), num(0), str(""), num(6)});
    EXPECT_EQ(seen, (std::vector<std::pair<WaitKind, uint32_t>>{{WaitKind::Ring, 2}, {WaitKind::Ring, 2}}));
}

TEST(Xbxx, FillByte) {
    struct Case {
        uint8_t fill;
        std::vector<std::string> rows;  // the box (2, 2, 5, 6) after the call
    };
    // Byte 8 of the frame string is the character painted inside the box. Zero is special:
    // attributes change but the dots stay. Bytes from 80h up are negative in a signed char, so a
    // test for fill > 0 would wrongly leave them out.
    const Case cases[] = {
        {0x00, {"ABBBC", "H...D", "H...D", "GFFFE"}},  // old characters stay
        {0x20, {"ABBBC", "H   D", "H   D", "GFFFE"}},
        {0x80, {"ABBBC", "HÇÇÇD", "HÇÇÇD", "GFFFE"}},  // a negative signed byte still paints
        {0xB0, {"ABBBC", "H░░░D", "H░░░D", "GFFFE"}},
        {0xFF, {"ABBBC", "H\u00a0\u00a0\u00a0D", "H\u00a0\u00a0\u00a0D", "GFFFE"}},
    };
    for (const Case& c : cases) {
        Machine m;
        dots(m);
        std::string frame = "ABCDEFGH";
        frame += static_cast<char>(c.fill);
        m.call("XBXX", {num(2), num(2), num(5), num(6), num(0x4E), num(0), num(0), str(frame)});
        EXPECT_EQ(textRows(m, {2, 2, 5, 6}), c.rows) << int(c.fill);
        // The attribute covers the full box for each fill byte, zero included, and the margin of
        // one cell around it keeps 07h.
        EXPECT_EQ(attrRows(m, {1, 1, 6, 7}, {{0x07, '.'}, {0x4E, 'x'}}),
                  (std::vector<std::string>{".......", ".xxxxx.", ".xxxxx.", ".xxxxx.", ".xxxxx.", "......."}));
        // With fill 0 the rings store attributes only.
        const bool anyCell = std::any_of(m.trace.events().begin(), m.trace.events().end(),
                                         [](const Event& e) { return e.op == Event::Op::Cell; });
        EXPECT_EQ(anyCell, c.fill != 0);
    }
}

TEST(Xbxx, FrameStrings) {
    struct Case {
        const char* what;
        Value frame;
        std::vector<std::string> rows;  // the box (1, 1, 3, 3)
    };
    // The nine bytes are the top-left corner, top, top-right corner, right, bottom-right corner,
    // bottom, bottom-left corner, left and fill. Each position past the end of a short string
    // keeps its default, so "A" replaces one corner. Bytes past the ninth are ignored, and a
    // number or missing value gives the defaults throughout.
    const Case cases[] = {
        {"empty", str(""), {"┌─┐", "│ │", "└─┘"}},
        {"missing", Value(), {"┌─┐", "│ │", "└─┘"}},
        {"numeric", num(5), {"┌─┐", "│ │", "└─┘"}},
        {"positions 1 and 7 in their roles", str("AtCrEbGlI"), {"AtC", "lIr", "GbE"}},
        {"twelve bytes", str("012345678xyz"), {"012", "783", "654"}},
        {"one byte", str("A"), {"A─┐", "│ │", "└─┘"}},
        {"two bytes", str("AB"), {"AB┐", "│ │", "└─┘"}},
        {"eight bytes", str("ABCDEFGH"), {"ABC", "H D", "GFE"}},
    };
    for (const Case& c : cases) {
        Machine m;
        m.call("XBXX", {num(1), num(1), num(3), num(3), num(0x1F), num(0), num(0), c.frame});
        EXPECT_EQ(textRows(m, {1, 1, 3, 3}), c.rows) << c.what;
    }
}

TEST(Xbxx, ThinBoxesShowTheLaterCornerWrites) {
    struct Case {
        Rect box;
        std::vector<std::string> rows;
    };
    // Each digit names its position in the frame string, so the rows show which write came last.
    // In a one-row box the bottom row (6, 5, 4) overwrites the top one; in a one-column box the
    // right side (3) overwrites the left (7), and the right corners overwrite the left ones.
    const Case cases[] = {
        {{5, 10, 5, 10}, {"4"}},
        {{5, 10, 5, 14}, {"65554"}},
        {{5, 10, 8, 10}, {"2", "3", "3", "4"}},
        {{5, 10, 8, 11}, {"02", "73", "73", "64"}},
        {{5, 10, 6, 14}, {"01112", "65554"}},
    };
    for (const Case& c : cases) {
        Machine m;
        m.call("XBXX", {num(c.box.t), num(c.box.l), num(c.box.b), num(c.box.r), num(0x1F), num(0), num(0),
                        str("012345678")});
        EXPECT_EQ(textRows(m, c.box), c.rows);
    }
}

TEST(Xbxx, Shadows) {
    struct Case {
        Value position, attr;
        std::vector<Rect> rects;  // painted in this order, attributes only
        int shadowAttr;
    };
    // Positions 1, 3, 7 and 9 put the shadow below left, below right, above left and above right;
    // the other values tested draw none. The attribute -1 means 07h, not its low byte FFh, while
    // 170h is cut to 70h and a missing one is 0.
    const Case cases[] = {
        {num(1), num(0x08), {{6, 9, 9, 9}, {9, 10, 9, 13}}, 0x08},
        {num(3), num(0x08), {{6, 15, 9, 15}, {9, 11, 9, 15}}, 0x08},
        {num(7), num(0x08), {{4, 9, 4, 13}, {5, 9, 7, 9}}, 0x08},
        {num(9), num(0x08), {{4, 11, 4, 15}, {5, 15, 7, 15}}, 0x08},
        {num(3), num(-1), {{6, 15, 9, 15}, {9, 11, 9, 15}}, 0x07},
        {num(3), Value(), {{6, 15, 9, 15}, {9, 11, 9, 15}}, 0x00},
        {num(3), num(0x170), {{6, 15, 9, 15}, {9, 11, 9, 15}}, 0x70},
        {num(0), num(0x08), {}, 0},
        {num(2), num(0x08), {}, 0},
        {num(5), num(0x08), {}, 0},
        {Value(), num(0x08), {}, 0},
    };
    for (const Case& c : cases) {
        Machine m;
        m.call("XBXX", {num(5), num(10), num(8), num(14), num(0x1F), c.position, c.attr, str("012345678"), num(1)});
        const auto& ev = m.trace.events();
        // The search runs backwards, and base() of the reverse iterator points just past the
        // character it found. What follows is therefore the shadow alone, and for a position
        // without one the list must be empty, with no mode query either.
        const auto lastChar = std::find_if(ev.rbegin(), ev.rend(), [](const Event& e) { return e.op == Event::Op::Char; });
        const std::vector<Event> after(lastChar.base(), ev.end());
        std::vector<Event> expected;
        for (const Rect& x : c.rects) attrCall(expected, x, c.shadowAttr);
        EXPECT_EQ(after, expected);
    }
}

TEST(Xbxx, ShadowOffTheScreenIsClipped) {
    Machine m;
    m.pc.attach(nullptr);
    // The shadow belongs in row -1 and column 80. Taken as a plain index, (0, 80) is 80, the first
    // cell of row 1, so a missing column check would show up on the left of the screen, in the
    // columns compared below.
    m.call("XBXX", {num(0), num(76), num(24), num(79), num(0x1F), num(9), num(0x08)});
    EXPECT_TRUE(m.pc.guardsIntact());
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 76; ++col) ASSERT_EQ(m.attr(row, col), 0x07) << row << "," << col;
}

TEST(Xbxx, Mode7DrawsInTheMonochromeSegment) {
    Machine m;
    m.pc.setMode(7);
    // The frame, the fill and the shadow all have to follow the mode: (2, 2) is inside the box,
    // and (4, 6) is the corner of the shadow below and to the right of it.
    EXPECT_EQ(m.call("XBXX", {num(1), num(1), num(3), num(5), num(0x70), num(3), num(0x01), str(""), num(6)}), num(7));
    EXPECT_EQ(m.row(1, 1, 5, Segment::B000), "┌───┐");
    EXPECT_EQ(m.row(2, 1, 5, Segment::B000), "│   │");
    EXPECT_EQ(m.row(3, 1, 5, Segment::B000), "└───┘");
    EXPECT_EQ(m.attr(2, 2, Segment::B000), 0x70);
    EXPECT_EQ(m.attr(4, 6, Segment::B000), 0x01);
    for (const Event& e : m.trace.events())
        if (e.op == Event::Op::Cell || e.op == Event::Op::Attr || e.op == Event::Op::Char) {
            ASSERT_EQ(e.seg, Segment::B000);
        }
    // Segment B800 must still hold its starting blanks in attribute 07h, so no write of the
    // animation, frame or shadow went there.
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(m.screen(Segment::B800)[i], i % 2 ? 0x07 : 0x20);
}

}  // namespace
}  // namespace boxkit
