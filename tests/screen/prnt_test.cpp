// PRNT: a string in one attribute, written cell by cell from a linear index.
#include <gtest/gtest.h>

#include "support/calls.hpp"

namespace boxkit {
namespace {

using namespace test;

// The start index is 80 x 3 + 78 = 318, and each character takes the next index. Index 320 is (4,
// 0), so the text goes on there with no break at the right edge.
TEST(Prnt, RunsOnIntoTheNextRow) {
    Machine m;
    EXPECT_EQ(m.call("PRNT", {num(3), num(78), str("ABCD"), num(0x70)}), num(3));
    const std::vector<Event> expected{vidmode(), cell(318, 'A', 0x70), cell(319, 'B', 0x70), cell(320, 'C', 0x70),
                                      cell(321, 'D', 0x70)};
    EXPECT_EQ(m.trace.events(), expected);
    EXPECT_EQ(m.row(3, 78, 79), "AB");
    EXPECT_EQ(m.row(4, 0, 1), "CD");
}

// The text starts at 80 x 24 + 75 = 1995, so its fifth character lands on 1999, the last of the
// 2000 cells.
TEST(Prnt, FillsTheLastCellOfTheScreen) {
    Machine m;
    m.call("PRNT", {num(24), num(75), str("12345"), num(0x1F)});
    EXPECT_EQ(m.row(24, 75, 79), "12345");
    EXPECT_EQ(m.trace.events().back(), cell(1999, '5', 0x1F));
}

// The value is cut to a whole number before its low byte is taken: 2.9 gives 02h, 11Fh gives 1Fh,
// -1 gives FFh. A missing or string attribute counts as 0.
TEST(Prnt, StoresTheLow8BitsOfTheAttribute) {
    struct Case {
        Value attr;
        uint8_t stored;
    };
    for (const Case& c : {Case{num(0x11F), 0x1F}, Case{num(-1), 0xFF}, Case{num(2.9), 0x02}, Case{Value(), 0x00},
                          Case{str("7"), 0x00}}) {
        Machine m;
        m.call("PRNT", {num(0), num(0), str("x"), c.attr});
        EXPECT_EQ(m.attr(0, 0), c.stored);
    }
}

TEST(Prnt, WritesNothingWithoutText) {
    // A number, a missing value and an array count as empty text, as does a call with no
    // arguments. The mode is still queried and returned.
    for (const Value& text : {str(""), num(5), Value(), Value::array({str("x")})}) {
        Machine m;
        EXPECT_EQ(m.call("PRNT", {num(1), num(1), text, num(0x70)}), num(3));
        EXPECT_EQ(m.trace.events(), std::vector<Event>{vidmode()});
    }
    Machine m;
    EXPECT_EQ(m.call("PRNT", {}), num(3));
    EXPECT_EQ(m.trace.events(), std::vector<Event>{vidmode()});
}

TEST(Prnt, ZeroAndHighBytesAreOrdinaryCharacters) {
    Machine m;
    // The length 4 is passed because construction from the literal alone would stop at its zero
    // byte.
    m.call("PRNT", {num(2), num(0), str(std::string("a\0\xC4z", 4)), num(0x4E)});
    const std::vector<Event> expected{vidmode(), cell(160, 'a', 0x4E), cell(161, 0, 0x4E), cell(162, 0xC4, 0x4E),
                                      cell(163, 'z', 0x4E)};
    EXPECT_EQ(m.trace.events(), expected);
}

TEST(Prnt, MissingRowAndColumnStartAtTheTopLeft) {
    Machine m;
    m.call("PRNT", {Value(), Value(), str("Q"), num(7)});
    EXPECT_EQ(m.ch(0, 0), 'Q');
}

TEST(Prnt, ModeChoosesTheSegmentAndIsTheResult) {
    struct Case {
        uint8_t mode;
        Segment seg;
    };
    // Mode 7 alone selects B000 here: 87h, which is 7 with the high bit set, goes to B800 and is
    // returned unchanged.
    for (const Case& c : {Case{7, Segment::B000}, Case{3, Segment::B800}, Case{2, Segment::B800},
                          Case{0x13, Segment::B800}, Case{0x87, Segment::B800}}) {
        Machine m;
        m.pc.setMode(c.mode);
        EXPECT_EQ(m.call("PRNT", {num(0), num(0), str("M"), num(0x70)}), num(c.mode));
        EXPECT_EQ(m.ch(0, 0, c.seg), 'M');
        const Segment other = c.seg == Segment::B000 ? Segment::B800 : Segment::B000;
        EXPECT_EQ(m.ch(0, 0, other), ' ');
        EXPECT_EQ(m.trace.events().back().seg, c.seg);
    }
}

}  // namespace
}  // namespace boxkit
