// ATT and FILLATTR: rectangles recoloured or filled.
#include <gtest/gtest.h>

#include <boxkit/screen/textscreen.hpp>
#include "support/calls.hpp"

namespace boxkit {
namespace {

using namespace test;

// Puts distinct characters everywhere, so that attribute-only painting can be told apart.
void scribble(Machine& m) {
    // The 25 rows get the letters 'a' to 'y', so a row's letter tells its number: row 5 holds 'f'.
    for (int row = 0; row < 25; ++row)
        m.call("PRNT", {num(row), num(0), str(std::string(80, static_cast<char>('a' + row % 26))), num(0x07)});
    // Drops the events of the PRNT calls, so that a test can compare the whole trace with its own
    // call alone.
    m.trace.clear();
}

TEST(Att, PaintsAttributesOnlyWithFiveArguments) {
    Machine m;
    scribble(m);
    EXPECT_EQ(m.call("ATT", {num(5), num(10), num(5), num(30), num(0x70)}), num(3));
    std::vector<Event> expected{vidmode()};
    append(expected, attrRect(5, 10, 5, 30, 0x70));
    EXPECT_EQ(m.trace.events(), expected);
    // Both end columns belong to the rectangle, so columns 10 to 30 are 21 cells, and they still
    // hold the letter of row 5.
    EXPECT_EQ(m.row(5, 10, 30), std::string(21, 'f'));
}

TEST(Att, OneCell) {
    Machine m;
    m.call("ATT", {num(7), num(7), num(7), num(7), num(0x1E)});
    // Cells are numbered along the rows: 80 * 7 + 7 = 567.
    EXPECT_EQ(m.trace.events(), (std::vector<Event>{vidmode(), attrOnly(567, 0x1E)}));
}

TEST(Att, FillsWithTheFirstByteOfASixthString) {
    Machine m;
    scribble(m);
    m.call("ATT", {num(2), num(0), num(4), num(79), num(0x1F), str(" ")});
    for (int row = 2; row <= 4; ++row) {
        EXPECT_EQ(m.row(row), std::string(80, ' '));
        for (int col = 0; col < 80; ++col) ASSERT_EQ(m.attr(row, col), 0x1F);
    }
    // The rows just above and below the rectangle keep their letters.
    EXPECT_EQ(m.row(1, 0, 0), "b");
    EXPECT_EQ(m.row(5, 0, 0), "f");
    // One mode query, then one event for each of the 3 * 80 cells: character and attribute are
    // recorded together.
    EXPECT_EQ(m.trace.events().size(), 1u + 240u);
}

// The fill needs exactly six arguments with a string as the sixth. An empty string still counts
// and fills with byte 0, while a seventh argument, a number or NIL falls back to painting
// attributes.
TEST(Att, SixthArgumentCases) {
    struct Case {
        const char* what;
        std::vector<Value> extra;
        // True when character and attribute are both written; when false, ch is not looked at.
        bool full;
        uint8_t ch;
    };
    const Case cases[] = {
        {"several bytes", {str("#xy")}, true, '#'},
        {"empty string", {str("")}, true, 0},
        {"zero byte", {str(std::string(1, '\0'))}, true, 0},
        {"seven arguments", {str("#"), num(1)}, false, 0},
        {"a number", {num(65)}, false, 0},
        {"NIL", {Value()}, false, 0},
    };
    for (const Case& c : cases) {
        Machine m;
        scribble(m);
        std::vector<Value> args{num(1), num(2), num(1), num(3), num(0x2A)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        m.call("ATT", args);
        std::vector<Event> expected{vidmode()};
        // The rectangle is row 1, columns 2 and 3, which are cells 82 and 83.
        for (int col = 2; col <= 3; ++col)
            expected.push_back(c.full ? cell(80 + col, c.ch, 0x2A) : attrOnly(80 + col, 0x2A));
        EXPECT_EQ(m.trace.events(), expected) << c.what;
    }
}

TEST(Att, ByReferenceStringStillFills) {
    Machine m;
    const std::vector<Value> values{num(0), num(0), num(0), num(1), num(0x30), str("*")};
    std::vector<Argument> args;
    for (const Value& v : values) args.push_back({&v});
    // Index 5 is the sixth argument. Passing it by reference changes how it is marked, and the
    // routine must still recognise it as a string.
    args[5].byReference = true;
    call("ATT", args, m.pc);
    EXPECT_EQ(m.row(0, 0, 1), "**");
}

TEST(Att, EmptyRectanglesPaintNothing) {
    struct Case {
        int t, l, b, r;
    };
    // A negative top or left empties the whole rectangle and is not clipped to the screen edge:
    // (-1, 0, 5, 5) does not paint rows 0 to 5. The mode is still queried and returned.
    for (const Case& c : {Case{5, 10, 4, 12}, Case{5, 10, 6, 9}, Case{-1, 0, 5, 5}, Case{0, -1, 5, 5},
                          Case{3, 3, -2, 5}, Case{3, 3, 5, -2}}) {
        Machine m;
        EXPECT_EQ(m.call("ATT", {num(c.t), num(c.l), num(c.b), num(c.r), num(0x70)}), num(3));
        EXPECT_EQ(m.trace.events(), std::vector<Event>{vidmode()}) << c.t << "," << c.l << "," << c.b << "," << c.r;
    }
}

TEST(Att, AllArgumentsMissingPaintsCellZeroInAttributeZero) {
    Machine m;
    m.call("ATT", {});
    // Missing arguments count as 0, which makes a rectangle from (0, 0) to (0, 0), one cell, with
    // attribute 0.
    EXPECT_EQ(m.trace.events(), (std::vector<Event>{vidmode(), attrOnly(0, 0)}));
}

TEST(Att, AttributeKeepsItsLowByte) {
    Machine m;
    m.call("ATT", {num(0), num(0), num(0), num(0), num(0x170)});
    EXPECT_EQ(m.attr(0, 0), 0x70);
}

TEST(Att, ResultIsTheModeInMode7) {
    Machine m;
    m.pc.setMode(7);
    EXPECT_EQ(m.call("ATT", {num(0), num(0), num(0), num(0), num(0x70)}), num(7));
    EXPECT_EQ(m.attr(0, 0, Segment::B000), 0x70);
    // The colour segment still has the attribute of a fresh machine, so the write went to the
    // monochrome segment alone.
    EXPECT_EQ(m.attr(0, 0, Segment::B800), 0x07);
}

// The choice between the two kinds of painting looks at the whole 16-bit number, not at the byte
// painted. So 0x100 is not zero and writes characters, although its low byte is 0; -80 has the low
// byte 256 - 80 = 176, or 0xB0.
TEST(FillAttr, CharacterZeroPaintsAttributesOnlyElseItsLowByte) {
    struct Case {
        int16_t ch;
        bool full;
        uint8_t painted;
    };
    for (const Case& c : {Case{0, false, 0}, Case{0x20, true, 0x20}, Case{0x100, true, 0x00},
                          Case{static_cast<int16_t>(-80), true, 0xB0}}) {
        Machine m;
        ValueResult result;
        // Called directly because FILLATTR cannot be found by name. The attribute 0x1AB is cut to
        // 0xAB.
        FILLATTR(result, m.pc, 1, 1, 2, 2, 0x1AB, c.ch);
        EXPECT_EQ(result.value(), num(3));
        std::vector<Event> expected{vidmode()};
        for (int row = 1; row <= 2; ++row)
            for (int col = 1; col <= 2; ++col)
                expected.push_back(c.full ? cell(80 * row + col, c.painted, 0xAB) : attrOnly(80 * row + col, 0xAB));
        EXPECT_EQ(m.trace.events(), expected) << c.ch;
    }
}

}  // namespace
}  // namespace boxkit
