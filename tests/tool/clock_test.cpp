// The virtual clock that the live view and the GIF draw their frames on, and --turn-ns.
#include <gtest/gtest.h>

#include <vector>

#include "tool/clock.hpp"

namespace boxkit::tool {
namespace {

struct Wait {
    WaitKind kind;
    uint32_t turns;
};

// The indexes of the waits after which a frame is due.
std::vector<size_t> framesAfter(const TurnDurations& turns, uint64_t period, const std::vector<Wait>& waits) {
    // A new clock for each call, so the cases cannot carry time over from one another.
    VirtualClock clock(period);
    std::vector<size_t> due;
    // Each wait adds its index at most once, however many boundaries it crosses, so a repeated
    // frame would not show up as a second entry.
    for (size_t i = 0; i < waits.size(); ++i)
        if (clock.wait(turns, waits[i].kind, waits[i].turns)) due.push_back(i);
    return due;
}

TEST(VirtualClock, AFrameEachTimeABoundaryIsCrossed) {
    // Ring comes first: a Ring turn lasts 7 and a Cell turn 1, against the period of 10 passed
    // below. The first case thus reaches 4, 8, 9, 10 and 20, with frames after waits 3 and 4; five
    // Ring turns reach 35 at once, past 10, 20 and 30, for a single frame.
    const TurnDurations turns{7, 1};
    struct Case {
        const char* what;
        std::vector<Wait> waits;
        std::vector<size_t> due;
    } cases[] = {
        {"short waits add up to a boundary",
         {{WaitKind::Cell, 4}, {WaitKind::Cell, 4}, {WaitKind::Cell, 1}, {WaitKind::Cell, 1}, {WaitKind::Cell, 10}},
         {3, 4}},
        {"landing exactly on a boundary crosses it", {{WaitKind::Cell, 10}, {WaitKind::Cell, 10}}, {0, 1}},
        {"a long wait crossing several boundaries is one frame", {{WaitKind::Ring, 5}, {WaitKind::Cell, 1}}, {0}},
        {"each kind counts its own duration", {{WaitKind::Ring, 1}, {WaitKind::Cell, 2}, {WaitKind::Ring, 1}}, {2}},
        {"zero turns never make a frame", {{WaitKind::Ring, 0}, {WaitKind::Cell, 0}}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(framesAfter(turns, 10, c.waits), c.due) << c.what;
}

TEST(VirtualClock, ZeroDurationsNeverAdvanceAndHugeOnesSaturate) {
    VirtualClock still(16);
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(still.wait(TurnDurations{0, 0}, WaitKind::Ring, 4000000000u));
    EXPECT_EQ(still.now(), 0u);

    VirtualClock clock(16);
    // Three turns of 2^63 - 1 exceed 64 bits, so the sum must clamp to UINT64_MAX; wrapping round
    // would send the clock back to an earlier time.
    EXPECT_TRUE(clock.wait(TurnDurations{UINT64_MAX / 2, 0}, WaitKind::Ring, 3));
    EXPECT_EQ(clock.now(), UINT64_MAX);
    EXPECT_FALSE(clock.advance(5)) << "a saturated clock stays where it is";
    EXPECT_EQ(clock.now(), UINT64_MAX);
}

TEST(VirtualClock, AHugeVirtualTimeIsAVeryLongWaitNeverOneInThePast) {
    using namespace std::chrono_literals;
    EXPECT_EQ(realSpan(0), 0ns);
    EXPECT_EQ(realSpan(1'500'000), 1500us);
    const auto now = std::chrono::steady_clock::now();
    // These values lie on both sides of the largest signed 64-bit count; a plain cast of the last
    // two would give a negative span.
    const uint64_t huge[] = {uint64_t{INT64_MAX} / 2, uint64_t{INT64_MAX}, uint64_t{INT64_MAX} + 1, UINT64_MAX};
    for (const uint64_t ns : huge) {
        // Half of INT64_MAX nanoseconds is about 146 years, so even the smallest value must pass
        // 100 years, and adding the largest to the present must not overflow.
        EXPECT_GT(now + realSpan(ns), now + std::chrono::hours(24 * 365 * 100)) << ns;
        EXPECT_LT(now - realSpan(ns), now) << ns;
    }
    // The clock a turn of 2^63 - 1 ns saturates, as the live view waits on it.
    VirtualClock clock(16);
    clock.wait(TurnDurations{uint64_t{INT64_MAX}, 0}, WaitKind::Ring, 2);
    EXPECT_GT(now + realSpan(clock.now()), now + std::chrono::hours(24));
}

TEST(TurnDurations, ParsedOverTheDefaults) {
    struct Case {
        const char* text;
        bool ok;
        // Ring, then cell, whatever the order in the text; a key left out keeps its default.
        TurnDurations want;
    } cases[] = {
        {"ring=0,cell=0", true, {0, 0}},
        {"cell=3,ring=4", true, {4, 3}},
        {"ring=5", true, {5, periodTurns.cell}},
        {"cell=18446744073709551615", true, {periodTurns.ring, 18446744073709551615u}},
        {"cell=18446744073709551616", false, periodTurns},
        {"", false, periodTurns},
        {"ring=1,ring=2", false, periodTurns},
        {"cell=1,ring=2,cell=1", false, periodTurns},
        {"ring=", false, periodTurns},
        {"ring=1,", false, periodTurns},
        {"ring=-1", false, periodTurns},
        {"ring=1;cell=2", false, periodTurns},
        {"RING=1", false, periodTurns},
        {"ring=1x", false, periodTurns},
        {"tick=1", false, periodTurns},
    };
    for (const Case& c : cases) {
        // Starting from the defaults also shows that a refused text changes nothing:
        // "ring=1,ring=2" fails only at its second item, yet ring must not be left at 1.
        TurnDurations t = periodTurns;
        EXPECT_EQ(parseTurnDurations(c.text, t), c.ok) << c.text;
        EXPECT_EQ(t, c.want) << c.text;
    }
}

}  // namespace
}  // namespace boxkit::tool
