// ALENG and BIGELEM: the elements of an array that hold a value, and its longest string.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "measure/guarded.hpp"
#include <boxkit/measure/measure.hpp>
#include "support/calls.hpp"
#include "support/names.hpp"

namespace boxkit {
namespace {

using namespace test;

// Measures the same arrays with ALENG and BIGELEM and checks the two results side by side. Most
// cases go through the runtime as table rows that give both expected numbers; later tests pass
// arrays by reference, add further arguments and use a very large array. The last test skips the
// runtime and builds the raw arguments by hand, so that the strings can point at memory that
// faults when read.
Value arr(std::vector<Value> elements) { return Value::array(std::move(elements)); }
// Only the length matters to these tests; the content is filler.
Value bytesOf(size_t n) { return str(std::string(n, 'b')); }

struct Case {
    const char* what;
    std::optional<Value> arg;  // omitted when absent
    int32_t aleng;
    int32_t bigelem;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ArrayMeasures : public ::testing::TestWithParam<Case> {};

TEST_P(ArrayMeasures, ThroughTheRuntime) {
    const Case& c = GetParam();
    Machine m;
    std::vector<Value> args;
    if (c.arg) args.push_back(*c.arg);
    EXPECT_EQ(m.call("ALENG", args), num(c.aleng));
    EXPECT_EQ(m.call("BIGELEM", args), num(c.bigelem));
    // Neither routine may ask a service of the PC; both work from the argument alone.
    EXPECT_TRUE(m.trace.events().empty());
}

// BIGELEM takes a length as a signed 16-bit number: 32767 still counts, but 40000 reads as -25536
// and loses to 3. A lone string of 32768 bytes gives 0, as the result never falls below that.
// ALENG still counts such strings. The 6 bytes inside the nested array are not looked at, so the
// answer there is 2.
INSTANTIATE_TEST_SUITE_P(
    Examples, ArrayMeasures,
    ::testing::Values(
        Case{"empty array", arr({}), 0, 0},
        Case{"one NIL", arr({Value()}), 0, 0},
        Case{"two NILs", arr({Value(), Value()}), 0, 0},
        Case{"number, NIL, 1 byte", arr({num(1), Value(), bytesOf(1)}), 2, 1},
        Case{"empty string, false, date, empty array",
             arr({str(""), Value::logical(false), Value::date(1999, 12, 31), arr({})}), 4, 0},
        Case{"2, 4, 1 bytes and a number", arr({bytesOf(2), bytesOf(4), bytesOf(1), num(5)}), 4, 4},
        Case{"two numbers", arr({num(1), num(2)}), 2, 0},
        Case{"two empty strings", arr({str(""), str("")}), 2, 0},
        Case{"nested 6 bytes, then 2 bytes", arr({arr({bytesOf(6)}), bytesOf(2)}), 2, 2},
        Case{"two of 5 bytes", arr({bytesOf(5), bytesOf(5)}), 2, 5},
        Case{"32767 and 3 bytes", arr({bytesOf(32767), bytesOf(3)}), 2, 32767},
        Case{"40000 and 3 bytes", arr({bytesOf(40000), bytesOf(3)}), 2, 3},
        Case{"32768 bytes", arr({bytesOf(32768)}), 1, 0},
        Case{"a string, not an array", str("abc"), 0, 0},
        Case{"a number, not an array", num(5), 0, 0},
        Case{"omitted", std::nullopt, 0, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return testName(info.param.what); });

// A length of 65535 reads as -1, so the empty string's 0 wins. With 10, 32768 and 20 bytes the
// overlong one is passed over and the search goes on to 20.
INSTANTIATE_TEST_SUITE_P(
    FurtherEdges, ArrayMeasures,
    ::testing::Values(
        Case{"NIL argument", Value(), 0, 0},
        Case{"a block reads as NIL", arr({Value::block(), bytesOf(3), Value::block()}), 1, 3},
        Case{"longest last", arr({bytesOf(1), bytesOf(2), bytesOf(300)}), 3, 300},
        Case{"longest first", arr({bytesOf(300), bytesOf(2), bytesOf(1)}), 3, 300},
        Case{"65535 bytes is negative", arr({bytesOf(65535), str("")}), 2, 0},
        Case{"32768 between two", arr({bytesOf(10), bytesOf(32768), bytesOf(20)}), 3, 20},
        Case{"nested arrays are one element", arr({arr({num(1), num(2), num(3)}), arr({Value()})}), 2, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return testName(info.param.what); });

// The test is on the ARRAY bit of argType, so an array passed by reference (220h) is measured,
// and a string or NIL passed by reference (21h, 20h) is not an array.
TEST(ArrayMeasures, ByReference) {
    Machine m;
    const Value array = arr({bytesOf(7), Value(), num(3)});
    const Value text = str("abcdef");
    const Value nil;
    for (const char* name : {"ALENG", "BIGELEM"}) {
        const std::vector<Argument> byRef{{&array, true}};
        // The NIL in the middle is not counted, which leaves 2 of the 3 elements; the longest
        // string has 7 bytes.
        EXPECT_EQ(call(name, byRef, m.pc), num(std::string_view(name) == "ALENG" ? 2 : 7)) << name;
        for (const Value* v : {&text, &nil}) {
            const std::vector<Argument> other{{v, true}};
            EXPECT_EQ(call(name, other, m.pc), num(0)) << name;
        }
    }
}

TEST(ArrayMeasures, FurtherArgumentsAreIgnored) {
    Machine m;
    EXPECT_EQ(m.call("ALENG", {arr({num(1)}), arr({num(1), num(2)})}), num(1));
    EXPECT_EQ(m.call("BIGELEM", {arr({bytesOf(4)}), arr({bytesOf(9)})}), num(4));
    // With NIL in front the answer is 0: the array behind it is not measured in its place.
    EXPECT_EQ(m.call("ALENG", {Value(), arr({num(1), num(2)})}), num(0));
}

// The largest array the runtime builds: the loop must end at its last element.
TEST(ArrayMeasures, LargestArray) {
    // 32767 is also the highest signed 16-bit number, so a counter of that width could not step
    // past the last element.
    std::vector<Value> elements(32767, bytesOf(1));
    elements[100] = Value();
    // The single longest string sits at the very end, so 9 comes out only if the last element is
    // reached. The one NIL set above brings ALENG to 32766.
    elements.back() = bytesOf(9);
    Machine m;
    const Value array = arr(std::move(elements));
    EXPECT_EQ(m.call("ALENG", {array}), num(32766));
    EXPECT_EQ(m.call("BIGELEM", {array}), num(9));
}

// BIGELEM reads lengths only: the elements' bytes here lie on a page that cannot be read.
TEST(ArrayMeasures, LengthsAreReadWithoutTouchingBytes) {
    // With no bytes to hold, data() points straight at the start of the inaccessible page, so
    // reading even one byte would fault.
    const GuardedBytes nothing("");
    // Filled in by hand because the lengths must claim bytes that cannot be read.
    Arg elements[3];
    for (Arg& e : elements) {
        e.type = CHARACTER;
        e.bytes = nothing.data();  // the first byte behind it is already unreadable
    }
    // The longest stands in the middle, so neither the first nor the last length can pass for the
    // answer.
    elements[0].len = 5;
    elements[1].len = 12;
    elements[2].len = 3;
    Arg array;
    array.type = ARRAY;
    array.len = 3;
    array.elems = elements;
    SimPc pc;
    ValueResult big;
    // Called directly with a list of one argument, so that the routine gets exactly these
    // pointers.
    BIGELEM(ArgList(&array, 1), big, pc);
    EXPECT_EQ(big.value(), num(12));
    ValueResult count;
    ALENG(ArgList(&array, 1), count, pc);
    EXPECT_EQ(count.value(), num(3));
}

}  // namespace
}  // namespace boxkit
