// IMBOX and BUSYWAIT: the closing animation, its passes, its busy-waits and its images.
#include <gtest/gtest.h>

#include <boxkit/screen/textscreen.hpp>
#include "support/calls.hpp"
#include "support/names.hpp"

namespace boxkit {
namespace {

using namespace test;

// An image of h rows of w cells in which every cell differs from its neighbours and from a
// blank screen: character 'A' + (j + k) % 26 in attribute 16 x j + k + 1 (low 8 bits).
std::string imageOf(int h, int w) {
    // Two bytes per cell, character then attribute, row after row, so the result has 2 x h x w
    // bytes. For h = 2 and w = 3 the characters run ABC, BCD and the last attribute is 16 + 2 + 1
    // = 13h.
    std::string out;
    for (int j = 0; j < h; ++j)
        for (int k = 0; k < w; ++k) {
            out += static_cast<char>('A' + (j + k) % 26);
            out += static_cast<char>((16 * j + k + 1) & 0xFF);
        }
    return out;
}

// Screen coordinates in the argument order of IMBOX. The edges belong to the box, so columns 10 to
// 16 give w() = 7.
struct Box {
    int t, l, b, r;
    int w() const { return r - l + 1; }
};

// One pass of a closing animation: a screen row from an image row, or a screen
// column from an image column.
struct Pass {
    enum Kind { Row, Column } kind;
    int screen, image;
};

// The events of a closing animation made of these passes, each cell followed by its wait.
std::vector<Event> passEvents(const Box& box, const std::string& image, const std::vector<Pass>& passes,
                              uint32_t rowTurns, uint32_t colTurns) {
    // The mode query comes first and once, however many passes follow.
    std::vector<Event> out{vidmode()};
    const auto put = [&](int row, int col, int j, int k, uint32_t turns) {
        // The image is indexed by the box's own width, the screen by 80. In a box at (5, 10) of
        // width 7, screen cell (6, 11) is image cell (1, 1): its bytes lie at 2 x (7 + 1) = 16 and
        // 17, and its screen index is 491.
        const size_t at = 2 * static_cast<size_t>(box.w() * j + k);
        out.push_back(cell(80 * row + col, static_cast<uint8_t>(image[at]), static_cast<uint8_t>(image[at + 1])));
        out.push_back(wait(WaitKind::Cell, turns));
    };
    for (const Pass& p : passes) {
        // A pass covers the full width or height of the box, including cells that an earlier pass
        // has restored, so corner cells appear more than once in the list.
        if (p.kind == Pass::Row)
            for (int col = box.l; col <= box.r; ++col) put(p.screen, col, p.image, col - box.l, rowTurns);
        else
            for (int row = box.t; row <= box.b; ++row) put(row, p.screen, row - box.t, p.image, colTurns);
    }
    return out;
}

Value imbox(Machine& m, const Box& box, const Value& image, const Value& pace) {
    return m.call("IMBOX", {num(box.t), num(box.l), num(box.b), num(box.r), image, pace});
}

constexpr auto R = Pass::Row;
constexpr auto C = Pass::Column;

// A cycle restores the outermost top row, bottom row, left column and right column, and the next
// one starts a line further in. Five rows take three cycles, the last with just the middle row and
// no column passes. The result 3 is the video mode, not the pace.
TEST(Imbox, FiveBySevenAtPace3) {
    const Box box{5, 10, 9, 16};
    const std::string image = imageOf(5, 7);
    Machine m;
    EXPECT_EQ(imbox(m, box, str(image), num(3)), num(3));
    const std::vector<Pass> passes{{R, 5, 0},  {R, 9, 4},  {C, 10, 0}, {C, 16, 6},  // cycle 1
                                   {R, 6, 1},  {R, 8, 3},  {C, 11, 1}, {C, 15, 5},  // cycle 2
                                   {R, 7, 2}};                                      // cycle 3
    EXPECT_EQ(m.trace.events(), passEvents(box, image, passes, 3, 1));

    int rowWaits = 0, colWaits = 0;
    // Row and column waits can be told apart by their turns here, 3 against 1. Five row passes of
    // 7 cells make 35, four column passes of 5 cells make 20.
    for (const Event& e : m.trace.events())
        if (e.op == Event::Op::Wait) (e.n == 3 ? rowWaits : colWaits) += 1;
    EXPECT_EQ(rowWaits, 35);
    EXPECT_EQ(colWaits, 20);
}

TEST(Imbox, WhatStillShowsAfterEachCycle) {
    // The box still shows where the screen does not yet hold the image: '#' there.
    const Box box{5, 10, 9, 16};
    const std::string image = imageOf(5, 7);
    Machine m;
    std::vector<std::vector<std::string>> seen;
    int waits = 0;
    m.pc.setWaitHandler([&](WaitKind, uint32_t) {
        ++waits;
        // Cycles 1 and 2 have two rows of 7 and two columns of 5, so 24 waits each; the last row
        // adds 7, hence 24, 48 and 55. A wait follows its cell, so that cell is already on the
        // screen when the handler looks.
        if (waits != 24 && waits != 48 && waits != 55) return;  // the last wait of each cycle
        std::vector<std::string> rows;
        for (int row = box.t; row <= box.b; ++row) {
            std::string s;
            for (int col = box.l; col <= box.r; ++col) {
                const size_t at = 2 * static_cast<size_t>(7 * (row - box.t) + col - box.l);
                // Both bytes must match. A cell not yet restored is still blank, and no image
                // character is a blank, so it cannot match by accident.
                const bool restored = m.ch(row, col) == static_cast<uint8_t>(image[at]) &&
                                      m.attr(row, col) == static_cast<uint8_t>(image[at + 1]);
                s += restored ? '.' : '#';
            }
            rows.push_back(s);
        }
        seen.push_back(rows);
    });
    imbox(m, box, str(image), num(3));
    EXPECT_EQ(waits, 55);
    // The image closes in from the edges: 3 x 5 cells are left after the first cycle, 1 x 3 after
    // the second.
    const std::vector<std::vector<std::string>> expected{
        {".......", ".#####.", ".#####.", ".#####.", "......."},
        {".......", ".......", "..###..", ".......", "......."},
        {".......", ".......", ".......", ".......", "......."},
    };
    EXPECT_EQ(seen, expected);
}

TEST(Imbox, ExactPassesOfSmallBoxes) {
    struct Case {
        const char* what;
        Box box;
        std::vector<Pass> passes;
    };
    // Cycle c takes columns l + c - 1 and r - c + 1 even when these have met or crossed. In
    // columns 20 and 21 the second cycle takes 21 and then 20, writing the same image cells again;
    // in a single column both passes of the first cycle take that column.
    const Case cases[] = {
        {"narrow: the second cycle's column passes cross over",
         {5, 20, 9, 21},
         {{R, 5, 0}, {R, 9, 4}, {C, 20, 0}, {C, 21, 1}, {R, 6, 1}, {R, 8, 3}, {C, 21, 1}, {C, 20, 0}, {R, 7, 2}}},
        {"one row", {3, 4, 3, 9}, {{R, 3, 0}}},
        {"one cell", {3, 4, 3, 4}, {{R, 3, 0}}},
        {"one column of four rows", {2, 7, 5, 7}, {{R, 2, 0}, {R, 5, 3}, {C, 7, 0}, {C, 7, 0}, {R, 3, 1}, {R, 4, 2}}},
        {"two rows", {2, 7, 3, 9}, {{R, 2, 0}, {R, 3, 1}, {C, 7, 0}, {C, 9, 2}}},
        // Taller than 2W + 1: past the W-th cycle only the row passes remain.
        {"one column of six rows",
         {3, 40, 8, 40},
         {{R, 3, 0}, {R, 8, 5}, {C, 40, 0}, {C, 40, 0}, {R, 4, 1}, {R, 7, 4}, {R, 5, 2}, {R, 6, 3}}},
        {"two columns of seven rows",
         {3, 40, 9, 41},
         {{R, 3, 0}, {R, 9, 6}, {C, 40, 0}, {C, 41, 1}, {R, 4, 1}, {R, 8, 5}, {C, 41, 1}, {C, 40, 0}, {R, 5, 2},
          {R, 7, 4}, {R, 6, 3}}},
    };
    for (const Case& c : cases) {
        const int h = c.box.b - c.box.t + 1;
        const std::string image = imageOf(h, c.box.w());
        Machine m;
        imbox(m, c.box, str(image), num(2));
        EXPECT_EQ(m.trace.events(), passEvents(c.box, image, c.passes, 2, 1)) << c.what;
        // Nothing outside the box was written.
        for (const Event& e : m.trace.events())
            if (e.op == Event::Op::Cell) {
                const int row = e.i / 80, col = e.i % 80;
                ASSERT_TRUE(row >= c.box.t && row <= c.box.b && col >= c.box.l && col <= c.box.r) << c.what;
            }
    }
}

TEST(Imbox, EmptyAndInvertedBoxesDoNothing) {
    // With top 5 and bottom -32768 the row count is -32772, which would wrap to 32764 in 16 bits
    // and make the box look tall. The mode is still queried and returned for an empty box.
    const Box boxes[] = {
        {5, 10, 4, 16},  // no rows
        {5, 10, 3, 16},  // bottom two above top
        {5, 10, -32768, 16},
        {5, 10, 9, 9},  // right one left of left
        {5, 10, 9, 0},
    };
    for (const Box& box : boxes) {
        Machine m;
        EXPECT_EQ(imbox(m, box, str(imageOf(5, 7)), num(3)), num(3));
        EXPECT_EQ(m.trace.events(), std::vector<Event>{vidmode()});
    }
}

// The pace is cut to a whole number, and a negative or missing one counts as 0. Row cells wait
// that many turns and column cells half of it, rounded down: 5 gives 5 and 2, 1 gives 1 and 0,
// 32767 gives 32767 and 16383.
struct PaceCase {
    Value pace;
    uint32_t rowTurns, colTurns;
};

class ImboxPace : public ::testing::TestWithParam<PaceCase> {};

// A box of four by four has two complete cycles. The trace holds a wait after a cell even when it
// has 0 turns, which is why the zero paces can be compared with the same kind of event list.
TEST_P(ImboxPace, WaitsAfterEveryCell) {
    const PaceCase& c = GetParam();
    const Box box{2, 3, 5, 6};
    const std::string image = imageOf(4, 4);
    Machine m;
    imbox(m, box, str(image), c.pace);
    const std::vector<Pass> passes{{R, 2, 0}, {R, 5, 3}, {C, 3, 0}, {C, 6, 3},
                                   {R, 3, 1}, {R, 4, 2}, {C, 4, 1}, {C, 5, 2}};
    EXPECT_EQ(m.trace.events(), passEvents(box, image, passes, c.rowTurns, c.colTurns));
}

INSTANTIATE_TEST_SUITE_P(Paces, ImboxPace,
                         ::testing::Values(PaceCase{num(-32768), 0, 0}, PaceCase{num(-3), 0, 0},
                                           PaceCase{num(-1), 0, 0}, PaceCase{num(0), 0, 0},
                                           PaceCase{Value(), 0, 0}, PaceCase{num(1), 1, 0}, PaceCase{num(2), 2, 1},
                                           PaceCase{num(2.9), 2, 1}, PaceCase{num(3), 3, 1},
                                           PaceCase{num(5), 5, 2}, PaceCase{num(32767), 32767, 16383}),
                         [](const auto& info) {
                             // googletest needs parameter names that are unique and made of
                             // letters, digits and underscores, and a missing pace has no number
                             // to build one from.
                             const Value& p = info.param.pace;
                             return p.isNil() ? std::string("NIL") : testName(p.asDouble());
                         });

TEST(Imbox, BusywaitTurns) {
    struct Case {
        int16_t n;
        uint32_t turns;
    };
    // Negative counts give 0 turns, and the trace still records that wait.
    const Case cases[] = {{-32768, 0}, {-1, 0}, {0, 0}, {1, 1}, {2, 2}, {32767, 32767}};
    for (const Case& c : cases) {
        Machine m;
        BUSYWAIT(m.pc, c.n);
        EXPECT_EQ(m.trace.events(), std::vector<Event>{wait(WaitKind::Cell, c.turns)}) << c.n;
    }
    // Unrecorded, a wait of no turns does not reach the Pc at all.
    std::vector<uint32_t> seen;
    // No trace takes part here, so the handler sees just the waits that are passed on: 0 and -5
    // are dropped, 4 arrives.
    SimPc pc;
    pc.setWaitHandler([&](WaitKind, uint32_t turns) { seen.push_back(turns); });
    BUSYWAIT(pc, 0);
    BUSYWAIT(pc, -5);
    BUSYWAIT(pc, 4);
    EXPECT_EQ(seen, std::vector<uint32_t>{4});
}

TEST(Imbox, RestoresZeroBytesAsZero) {
    Machine m;
    // Filling the screen with # in 1Fh first makes stored zeros differ from untouched cells; the
    // loops below look one cell beyond the box on each side.
    m.call("ATT", {num(0), num(0), num(24), num(79), num(0x1F), str("#")});
    // The length is explicit: 2 bytes x 3 rows x 6 columns = 36 zero bytes. A zero is image data
    // here, not the end of the string.
    imbox(m, {3, 3, 5, 8}, str(std::string(2 * 3 * 6, '\0')), num(0));
    for (int row = 2; row <= 6; ++row)
        for (int col = 2; col <= 9; ++col) {
            const bool in = row >= 3 && row <= 5 && col >= 3 && col <= 8;
            ASSERT_EQ(m.ch(row, col), in ? 0 : '#');
            ASSERT_EQ(m.attr(row, col), in ? 0 : 0x1F);
        }
}

TEST(Imbox, Mode7WritesTheMonochromeSegment) {
    Machine m;
    // Mode 7 sends the writes to segment B000 and is also the result, although the pace is 1.
    // Attribute 13h at (2, 3) belongs to image cell (1, 2): 16 + 2 + 1.
    m.pc.setMode(7);
    const std::string image = imageOf(2, 3);
    EXPECT_EQ(imbox(m, {1, 1, 2, 3}, str(image), num(1)), num(7));
    EXPECT_EQ(m.row(1, 1, 3, Segment::B000), "ABC");
    EXPECT_EQ(m.row(2, 1, 3, Segment::B000), "BCD");
    EXPECT_EQ(m.attr(2, 3, Segment::B000), 0x13);
    for (const Event& e : m.trace.events())
        if (e.op == Event::Op::Cell) {
            ASSERT_EQ(e.seg, Segment::B000);
        }
    // The other segment keeps its starting state, blanks (20h) in attribute 07h, with character
    // and attribute bytes alternating.
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(m.screen(Segment::B800)[i], i % 2 ? 0x07 : 0x20);
}

TEST(Imbox, ShortOrMissingImagesWriteOnlyTheCellsTheyHoldButWaitEverywhere) {
    const Box box{2, 2, 4, 4};  // 3 x 3 cells, a full image is 18 bytes
    const std::string full = imageOf(3, 3);
    struct Case {
        const char* what;
        Value image;
        int cells;  // image cells wholly in the string
    };
    // A cell counts when both its bytes are in the string, so the count is half the length rounded
    // down, at most 9: 17 bytes hold 8 cells, 9 bytes hold 4, and a lone character byte is not
    // written. Numeric and missing images act like an empty one.
    const Case cases[] = {
        {"full", str(full), 9},
        {"longer", str(full + "xyz"), 9},
        {"one byte short", str(full.substr(0, 17)), 8},
        {"four and a half cells", str(full.substr(0, 9)), 4},
        {"one byte", str(full.substr(0, 1)), 0},
        {"empty", str(""), 0},
        {"numeric", num(12), 0},
        {"missing", Value(), 0},
    };
    for (const Case& c : cases) {
        Machine m;
        m.call("ATT", {num(0), num(0), num(24), num(79), num(0x5A), str("#")});
        // Drops the events of the ATT call, so that the waits gathered below come from IMBOX
        // alone.
        m.trace.clear();
        imbox(m, box, c.image, num(4));
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                const bool held = 3 * j + k < c.cells;
                const size_t at = static_cast<size_t>(2 * (3 * j + k));
                EXPECT_EQ(m.ch(2 + j, 2 + k), held ? static_cast<uint8_t>(full[at]) : '#') << c.what;
                EXPECT_EQ(m.attr(2 + j, 2 + k), held ? static_cast<uint8_t>(full[at + 1]) : 0x5A) << c.what;
            }
        // The same waits whatever the image: 9 row cells of 4 turns, 2 column passes of 3 cells of 2.
        std::vector<Event> waits;
        for (const Event& e : m.trace.events())
            if (e.op == Event::Op::Wait) waits.push_back(e);
        std::vector<Event> expected(9, wait(WaitKind::Cell, 4));
        // The column waits fall between the outer rows and the middle row: 6 waits of 4 turns, 6
        // of 2, then 3 of 4.
        expected.insert(expected.begin() + 6, 6, wait(WaitKind::Cell, 2));
        EXPECT_EQ(waits, expected) << c.what;
    }
}

TEST(Imbox, ReadsNothingPastTheImage) {
    // Image bytes with no zero byte behind them, in storage of exactly their size: any read
    // past the end is out of bounds (the sanitizer build reports it).
    const Box box{1, 1, 4, 6};
    const std::string full = imageOf(4, 6);
    for (size_t len : {size_t{0}, size_t{1}, size_t{13}, full.size() - 1}) {
        std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        // The data() of an empty vector may be null, so length 0 gets a pointer that is not.
        const uint8_t* data = len ? bytes.data() : reinterpret_cast<const uint8_t*>("");
        // Arguments are built by hand so that bytes points straight at the vector's storage. The
        // coordinates go in as top, left, bottom, right.
        Arg args[6];
        const int coords[4] = {box.t, box.l, box.b, box.r};
        for (int k = 0; k < 4; ++k) {
            args[k].type = NUMERIC;
            args[k].i = coords[k];
        }
        args[4].type = CHARACTER;
        args[4].len = static_cast<uint16_t>(len);
        args[4].bytes = data;
        args[5].type = NUMERIC;
        for (int i : {0, 1}) {  // fast runs and per-cell stores
            args[5].i = i;
            SimPc pc;
            ValueResult result;
            IMBOX(ArgList(args, 6), result, pc);
            EXPECT_TRUE(pc.guardsIntact());
            const uint8_t* screen = pc.screen(Segment::B800);
            for (size_t cellIndex = 0; cellIndex < 24; ++cellIndex) {
                const int row = box.t + static_cast<int>(cellIndex / 6), col = box.l + static_cast<int>(cellIndex % 6);
                // A cell is held when its attribute byte, at 2 x cellIndex + 1, is inside the
                // length. With 13 bytes, cells 0 to 5 are held (11 < 13) and cell 6 is not, though
                // its character byte is there; it keeps the blank 20h.
                const bool held = 2 * cellIndex + 1 < len;
                EXPECT_EQ(screen[160 * row + 2 * col], held ? static_cast<uint8_t>(full[2 * cellIndex]) : 0x20);
            }
        }
    }
}

TEST(Imbox, HugeBoxCostsOnlyItsPartOnTheScreen) {
    // Rows and columns 0 to 30000: on the screen lie the top passes of cycles 1 to 25 and the
    // left column passes of cycles 1 to 80; the image holds rows 0 and 1 of the screen.
    const std::string image(65535, 'q');
    Machine m;
    m.call("IMBOX", {num(0), num(0), num(30000), num(30000), str(image), num(2)});
    size_t rowWaits = 0, colWaits = 0, cells = 0, other = 0;
    for (const Event& e : m.trace.events()) {
        if (e.op == Event::Op::Wait && e.n == 2)
            ++rowWaits;
        else if (e.op == Event::Op::Wait && e.n == 1)
            ++colWaits;
        else if (e.op == Event::Op::Cell)
            ++cells;
        else
            ++other;
    }
    // Waits count for cells on the screen whether or not the image reaches them, 2000 for each
    // kind of pass. Stores are fewer: the 160 cells of rows 0 and 1, written once by row passes
    // and again by column passes.
    EXPECT_EQ(rowWaits, 25u * 80u);
    EXPECT_EQ(colWaits, 80u * 25u);
    EXPECT_EQ(cells, 80u * 2u + 80u * 2u);
    EXPECT_EQ(other, 1u);  // the mode query
    for (int row = 0; row < 25; ++row) EXPECT_EQ(m.row(row), std::string(80, row < 2 ? 'q' : ' ')) << row;
    EXPECT_TRUE(m.pc.guardsIntact());
}

}  // namespace
}  // namespace boxkit
