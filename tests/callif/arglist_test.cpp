// The argument list and result as the routines see them: widths, type codes, views.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <boxkit/callif/arglist.hpp>
#include "support/calls.hpp"
#include "support/names.hpp"

namespace boxkit {
namespace {

using test::num;
using test::str;

// One conversion case: a double as a caller may pass it, and the 16-bit value left after the
// fraction is dropped and the low 16 bits are read as signed.
struct IntCase {
    double x;
    int16_t expected;
};

class DoubleToInt16 : public ::testing::TestWithParam<IntCase> {};

TEST_P(DoubleToInt16, TruncatesTowardZeroAndKeepsLow16Bits) {
    EXPECT_EQ(toInt16(GetParam().x), GetParam().expected) << GetParam().x;
}

// Worked cases: 40000 - 65536 gives -25536, 4294967303.9 truncates to 2^32 + 7 and leaves 7, and
// 1099511627779 is 2^40 + 3 and leaves 3. Infinities and NaN must give 0; a plain C++ cast of them
// to an integer type is undefined, so the conversion has to handle them on its own.
INSTANTIATE_TEST_SUITE_P(Values, DoubleToInt16,
                         ::testing::Values(IntCase{2.9, 2}, IntCase{-2.9, -2}, IntCase{0.99, 0}, IntCase{-0.5, 0},
                                           IntCase{40000, -25536}, IntCase{70000, 4464}, IntCase{65535, -1},
                                           IntCase{65536, 0}, IntCase{-32769, 32767}, IntCase{-32768, -32768},
                                           IntCase{32767.99, 32767}, IntCase{4294967303.9, 7},
                                           IntCase{-4294967301.5, -5}, IntCase{1099511627779.0, 3},
                                           IntCase{123456789012345678.0, -3248}, IntCase{-123456789012345678.0, 3248},
                                           IntCase{1.7293822569102705e+18, 0}, IntCase{1e300, 0},
                                           IntCase{std::numeric_limits<double>::infinity(), 0},
                                           IntCase{-std::numeric_limits<double>::infinity(), 0},
                                           IntCase{std::numeric_limits<double>::quiet_NaN(), 0},
                                           IntCase{std::numeric_limits<double>::denorm_min(), 0}),
                         [](const auto& info) { return test::testName(info.param.x); });

// The same wrap for integers: 70000 - 65536 is 4464, -32769 is 0xFFFF7FFF and keeps 0x7FFF, and
// the smallest int32_t, 0x80000000, keeps sixteen zero bits.
TEST(Int32ToInt16, KeepsLow16Bits) {
    EXPECT_EQ(toInt16(int32_t{70000}), 4464);
    EXPECT_EQ(toInt16(int32_t{65535}), -1);
    EXPECT_EQ(toInt16(int32_t{-32769}), 32767);
    EXPECT_EQ(toInt16(std::numeric_limits<int32_t>::min()), 0);
}

// Builds an ArgList over values, some by reference.
struct Args {
    // The views are taken from these values, and a string's view is a pointer to the value's
    // bytes, so the values must stay unchanged while a list over them is in use.
    std::vector<Value> values;
    std::vector<Arg> views;
    Args(std::vector<Value> v, std::vector<bool> byRef = {}) : values(std::move(v)) {
        for (size_t k = 0; k < values.size(); ++k) {
            views.push_back(values[k].arg());
            // byRef may be shorter than values; positions it does not cover are passed by value.
            // The flag is set on the view, so the value itself stays as it was.
            if (k < byRef.size() && byRef[k]) views.back().flags |= BYREF;
        }
    }
    // The list points into views and owns nothing, so the Args object has to outlive it.
    ArgList list() const { return {views.data(), static_cast<uint16_t>(views.size())}; }
};

// Arguments are numbered from 1, so 0 and -1 are as far outside the list as 1 is when the list is
// empty.
TEST(ArgList, NoArgumentsReadAsMissing) {
    const ArgList args;
    EXPECT_EQ(args.argCount(), 0);
    EXPECT_EQ(args.argType(1), NIL);
    EXPECT_EQ(args.argInt(1), 0);
    EXPECT_EQ(args.argStr(1), nullptr);
    EXPECT_EQ(args.argLen(1), 0);
    EXPECT_EQ(args.argType(0), NIL);
    EXPECT_EQ(args.argType(-1), NIL);
}

TEST(ArgList, TypeCodesOfEveryKind) {
    const Args a({Value(), str("x"), num(1), num(1.5), Value::logical(true), Value::date(2026, 12, 20),
                  Value::array({}), Value::block()});
    const ArgList args = a.list();
    EXPECT_EQ(args.argCount(), 8);
    // Whole and fractional numbers share NUMERIC, and a block reports NIL although it still takes
    // up position 8.
    const uint16_t expected[] = {NIL, CHARACTER, NUMERIC, NUMERIC, LOGICAL, DATE, ARRAY, NIL};
    for (int16_t n = 1; n <= 8; ++n) EXPECT_EQ(args.argType(n), expected[n - 1]) << n;
    EXPECT_EQ(args.argType(9), NIL);
}

// A NIL between two values is counted, so argCount cannot tell a routine whether an argument holds
// something; argType has to be asked.
TEST(ArgList, NilArgumentCounts) {
    const Args a({num(1), Value(), num(3)});
    EXPECT_EQ(a.list().argCount(), 3);
    EXPECT_EQ(a.list().argType(2), NIL);
}

// The string "12" is not parsed, and neither a logical nor a date counts as a number: they read as
// 0. Only the last two arguments convert, by truncation and by the 16-bit wrap.
TEST(ArgList, OnlyNumericReadsAsInteger) {
    const Args a({str("12"), Value::logical(true), Value::date(2000, 1, 1), num(-2.9), num(40000)});
    const ArgList args = a.list();
    EXPECT_EQ(args.argInt(1), 0);
    EXPECT_EQ(args.argInt(2), 0);
    EXPECT_EQ(args.argInt(3), 0);
    EXPECT_EQ(args.argInt(4), -2);
    EXPECT_EQ(args.argInt(5), -25536);
}

// A null pointer means that the argument is not a string, while an empty string gives a pointer to
// a zero byte. The length is 0 in both cases, so it cannot tell them apart.
TEST(ArgList, EmptyStringHasAViewOfItsZeroByte) {
    const Args a({str(""), num(5)});
    const ArgList args = a.list();
    EXPECT_EQ(args.argType(1), CHARACTER);
    EXPECT_EQ(args.argLen(1), 0);
    ASSERT_NE(args.argStr(1), nullptr);
    EXPECT_EQ(args.argStr(1)[0], 0);
    EXPECT_EQ(args.argStr(2), nullptr);
    EXPECT_EQ(args.argLen(2), 0);
}

TEST(ArgList, StringViewShowsTheCallersBytesWithZeroBehind) {
    const Args a({str(std::string("a\0b", 3))});
    const ArgList args = a.list();
    // The length counts the zero byte inside the string, so a reader has to go by argLen; index 3
    // is the terminator behind the three bytes.
    ASSERT_EQ(args.argLen(1), 3);
    EXPECT_EQ(args.argStr(1), a.values[0].arg().bytes);  // no copy
    EXPECT_EQ(args.argStr(1)[1], 0);
    EXPECT_EQ(args.argStr(1)[2], 'b');
    EXPECT_EQ(args.argStr(1)[3], 0);
}

// The flag is 0x20 and is combined with the type code: a number, 0x02, reads as 0x22 and an array,
// 0x200, as 0x220. Values, lengths and the types of an array's elements are unaffected.
TEST(ArgList, ByReferenceAddsFlagToTypeOnly) {
    const Args a({num(7), Value(), str("ab"), Value::array({num(1)})}, {true, true, true, true});
    const ArgList args = a.list();
    EXPECT_EQ(args.argType(1), 0x22);
    EXPECT_EQ(args.argInt(1), 7);
    EXPECT_EQ(args.argType(2), 0x20);
    EXPECT_EQ(args.argType(3), 0x21);
    EXPECT_EQ(args.argLen(3), 2);
    EXPECT_EQ(args.argType(4), 0x220);
    EXPECT_EQ(args.arrayLen(4), 1);
    EXPECT_EQ(args.elemType(4, 1), NUMERIC);
}

// An array inside an array shows its type, but its elemLen is 0 and its own elements cannot be
// reached from here.
TEST(ArgList, ElementsReachOneLevel) {
    const Args a({Value::array({Value(), Value::array({str("deep")}), str("x")}), num(3)});
    const ArgList args = a.list();
    EXPECT_EQ(args.arrayLen(1), 3);
    EXPECT_EQ(args.elemType(1, 1), NIL);
    EXPECT_EQ(args.elemType(1, 2), ARRAY);
    EXPECT_EQ(args.elemType(1, 3), CHARACTER);
    EXPECT_EQ(args.elemLen(1, 3), 1);
    EXPECT_EQ(args.elemStr(1, 3)[0], 'x');
    EXPECT_EQ(args.elemLen(1, 2), 0);
    // Outside 1..arrayLen, or on a non-array, elements read as missing.
    EXPECT_EQ(args.elemType(1, 0), NIL);
    EXPECT_EQ(args.elemType(1, 4), NIL);
    EXPECT_EQ(args.elemType(2, 1), NIL);
    EXPECT_EQ(args.arrayLen(2), 0);
    EXPECT_EQ(args.elemStr(2, 1), nullptr);
}

TEST(ArgList, ElementIntegersConvertAsArguments) {
    const Args a({Value::array({num(70000), num(-2.9), str("5")})});
    const ArgList args = a.list();
    EXPECT_EQ(args.elemInt(1, 1), 4464);
    EXPECT_EQ(args.elemInt(1, 2), -2);
    EXPECT_EQ(args.elemInt(1, 3), 0);
}

TEST(CallResult, LastSetterWinsAndRetNilChangesNothing) {
    {
        ValueResult r;
        EXPECT_TRUE(r.value().isNil());
    }
    {
        ValueResult r;
        r.retInt(5);
        // Nothing is cleared by retNil, so the 5 set before it is still the result.
        r.retNil();
        EXPECT_EQ(r.value(), num(5));
    }
    {
        ValueResult r;
        r.retInt(5);
        // The length given is 2, so the zero byte belongs to the result and does not end it.
        const uint8_t two[] = {'h', 0};
        r.retStr(two, 2);
        EXPECT_EQ(r.value(), str(std::string("h\0", 2)));
    }
    {
        ValueResult r;
        // A null pointer with length 0 sets an empty string, which differs from the NIL of a
        // result that was not set.
        r.retStr(nullptr, 0);
        EXPECT_EQ(r.value(), str(""));
    }
    {
        ValueResult r;
        r.retLogical(2);
        EXPECT_EQ(r.value(), Value::logical(true));
        r.retLogical(-1);
        EXPECT_EQ(r.value(), Value::logical(true));
        r.retLogical(0);
        EXPECT_EQ(r.value(), Value::logical(false));
    }
    {
        ValueResult r;
        r.retInt(-1);
        EXPECT_EQ(r.value(), num(-1));
    }
    {
        // A number set after a string replaces it, also once the string has been read.
        ValueResult r;
        const uint8_t ab[] = {'a', 'b', 0};
        r.retStr(ab, 2);
        EXPECT_EQ(r.value(), str("ab"));
        r.retInt(3);
        EXPECT_EQ(r.value(), num(3));
        r.retStr(ab, 1);
        r.retLogical(1);
        r.retInt(7);
        // Three setters run without a read between them, so the string and the logical must both
        // have been dropped by the time take hands out the number.
        EXPECT_EQ(r.take(), num(7));
    }
}

}  // namespace
}  // namespace boxkit
