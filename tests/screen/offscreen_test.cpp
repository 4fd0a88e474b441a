// Coordinates far off the screen: cells there are skipped, nothing lands outside the screen,
// and what lies on the screen is exactly what an unclipped drawing would show there.
#include <gtest/gtest.h>

#include "support/calls.hpp"
#include "support/random.hpp"

namespace boxkit {
namespace {

using namespace test;

const int extremes[] = {-32768, -32767, -200, -81, -80, -26, -25, -2, -1, 0, 1, 23, 24, 25, 26, 78, 79, 80, 81, 200, 32767};

TEST(OffScreen, PrntSkipsIndexesOutsideTheScreen) {
    for (int row : extremes)
        for (int col : extremes) {
            Machine m;
            const std::string text(100, 'x');
            m.call("PRNT", {num(row), num(col), str(text), num(0x70)});
            ASSERT_TRUE(m.pc.guardsIntact());
            // Cell i shows x exactly when start <= i < start + 100.
            const int start = 80 * static_cast<int16_t>(row) + static_cast<int16_t>(col);
            for (int i = 0; i < 2000; ++i) {
                const bool written = i >= start && i < start + 100;
                ASSERT_EQ(m.screen()[2 * i], written ? 'x' : ' ') << row << "," << col << " cell " << i;
            }
        }
}

// An unclipped reference painter: every screen cell that the rectangle covers.
bool inRect(int row, int col, int t, int l, int b, int r) {
    if (static_cast<uint16_t>(t) > static_cast<uint16_t>(b) || static_cast<uint16_t>(l) > static_cast<uint16_t>(r))
        return false;
    return row >= t && row <= b && col >= l && col <= r;
}

TEST(OffScreen, AttMatchesAnUnclippedPainter) {
    Random rng(20261220);
    const auto pick = [&] { return extremes[rng.between(0, static_cast<int>(std::size(extremes)) - 1)]; };
    for (int round = 0; round < 3000; ++round) {
        const int t = pick(), l = pick(), b = pick(), r = pick();
        Machine m;
        m.pc.attach(nullptr);
        m.call("ATT", {num(t), num(l), num(b), num(r), num(0x4F), str("#")});
        ASSERT_TRUE(m.pc.guardsIntact());
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col)
                ASSERT_EQ(m.ch(row, col), inRect(row, col, t, l, b, r) ? '#' : ' ')
                    << t << "," << l << "," << b << "," << r << " at " << row << "," << col;
    }
}

TEST(OffScreen, BoxesAndShadowsAtEveryEdgeStayInside) {
    for (int t : extremes)
        for (int b : {-1, 0, 5, 24, 25, 32767})
            for (int lr : {-32768, -1, 0, 79, 80})
                for (int s : {1, 3, 7, 9}) {
                    Machine m;
                    m.pc.attach(nullptr);
                    m.call("BXX", {num(t), num(lr), num(b), num(lr + 5), num(0x1F), num(s), num(0x08)});
                    ASSERT_TRUE(m.pc.guardsIntact()) << t << "," << lr << "," << b << " shadow " << s;
                }
}

TEST(OffScreen, ShadowOfABoxInTheCornerIsClippedNotWrapped) {
    Machine m;
    m.call("BXX", {num(0), num(0), num(2), num(3), num(0x1F), num(7), num(0x08)});
    // The shadow falls above and left of the screen: nothing of it is drawn anywhere.
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col)
            if (row > 2 || col > 3) {
                ASSERT_EQ(m.attr(row, col), 0x07) << row << "," << col;
            }

    Machine right;
    right.call("BXX", {num(0), num(76), num(2), num(79), num(0x1F), num(3), num(0x08)});
    EXPECT_EQ(right.attr(1, 0), 0x07);  // no wrap onto column 0 of the next row
    EXPECT_EQ(right.attr(3, 77), 0x08);
    EXPECT_EQ(right.attr(3, 79), 0x08);
}

}  // namespace
}  // namespace boxkit
