// Seeded random checks of the animated boxes: what a box leaves on the screen, what it waits,
// and that boxes anywhere, with any image, store nothing outside the screen.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <boxkit/screen/textscreen.hpp>
#include "support/calls.hpp"
#include "support/random.hpp"

namespace boxkit {
namespace {

using namespace test;

// Random bytes in every cell of the colour segment, unrecorded.
void randomScreen(Machine& m, Random& rng) {
    uint8_t* p = m.pc.videoMemory(Segment::B800);
    for (int i = 0; i < 4000; ++i) p[i] = rng.byte();
}

std::vector<uint8_t> snapshot(const Machine& m) { return {m.screen(), m.screen() + 4000}; }

// The frame position a border cell of box (t, l, b, r) shows, stated by where the cell lies:
// the bottom row wins over the top row, the right column over the left; -1 for the interior.
int framePosition(int row, int col, int t, int l, int b, int r) {
    if (row == b) return col == r ? 4 : col == l ? 6 : 5;
    if (row == t) return col == r ? 2 : col == l ? 0 : 1;
    if (col == r) return 3;
    if (col == l) return 7;
    return -1;
}

// FILLATTR's test of a rectangle: its corners compared as unsigned 16-bit numbers, so that a
// rectangle whose top or left is negative (and its bottom or right not) paints nothing at all;
// any other paints the part of it that lies on the screen.
bool fillattrPaints(int t, int l, int b, int r) {
    return static_cast<uint16_t>(t) <= static_cast<uint16_t>(b) && static_cast<uint16_t>(l) <= static_cast<uint16_t>(r);
}

// The shadow toward keypad corner s: the box moved one row and one column that way, less the
// box, painted by FILLATTR in two pieces: the column beside the box (with the far corner toward
// 1 and 3) and the row beside it (with the far corner toward 7 and 9). So a box at column 0 has
// no shadow toward 7: that row piece starts in column -1.
bool inShadow(int row, int col, int t, int l, int b, int r, int s) {
    struct Piece {
        int t, l, b, r;
    };
    Piece pieces[2];
    switch (s) {
        case 1: pieces[0] = {t + 1, l - 1, b + 1, l - 1}, pieces[1] = {b + 1, l, b + 1, r - 1}; break;
        case 3: pieces[0] = {t + 1, r + 1, b + 1, r + 1}, pieces[1] = {b + 1, l + 1, b + 1, r + 1}; break;
        case 7: pieces[0] = {t, l - 1, b - 1, l - 1}, pieces[1] = {t - 1, l - 1, t - 1, r - 1}; break;
        case 9: pieces[0] = {t, r + 1, b - 1, r + 1}, pieces[1] = {t - 1, l + 1, t - 1, r + 1}; break;
        default: return false;
    }
    for (const Piece& p : pieces)
        if (fillattrPaints(p.t, p.l, p.b, p.r) && row >= p.t && row <= p.b && col >= p.l && col <= p.r) return true;
    return false;
}

// A box on the screen, top-left drawn first: (t, l, b, r) with t <= b and l <= r.
std::array<int, 4> randomBox(Random& rng) {
    const int t = rng.between(0, 24);
    const int b = rng.between(t, 24);
    const int l = rng.between(0, 79);
    const int r = rng.between(l, 79);
    return {t, l, b, r};
}

TEST(AnimProperty, XbxxLeavesTheBoxItsFrameAndItsShadow) {
    Random rng(4242);
    for (int round = 0; round < 400; ++round) {
        const auto [t, l, b, r] = randomBox(rng);
        const int attr = rng.between(-512, 1023);
        const int s = rng.between(0, 9);
        const int shadowAttr = rng.between(-3, 255);
        const int pace = rng.between(-3, 23);
        std::string frame;
        for (int k = 0; k < 9; ++k) frame += static_cast<char>(rng.byte());
        if (round % 4 == 0) frame[8] = '\0';

        Machine m;
        randomScreen(m, rng);
        const std::vector<uint8_t> before = snapshot(m);
        ASSERT_EQ(m.call("XBXX", {num(t), num(l), num(b), num(r), num(attr), num(s), num(shadowAttr), str(frame),
                                  num(pace)}),
                  num(3));
        const std::string where = std::to_string(t) + "," + std::to_string(l) + "," + std::to_string(b) + "," +
                                  std::to_string(r) + " s" + std::to_string(s);
        const int painted = shadowAttr < 0 ? 7 : shadowAttr;
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) {
                const size_t i = static_cast<size_t>(160 * row + 2 * col);
                if (row >= t && row <= b && col >= l && col <= r) {
                    const int pos = framePosition(row, col, t, l, b, r);
                    const uint8_t expected = pos >= 0               ? static_cast<uint8_t>(frame[static_cast<size_t>(pos)])
                                             : frame[8] == '\0' ? before[i]
                                                                  : static_cast<uint8_t>(frame[8]);
                    ASSERT_EQ(m.ch(row, col), expected) << where << " at " << row << "," << col;
                    ASSERT_EQ(m.attr(row, col), attr & 0xFF) << where << " at " << row << "," << col;
                } else if (inShadow(row, col, t, l, b, r, s)) {
                    ASSERT_EQ(m.ch(row, col), before[i]) << where << " at " << row << "," << col;
                    ASSERT_EQ(m.attr(row, col), painted & 0xFF) << where << " at " << row << "," << col;
                } else {
                    ASSERT_EQ(m.ch(row, col), before[i]) << where << " at " << row << "," << col;
                    ASSERT_EQ(m.attr(row, col), before[i + 1]) << where << " at " << row << "," << col;
                }
            }

        // Rings: one more than the smaller half-extent, and one more again when either
        // extent has an even number of cells (its centre lies off the middle).
        const int hr = (b - t) / 2, hc = (r - l) / 2;
        const int rings = 1 + std::min(hr, hc) + ((b - t) % 2 == 1 || (r - l) % 2 == 1 ? 1 : 0);
        const uint32_t turns = pace <= 0 ? 0u : static_cast<uint32_t>((pace + 4) / 5);
        int queries = 0, waits = 0;
        for (const Event& e : m.trace.events()) {
            if (e.op == Event::Op::Vidmode) ++queries;
            if (e.op == Event::Op::Wait) {
                ++waits;
                ASSERT_EQ(e, wait(WaitKind::Ring, turns)) << where;
            }
        }
        EXPECT_EQ(waits, rings - 1) << where;
        const bool shadow = s == 1 || s == 3 || s == 7 || s == 9;
        EXPECT_EQ(queries, 1 + 2 * std::abs(hr - hc) + 4 * rings + (shadow ? 2 : 0)) << where;
    }
}

TEST(AnimProperty, ImboxWithAFullImageRestoresTheBoxAndWaitsByTheFormula) {
    Random rng(777);
    for (int round = 0; round < 400; ++round) {
        const auto [t, l, b, r] = randomBox(rng);
        const int pace = rng.between(-4, 9);
        const int h = b - t + 1, w = r - l + 1;
        std::string image;
        for (int k = 0; k < 2 * h * w; ++k) image += static_cast<char>(rng.byte());

        Machine m;
        randomScreen(m, rng);
        const std::vector<uint8_t> before = snapshot(m);
        ASSERT_EQ(m.call("IMBOX", {num(t), num(l), num(b), num(r), str(image), num(pace)}), num(3));
        const std::string where =
            std::to_string(t) + "," + std::to_string(l) + "," + std::to_string(b) + "," + std::to_string(r);
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) {
                const size_t i = static_cast<size_t>(160 * row + 2 * col);
                if (row >= t && row <= b && col >= l && col <= r) {
                    const size_t at = static_cast<size_t>(2 * (w * (row - t) + col - l));
                    ASSERT_EQ(m.ch(row, col), static_cast<uint8_t>(image[at])) << where;
                    ASSERT_EQ(m.attr(row, col), static_cast<uint8_t>(image[at + 1])) << where;
                } else {
                    ASSERT_EQ(m.ch(row, col), before[i]) << where;
                    ASSERT_EQ(m.attr(row, col), before[i + 1]) << where;
                }
            }

        // Every row pass covers the box once; the column passes are cycles 1 to min(h / 2, w),
        // two of h cells each. Every cell is stored, then waited for.
        const int rowTurns = pace > 0 ? pace : 0;
        const int colTurns = pace / 2 > 0 ? pace / 2 : 0;
        const int colCells = 2 * h * std::min(h / 2, w);
        const auto& ev = m.trace.events();
        ASSERT_EQ(ev.size(), 1 + 2 * static_cast<size_t>(h * w + colCells)) << where;
        uint64_t total = 0;
        for (size_t k = 1; k < ev.size(); k += 2) {
            ASSERT_EQ(ev[k].op, Event::Op::Cell) << where;
            ASSERT_EQ(ev[k + 1].op, Event::Op::Wait) << where;
            ASSERT_EQ(ev[k + 1].kind, WaitKind::Cell) << where;
            total += ev[k + 1].n;
        }
        EXPECT_EQ(total, static_cast<uint64_t>(h * w * rowTurns + colCells * colTurns)) << where;
    }
}

// IMBOX as the algorithm states it, cell by cell over the whole box without clipping: the
// events it records for the cells that lie on the screen.
std::vector<Event> referenceImbox(int t, int l, int b, int r, const std::string* image, int16_t pace) {
    std::vector<Event> out{vidmode()};
    const int h = b - t + 1, w = r - l + 1;
    if (h <= 0 || w <= 0) return out;
    const uint32_t rowTurns = pace > 0 ? static_cast<uint32_t>(pace) : 0;
    const uint32_t colTurns = pace / 2 > 0 ? static_cast<uint32_t>(pace / 2) : 0;
    const auto visit = [&](int row, int col, int j, int k, uint32_t turns) {
        if (row < 0 || row > 24 || col < 0 || col > 79) return;
        const int64_t at = 2 * (int64_t{w} * j + k);
        if (image && at + 1 < static_cast<int64_t>(image->size()))
            out.push_back(cell(80 * row + col, static_cast<uint8_t>((*image)[static_cast<size_t>(at)]),
                               static_cast<uint8_t>((*image)[static_cast<size_t>(at + 1)])));
        out.push_back(wait(WaitKind::Cell, turns));
    };
    int rowsLeft = h;
    for (int k = 1;; ++k) {
        for (int col = l; col <= r; ++col) visit(t + k - 1, col, k - 1, col - l, rowTurns);
        if (--rowsLeft == 0) break;
        for (int col = l; col <= r; ++col) visit(b - k + 1, col, h - k, col - l, rowTurns);
        --rowsLeft;
        if (k <= w) {
            for (int row = t; row <= b; ++row) visit(row, l + k - 1, row - t, k - 1, colTurns);
            for (int row = t; row <= b; ++row) visit(row, r - k + 1, row - t, w - k, colTurns);
        }
        if (rowsLeft == 0) break;
    }
    return out;
}

// The screen that these events leave behind.
std::vector<uint8_t> applied(std::vector<uint8_t> screen, const std::vector<Event>& events) {
    for (const Event& e : events)
        if (e.op == Event::Op::Cell) {
            screen[2 * e.i] = e.ch;
            screen[2 * e.i + 1] = e.attr;
        }
    return screen;
}

TEST(AnimProperty, ImboxAnywhereMatchesTheUnclippedAlgorithm) {
    Random rng(31337);
    for (int round = 0; round < 1500; ++round) {
        const int t = rng.between(-40, 40);
        const int b = t + rng.between(-3, 60);
        const int l = rng.between(-100, 150);
        const int r = l + rng.between(-2, 110);
        const auto pace = static_cast<int16_t>(rng.between(-3, 5));
        const int h = b - t + 1, w = r - l + 1;
        const size_t full = h > 0 && w > 0 ? static_cast<size_t>(2 * h * w) : 0;
        // A full image, a shorter one, or none at all.
        const int kind = round % 3;
        std::string image;
        const size_t len = kind == 0 ? full : static_cast<size_t>(rng.between(0, static_cast<int>(full)));
        for (size_t k = 0; k < len; ++k) image += static_cast<char>(rng.byte());
        const Value imageArg = kind == 2 ? num(7) : str(image);
        const std::string where = std::to_string(t) + "," + std::to_string(l) + "," + std::to_string(b) + "," +
                                  std::to_string(r) + " len " + std::to_string(len) + " pace " + std::to_string(pace);

        Machine m;
        randomScreen(m, rng);
        const std::vector<uint8_t> before = snapshot(m);
        m.call("IMBOX", {num(t), num(l), num(b), num(r), imageArg, num(pace)});
        ASSERT_TRUE(m.pc.guardsIntact()) << where;
        const std::vector<Event> expected = referenceImbox(t, l, b, r, kind == 2 ? nullptr : &image, pace);
        ASSERT_EQ(m.trace.events(), expected) << where;
        ASSERT_EQ(snapshot(m), applied(before, expected)) << where;

        // Unrecorded, the passes that wait no turns go to the screen as runs: the same picture.
        Machine quiet;
        quiet.pc.attach(nullptr);
        uint8_t* p = quiet.pc.videoMemory(Segment::B800);
        std::copy(before.begin(), before.end(), p);
        quiet.call("IMBOX", {num(t), num(l), num(b), num(r), imageArg, num(pace)});
        ASSERT_TRUE(quiet.pc.guardsIntact()) << where;
        ASSERT_EQ(snapshot(quiet), snapshot(m)) << where;
    }
}

const int extremes[] = {-32768, -32767, -30000, -81, -80, -2, -1, 0, 1, 24, 25, 79, 80, 30000, 32767};

TEST(AnimProperty, BoxesFarOffTheScreenStayInsideIt) {
    // IMBOX with short, missing and odd images; XBXX repairs its box but not its shadow.
    const std::string image(4001, 'z');
    const Value images[] = {str(image), str("zz"), str(""), Value(), num(3)};
    for (int t : extremes)
        for (int l : extremes)
            for (int b : {-32768, -1, 0, 12, 24, 25, 32767})
                for (int r : {-32768, -1, 0, 40, 79, 80, 32767}) {
                    Machine m;
                    m.pc.attach(nullptr);
                    for (const Value& img : images) m.call("IMBOX", {num(t), num(l), num(b), num(r), img, num(0)});
                    ASSERT_TRUE(m.pc.guardsIntact()) << t << "," << l << "," << b << "," << r;
                    for (int s : {1, 3, 7, 9}) m.call("XBXX", {num(t), num(l), num(b), num(r), num(0x1F), num(s), num(8)});
                    ASSERT_TRUE(m.pc.guardsIntact()) << t << "," << l << "," << b << "," << r;
                }
}

TEST(AnimProperty, XbxxDrawsTheSameWithAndWithoutARecorder) {
    Random rng(99);
    const auto pick = [&] { return extremes[rng.between(0, static_cast<int>(std::size(extremes)) - 1)]; };
    for (int round = 0; round < 200; ++round) {
        const int t = pick(), l = pick(), b = pick(), r = pick();
        const int s = rng.between(0, 9);
        const std::vector<Value> args{num(t), num(l), num(b), num(r), num(0x2E), num(s), num(-1), str("abcdefgh#"),
                                      num(0)};
        Machine recorded, quiet;
        quiet.pc.attach(nullptr);
        recorded.call("XBXX", args);
        quiet.call("XBXX", args);
        ASSERT_EQ(snapshot(recorded), snapshot(quiet));
        ASSERT_TRUE(quiet.pc.guardsIntact());
    }
}

}  // namespace
}  // namespace boxkit
