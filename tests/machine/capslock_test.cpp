// CAPSLOCK: caps lock on, in one step that no other writer of the keyboard byte can split.
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <thread>

#include "machine/events.hpp"
#include <boxkit/machine/machine.hpp>
#include "support/calls.hpp"

namespace boxkit {
namespace {

using namespace test;

TEST(Capslock, SetsCapsLockAndKeepsTheOtherBits) {
    struct Case {
        uint8_t before;
        uint8_t after;
    };
    // 40h caps lock, 20h num lock, 10h scroll lock, 80h insert, 0Fh the shift states.
    for (const Case& c : {Case{0x00, 0x40}, Case{0x40, 0x40}, Case{0x20, 0x60}, Case{0x10, 0x50},
                          Case{0x30, 0x70}, Case{0x8F, 0xCF}, Case{0xBF, 0xFF}, Case{0xFF, 0xFF}}) {
        Machine m;
        m.pc.keyboardFlags() = c.before;
        EXPECT_EQ(m.call("CAPSLOCK", {}), Value());
        EXPECT_EQ(m.pc.keyboardFlags().load(), c.after) << int(c.before);
        EXPECT_EQ(m.trace.events(), std::vector<Event>{kbor(0x40)});
    }
}

TEST(Capslock, IgnoresItsArgumentsAndHandsBackNil) {
    Machine m;
    m.pc.keyboardFlags() = 0x20;
    const Value result = m.call("CAPSLOCK", {num(0), Value::logical(false), str("off"), Value::array({num(1)})});
    EXPECT_TRUE(result.isNil());
    EXPECT_EQ(m.pc.keyboardFlags().load(), 0x60);
    EXPECT_EQ(m.trace.events(), std::vector<Event>{kbor(0x40)});
}

// Another thread stands for the keyboard interrupt: it toggles the other seven bits with
// atomic operations while CAPSLOCK runs again and again. Being the only writer of those bits,
// it knows what they must hold before each of its toggles; a write of CAPSLOCK's that put back
// a stale byte would show there.
TEST(Capslock, NoChangeOfAnotherWriterIsLost) {
    SimPc pc;
    std::atomic<uint8_t>& flags = pc.keyboardFlags();
    flags = 0;
    constexpr int toggles = 4000000;
    constexpr uint8_t masks[] = {0x20, 0x10, 0x01, 0x02, 0x04, 0x08, 0x80, 0x33, 0xBF, 0x9C};
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    int mismatches = 0;
    uint8_t others = 0;

    std::thread keyboard([&] {
        while (!started.load()) std::this_thread::yield();
        for (int i = 0; i < toggles; ++i) {
            const uint8_t mask = masks[i % std::size(masks)];
            const uint8_t before = flags.fetch_xor(mask);
            if ((before & 0xBF) != others) ++mismatches;
            others = static_cast<uint8_t>(others ^ mask);
        }
        done = true;
    });

    // Called directly rather than through the runtime, so that calls come as fast as toggles.
    const ArgList noArgs;
    long calls = 0;
    long nonNil = 0;
    while (!done.load()) {
        ValueResult result;
        CAPSLOCK(noArgs, result, pc);
        if (!result.value().isNil()) ++nonNil;
        if (++calls == 1) started = true;
    }
    keyboard.join();

    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(nonNil, 0);
    EXPECT_EQ(flags.load(), static_cast<uint8_t>(others | 0x40));
    EXPECT_GT(calls, 0);
}

}  // namespace
}  // namespace boxkit
