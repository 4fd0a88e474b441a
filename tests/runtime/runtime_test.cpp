// The host runtime: values, limits, and calls by name.
#include <gtest/gtest.h>

#include <boxkit/screen/textscreen.hpp>
#include "support/calls.hpp"

namespace boxkit {
namespace {

using test::num;
using test::str;

// The 256 byte values include zero, so a value must carry its length instead of stopping at a
// terminator. 65535 is the largest count that fits in 16 unsigned bits, and one byte more must
// throw.
TEST(Value, StringsUpTo65535BytesOfAnyValue) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(str(all).bytes(), all);
    EXPECT_EQ(str(std::string(65535, 'x')).arg().len, 65535);
    EXPECT_THROW(str(std::string(65536, 'x')), RuntimeError);
}

// The limit here is the largest signed 16-bit number, about half of what strings allow.
TEST(Value, ArraysUpTo32767Elements) {
    EXPECT_EQ(Value::array(std::vector<Value>(32767)).arg().len, 32767);
    EXPECT_THROW(Value::array(std::vector<Value>(32768)), RuntimeError);
}

TEST(Value, CopiesShareStorageAndKeepViewsValid) {
    Value copy;
    {
        // The inner scope destroys the original before the checks, so the views read below must
        // rest on storage that the copy keeps alive, down to the nested array.
        const Value original = Value::array({str("abc"), Value::array({num(1)})});
        copy = original;
    }
    ASSERT_EQ(copy.arg().len, 2);
    EXPECT_EQ(copy.arg().elems[0].bytes[2], 'c');
    EXPECT_EQ(copy.arg().elems[1].elems[0].i, 1);
}

TEST(Value, NumbersKeepTheirForm) {
    EXPECT_FALSE(num(3).isDouble());
    EXPECT_TRUE(num(3.0).isDouble());
    // Equality takes in the form as well as the number, so a routine that returned 3.0 would fail
    // a comparison with num(3).
    EXPECT_NE(num(3), num(3.0));
    EXPECT_EQ(Value::date(2026, 12, 20).year(), 2026);
    EXPECT_EQ(Value::date(2026, 12, 20).day(), 20);
}

TEST(Runtime, FindsRoutinesByNameInAnyCase) {
    EXPECT_EQ(findRoutine("PRNT"), &PRNT);
    EXPECT_EQ(findRoutine("prnt"), &PRNT);
    EXPECT_EQ(findRoutine("Bxx"), &BXX);
    EXPECT_EQ(findRoutine("PRNTX"), nullptr);
    EXPECT_EQ(findRoutine(""), nullptr);
    EXPECT_EQ(findRoutine("VIDMODE"), nullptr);  // internal routines are not callable
    EXPECT_EQ(findRoutine("FILLATTR"), nullptr);
    // Two table entries with the same name but different routines would fail here, because a
    // lookup gives one routine per name.
    for (const RoutineEntry& e : routines()) EXPECT_EQ(findRoutine(e.name), e.routine);
}

TEST(Runtime, UnknownNameIsAnErrorOfTheRuntime) {
    SimPc pc;
    EXPECT_THROW(test::callByName(pc, "NOSUCH", {}), RuntimeError);
}

TEST(Runtime, CallHandsOverArgumentsAndResult) {
    SimPc pc;
    // Mode 7 shows in two ways: it is the value returned, and it sends the text to segment B000.
    pc.setMode(7);
    const Value r = test::callByName(pc, "prnt", {num(0), num(0), str("Hi"), num(0x70)});
    EXPECT_EQ(r, num(7));
    EXPECT_EQ(pc.screen(Segment::B000)[0], 'H');
    EXPECT_EQ(pc.screen(Segment::B000)[1], 0x70);
}

// A routine that reports what it saw, to check how the runtime lays out arguments.
void probe(const ArgList& args, CallResult& result, Pc&) noexcept {
    // Packs two findings into one integer: the argument count times 100, plus the type of the last
    // argument. Arguments are numbered from 1, so the count is also the last index.
    result.retInt(static_cast<int16_t>(args.argCount() * 100 + args.argType(static_cast<int16_t>(args.argCount()))));
}

TEST(Runtime, ManyArgumentsAndByReference) {
    SimPc pc;
    std::vector<Value> values(40, num(1));
    std::vector<Argument> args;
    // The arguments point into the vector of values, which must therefore stay alive and keep its
    // size until the call is over.
    for (const Value& v : values) args.push_back({&v});
    args.back().byReference = true;
    // 0x22 is 34, the type expected for an integer passed by reference, so the probe must return
    // 4034.
    EXPECT_EQ(call(&probe, args, pc), num(40 * 100 + 0x22));
}

}  // namespace
}  // namespace boxkit
