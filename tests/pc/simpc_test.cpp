// The simulated PC: its start state, its services and its recorder.
#include <gtest/gtest.h>

#include <boxkit/pc/pacing.hpp>
#include <boxkit/pc/simpc.hpp>
#include "support/calls.hpp"

namespace boxkit {
namespace {

// Checks the simulated PC on its own: its start state, its memory guards, the services a recorder
// sees, and the wait handler. Two helpers are tested beside it: the pacing arithmetic, which
// clamps instead of wrapping, and MemoryDirectory, which resolves paths against folders added
// beforehand. Most tests build a fresh object, but the directory steps share one and depend on
// their order.
TEST(SimPc, StartsBlankInMode3) {
    SimPc pc;
    EXPECT_EQ(pc.videoMode(), 3);
    for (Segment seg : {Segment::B000, Segment::B800}) {
        const uint8_t* s = pc.screen(seg);
        // A cell is two bytes, the character first and its attribute after it, hence the step of
        // 2.
        for (int i = 0; i < screenBytes; i += 2) {
            ASSERT_EQ(s[i], 0x20);
            ASSERT_EQ(s[i + 1], 0x07);
        }
    }
    EXPECT_NE(pc.videoMemory(Segment::B000), pc.videoMemory(Segment::B800));
    EXPECT_EQ(pc.keyboardFlags().load(), 0);
    EXPECT_EQ(pc.equipmentList() & 0xC000, 0);
    EXPECT_TRUE(pc.guardsIntact());
}

TEST(SimPc, GuardsNoticeAStrayStore) {
    SimPc pc;
    // The index screenBytes is the first byte past the screen's cells. The guard there must hold
    // something other than 0 for this store to be noticed.
    pc.videoMemory(Segment::B000)[screenBytes] = 0;
    EXPECT_FALSE(pc.guardsIntact());
}

TEST(SimPc, PrintersGoIntoTheEquipmentList) {
    SimPc pc;
    pc.setPrinters({0x90, 0x10, 0x98});
    // The printer count sits in the top two bits, so 3 is the most that fits and a list of four
    // throws.
    EXPECT_EQ(pc.equipmentList() >> 14, 3);
    EXPECT_EQ(pc.printerStatus(1), 0x10);
    EXPECT_THROW(pc.setPrinters({1, 2, 3, 4}), std::invalid_argument);
}

TEST(SimPc, RecorderSeesServicesInOrder) {
    test::Machine m;
    m.pc.videoMode();
    m.pc.keyboardFlagsOr(0x40);
    m.pc.equipmentList();
    m.pc.printerStatus(2);
    m.pc.changeDirectory("/x", 2);
    // A wait of zero turns is still recorded.
    m.pc.busyWait(WaitKind::Cell, 0);
    const std::vector<Event> expected{
        test::vidmode(),
        {.op = Event::Op::Kbor, .i = 0x40},
        {.op = Event::Op::Equip},
        {.op = Event::Op::Prnstat, .i = 2},
        {.op = Event::Op::Chdir, .text = "/x"},
        test::wait(WaitKind::Cell, 0),
    };
    EXPECT_EQ(m.trace.events(), expected);
    EXPECT_EQ(m.pc.keyboardFlags().load(), 0x40);
}

TEST(SimPc, WaitHandlerIsToldOfEachBusyWait) {
    SimPc pc;
    uint64_t ring = 0, cell = 0;
    // The conditional picks which variable to add to, so ring collects 3 + 4 and cell only 5.
    pc.setWaitHandler([&](WaitKind k, uint32_t turns) { (k == WaitKind::Ring ? ring : cell) += turns; });
    pc.busyWait(WaitKind::Ring, 3);
    pc.busyWait(WaitKind::Cell, 5);
    pc.busyWait(WaitKind::Ring, 4);
    EXPECT_EQ(ring, 7u);
    EXPECT_EQ(cell, 5u);
}

// What a busy-wait costs saturates: a product or sum past 2^64 ns waits as long as can be,
// never the few nanoseconds a wrapped one would give.
TEST(Pacing, TimesSaturateInsteadOfWrapping) {
    constexpr uint64_t top = UINT64_MAX;
    const struct {
        uint64_t perTurn;
        uint32_t turns;
        uint64_t ns;
    } products[] = {
        {5'000'000, 7, 35'000'000}, {top, 0, 0},         {0, UINT32_MAX, 0},          {top, 1, top},
        {top, 2, top},              {1ull << 63, 2, top}, {(1ull << 63) + 1, 2, top}, {1ull << 32, UINT32_MAX, (1ull << 32) * UINT32_MAX},
    };
    // Wrapped, 2^63 x 2 would give 0 and (2^63 + 1) x 2 would give 2. The last row is 2^64 - 2^32,
    // which still fits and must come out exact.
    for (const auto& p : products) EXPECT_EQ(turnsNs(p.perTurn, p.turns), p.ns) << p.perTurn << " x " << p.turns;
    EXPECT_EQ(millisecondsNs(1500), 1'500'000'000u);
    // The smallest count of milliseconds whose nanoseconds no longer fit in 64 bits.
    EXPECT_EQ(millisecondsNs(top / 1'000'000 + 1), top);
    // This sum reaches the top exactly; one more, on the next line, would wrap to 0.
    EXPECT_EQ(addNs(top - 1, 1), top);
    EXPECT_EQ(addNs(top - 1, 2), top);
    EXPECT_EQ(addNs(3, 4), 7u);
    // As a span to wait for: never negative, and room left to add it to a time point.
    EXPECT_EQ(realSpan(12).count(), 12);
    EXPECT_EQ(realSpan(top).count(), INT64_MAX / 2);
    // Cast straight to a signed count, 2^63 would turn negative.
    EXPECT_EQ(realSpan(1ull << 63).count(), INT64_MAX / 2);
}

TEST(MemoryDirectory, FollowsPathsAndRefusesMissingFolders) {
    MemoryDirectory dir;
    // Adding a path adds its parents too: the first step enters /data, which is never added by
    // itself.
    dir.add("/data/reports");
    dir.add("/tmp");
    struct Step {
        const char* path;
        bool ok;
        const char* after;
    };
    // Each step starts where the one before ended, and a refused one leaves the current folder
    // alone. "/missing/../tmp" fails although it would shorten to /tmp, because each folder on the
    // way must exist. At the root, ".." succeeds and stays there.
    const Step steps[] = {
        {"data", true, "/data"},      {"reports", true, "/data/reports"}, {"..", true, "/data"},
        {"missing", false, "/data"},  {"", false, "/data"},              {"/tmp", true, "/tmp"},
        {"../data/./reports", true, "/data/reports"}, {"/missing/../tmp", false, "/data/reports"},
        {"/", true, "/"},             {"..", true, "/"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(dir.change(s.path), s.ok) << s.path;
        EXPECT_EQ(dir.current(), s.after) << s.path;
    }
}

}  // namespace
}  // namespace boxkit
