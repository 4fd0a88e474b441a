// TAKEOUT: the piece of a string between two occurrences of a one-byte delimiter.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "measure/guarded.hpp"
#include <boxkit/measure/measure.hpp>
#include "support/calls.hpp"

namespace boxkit {
namespace {

using namespace test;

// TAKEOUT through the runtime; n omitted when absent. The routine touches nothing of the PC.
Value takeout(const Value& source, const Value& delimiter, std::optional<Value> n) {
    Machine m;
    std::vector<Value> args{source, delimiter};
    if (n) args.push_back(*n);
    Value out = m.call("TAKEOUT", args);
    EXPECT_TRUE(m.trace.events().empty());
    return out;
}

Value takeout(std::string_view source, std::string_view delimiter, int32_t n) {
    return takeout(str(source), str(delimiter), num(n));
}

// The result is always CHARACTER, never NIL, even when empty.
::testing::AssertionResult isString(const Value& v, std::string_view expected) {
    if (v.kind() != Value::Kind::Character) return ::testing::AssertionFailure() << "result is not CHARACTER";
    if (v.bytes() != expected)
        return ::testing::AssertionFailure() << "result of " << v.bytes().size() << " bytes, expected "
                                             << expected.size() << ": \"" << v.bytes().substr(0, 60) << "\"";
    return ::testing::AssertionSuccess();
}

struct PieceCase {
    const char* source;
    const char* delimiter;
    std::optional<int32_t> n;
    const char* expected;
};

TEST(Takeout, PiecesOfAList) {
    const PieceCase cases[] = {
        {"alpha,beta,gamma", ",", 1, "alpha"},
        {"alpha,beta,gamma", ",", 2, "beta"},
        {"alpha,beta,gamma", ",", 3, "gamma"},
        {"alpha,beta,gamma", ",", 4, ""},
        {"alpha,beta,gamma", ",", 0, ""},
        {"alpha,beta,gamma", ",", -1, ""},
        {"alpha,beta,gamma", ",", std::nullopt, ""},
        {"alpha,,gamma", ",", 2, ""},
        {"alpha,,gamma", ",", 3, "gamma"},
        {",beta", ",", 1, ""},
        {",beta", ",", 2, "beta"},
        {"alpha,", ",", 1, "alpha"},
        {"alpha,", ",", 2, ""},
        {"alpha,", ",", 3, ""},
        {"", ",", 1, ""},
        {"abc", ",", 1, "abc"},
        {"abc", ",", 2, ""},
        {"a;b", ";x", 2, "b"},
        {"a,b", "", 1, "a,b"},
        {"a,b", "", 2, ""},
        {",,", ",", 1, ""},
        {",,", ",", 2, ""},
        {",,", ",", 3, ""},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " / " + c.delimiter + " / " + (c.n ? std::to_string(*c.n) : "omitted"));
        Machine m;
        std::vector<Value> args{str(c.source), str(c.delimiter)};
        if (c.n) args.push_back(num(*c.n));
        EXPECT_TRUE(isString(m.call("TAKEOUT", args), c.expected));
    }
}

TEST(Takeout, EmptySourceHasOneEmptyPieceForEveryN) {
    for (int32_t n : {-32768, -1, 0, 1, 2, 32767}) EXPECT_TRUE(isString(takeout("", ",", n), "")) << n;
}

// n - 1 is the count of delimiters to pass, as an unsigned 16-bit number: n = 0 passes
// 65535 of them, a negative n passes 65535 + n.
TEST(Takeout, OccurrenceNumberCountsInUnsigned16Bits) {
    const std::string commas(65535, ',');
    EXPECT_TRUE(isString(takeout(commas, ",", 0), ""));   // piece 65536: the empty piece behind the last
    EXPECT_TRUE(isString(takeout(commas, ",", -1), ""));  // piece 65535: between the last two
    EXPECT_TRUE(isString(takeout(std::string(65534, ',') + "x", ",", -1), "x"));
    EXPECT_TRUE(isString(takeout(std::string(65532, ',') + "x,y", ",", -3), "x"));
    EXPECT_TRUE(isString(takeout(std::string(65532, ',') + "x,y", ",", -2), "y"));
    EXPECT_TRUE(isString(takeout(std::string(65532, ',') + "x,y", ",", -1), ""));
    // -32768 asks for piece 32768, which a signed count would never reach.
    EXPECT_TRUE(isString(takeout(std::string(32767, ',') + "z", ",", -32768), "z"));
    EXPECT_TRUE(isString(takeout(std::string(32766, ',') + "z,", ",", 32767), "z"));
    // Fewer delimiters than a negative n passes: no such piece.
    EXPECT_TRUE(isString(takeout("a,b,c", ",", -1), ""));
    EXPECT_TRUE(isString(takeout(std::string(65533, ',') + "x", ",", -1), ""));
}

TEST(Takeout, OccurrenceNumberReadsAsA16BitInteger) {
    const Value source = str("a,b,c");
    const Value comma = str(",");
    EXPECT_TRUE(isString(takeout(source, comma, num(2.9)), "b"));
    EXPECT_TRUE(isString(takeout(source, comma, num(65537)), "a"));
    EXPECT_TRUE(isString(takeout(source, comma, num(0.99)), ""));
    EXPECT_TRUE(isString(takeout(source, comma, str("2")), ""));
    EXPECT_TRUE(isString(takeout(source, comma, Value()), ""));
    EXPECT_TRUE(isString(takeout(source, comma, Value::logical(true)), ""));
}

TEST(Takeout, LongPiecesComeBackWhole) {
    for (size_t size : {size_t{998}, size_t{999}, size_t{1000}, size_t{5000}}) {
        SCOPED_TRACE(size);
        std::string piece(size, 'p');
        for (size_t i = 0; i < size; i += 7) piece[i] = static_cast<char>('a' + i % 26);
        EXPECT_TRUE(isString(takeout("head," + piece + ",tail", ",", 2), piece));
        EXPECT_TRUE(isString(takeout("head," + piece, ",", 2), piece));
        EXPECT_TRUE(isString(takeout(piece + ",tail", ",", 1), piece));
    }
    const std::string whole(65535, 'w');
    EXPECT_TRUE(isString(takeout(whole, ",", 1), whole));
    EXPECT_TRUE(isString(takeout(whole, "", 1), whole));
    std::string led(65535, 'w');
    led[0] = ',';
    EXPECT_TRUE(isString(takeout(led, ",", 2), std::string_view(led).substr(1)));
}

// Every piece of sources with delimiters at many densities and spacings, against the pieces
// split out one byte at a time: long pieces and short ones, runs of delimiters, pieces that
// straddle the 16- and 256-byte blocks the count moves in, and asking one past the last.
TEST(Takeout, EveryPieceAtEveryDensity) {
    struct Layout {
        size_t length;
        size_t every;   // a delimiter every that many bytes (0: none by spacing)
        size_t offset;  // the first one at this position
        unsigned seed;  // nonzero: also scatter delimiters pseudo-randomly, one in `every` on average
    };
    const Layout layouts[] = {
        {1000, 2, 0, 0},    {1000, 2, 1, 0},   {4099, 3, 2, 0},      {4099, 7, 5, 0},   {5000, 16, 15, 0},
        {5000, 17, 0, 0},   {6000, 65, 64, 0}, {9000, 129, 300, 0},  {9000, 255, 0, 0}, {9000, 257, 1, 0},
        {70, 1, 0, 0},      {3000, 0, 0, 0},   {3000, 4, 0, 11},     {3000, 40, 0, 12}, {65535, 2, 1, 0},
        {65535, 300, 7, 0}, {2000, 9, 0, 13},  {600, 200, 199, 14},
    };
    for (const Layout& l : layouts) {
        std::string source(l.length, 'a');
        if (l.every != 0)
            for (size_t i = l.offset; i < l.length; i += l.every) source[i] = ';';
        unsigned state = l.seed;
        if (l.seed != 0)
            for (char& ch : source) {
                state = state * 1103515245u + 12345u;
                if ((state >> 16) % l.every == 0) ch = ';';
            }
        for (size_t i = 0; i < l.length; ++i)
            if (source[i] == 'a') source[i] = static_cast<char>('a' + i % 26);
        std::vector<std::string_view> pieces;
        size_t from = 0;
        for (size_t i = 0; i <= l.length; ++i)
            if (i == l.length || source[i] == ';') {
                pieces.push_back(std::string_view(source).substr(from, i - from));
                from = i + 1;
            }
        SCOPED_TRACE(testing::Message() << l.length << " bytes, every " << l.every << " from " << l.offset);
        // The source ends right in front of a page that cannot be read.
        const GuardedBytes guarded(source);
        Arg view[3];
        view[0].type = CHARACTER;
        view[0].bytes = guarded.data();
        view[0].len = static_cast<uint16_t>(l.length);
        const Value semicolon = str(";");
        view[1] = semicolon.arg();
        const size_t count = std::min<size_t>(pieces.size() + 1, 65535);
        for (size_t n = 1; n <= count; n += (n < 300 || count - n < 300) ? 1 : 37) {
            const std::string_view expected = n <= pieces.size() ? pieces[n - 1] : std::string_view();
            const Value number = num(static_cast<int32_t>(n));
            view[2] = number.arg();
            SimPc pc;
            ValueResult result;
            TAKEOUT(ArgList(view, 3), result, pc);
            ASSERT_TRUE(isString(result.value(), expected)) << "piece " << n;
        }
    }
}

// Any byte from 01h to FFh delimits, compared exactly: no case folding, no sign trouble.
TEST(Takeout, AnyNonZeroByteDelimits) {
    for (int d : {0x01, 0x09, 0x20, 0x41, 0x7F, 0x80, 0xC4, 0xFE, 0xFF}) {
        SCOPED_TRACE(d);
        const std::string delimiter(1, static_cast<char>(d));
        // The neighbours of the delimiter byte in the pieces must not count as delimiters.
        const std::string near{static_cast<char>(d - 1), static_cast<char>(d == 0xFF ? 0x7F : d + 1)};
        const std::string source = "x" + delimiter + near + delimiter + "z";
        EXPECT_TRUE(isString(takeout(source, delimiter, 1), "x"));
        EXPECT_TRUE(isString(takeout(source, delimiter, 2), near));
        EXPECT_TRUE(isString(takeout(source, delimiter, 3), "z"));
        EXPECT_TRUE(isString(takeout(source, delimiter, 4), ""));
    }
    EXPECT_TRUE(isString(takeout("xAyaz", "a", 1), "xAy"));
    EXPECT_TRUE(isString(takeout("xAyaz", "A", 2), "yaz"));
    EXPECT_TRUE(isString(takeout("one two  three", " ", 4), "three"));
}

// Zero bytes in the source are ordinary bytes: delimiters are found over the whole length.
TEST(Takeout, ZeroBytesInTheSourceAreOrdinary) {
    using namespace std::string_literals;
    EXPECT_TRUE(isString(takeout("a\0b,c\0"s, ",", 1), "a\0b"s));
    EXPECT_TRUE(isString(takeout("a\0b,c\0"s, ",", 2), "c\0"s));
    EXPECT_TRUE(isString(takeout("\0,x"s, ",", 2), "x"));
    EXPECT_TRUE(isString(takeout("\0\0,\0"s, ",", 1), "\0\0"s));
    EXPECT_TRUE(isString(takeout("a\0b"s, "", 1), "a\0b"s));
    EXPECT_TRUE(isString(takeout("a\0b"s, "", 2), ""));
    EXPECT_TRUE(isString(takeout("\0abc"s, "", 1), "\0abc"s));
    // A delimiter argument that starts with a zero byte gives no delimiter byte at all.
    EXPECT_TRUE(isString(takeout("a,b\0c"s, "\0,"s, 1), "a,b\0c"s));
    EXPECT_TRUE(isString(takeout("a,b\0c"s, "\0,"s, 2), ""));
}

TEST(Takeout, ArgumentsOfOtherTypes) {
    // No source to cut: the empty string, never NIL.
    for (const Value& source : {Value(), num(5), Value::logical(true), Value::date(2024, 1, 2),
                                Value::array({str("a,b")}), Value::block()}) {
        EXPECT_TRUE(isString(takeout(source, str(","), num(1)), ""));
        EXPECT_TRUE(isString(takeout(source, str(","), num(0)), ""));
    }
    Machine m;
    EXPECT_TRUE(isString(m.call("TAKEOUT", {}), ""));
    // No delimiter byte: the whole source is piece 1. The number 44 is not read as a comma.
    for (const Value& delimiter : {Value(), num(44), Value::logical(true), Value::array({str(",")})}) {
        EXPECT_TRUE(isString(takeout(str("a,b"), delimiter, num(1)), "a,b"));
        EXPECT_TRUE(isString(takeout(str("a,b"), delimiter, num(2)), ""));
    }
    EXPECT_TRUE(isString(m.call("TAKEOUT", {str("a,b")}), ""));
}

TEST(Takeout, ByReferenceAndFurtherArgumentsChangeNothing) {
    Machine m;
    const Value source = str("k1=v1;k2=v2");
    const Value delimiter = str(";");
    const Value n = num(2);
    const Value extra = str("ignored");
    const std::vector<Argument> args{{&source, true}, {&delimiter, true}, {&n, true}, {&extra}};
    EXPECT_TRUE(isString(call("TAKEOUT", args, m.pc), "k2=v2"));
    EXPECT_TRUE(isString(source, "k1=v1;k2=v2"));
}

// The bytes behind the wanted piece's closing delimiter are never read: here they lie on a
// page that cannot be read, so a second pass or a look ahead would fault.
TEST(Takeout, StopsAtTheClosingDelimiter) {
    struct Case {
        std::string readable;
        int16_t n;
        std::string expected;
    };
    // Many short pieces first, so that the delimiters are counted in blocks up to the end.
    std::string dense;
    for (int i = 0; i < 3000; ++i) dense += "a,";
    const Case cases[] = {{"ab,cd,", 1, "ab"},          {"ab,cd,", 2, "cd"},
                          {",", 1, ""},                  {"x,,", 2, ""},
                          {dense + "cd,", 3001, "cd"},   {dense + "x,", 3001, "x"},
                          {dense + "xyz,", 3001, "xyz"}, {"b" + dense + "cd,", 3001, "cd"},
                          {dense + ",", 3001, ""},       {dense.substr(1) + ",", 3001, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readable.substr(0, 20));
        const std::string_view readable(c.readable);
        const GuardedBytes bytes(readable);
        Arg view[3];
        view[0].type = CHARACTER;
        view[0].bytes = bytes.data();
        view[0].len = static_cast<uint16_t>(readable.size() + 4000);
        const Value comma = str(",");
        view[1] = comma.arg();
        view[2] = num(c.n).arg();
        SimPc pc;
        ValueResult result;
        TAKEOUT(ArgList(view, 3), result, pc);
        EXPECT_TRUE(isString(result.value(), c.expected));
    }
}

}  // namespace
}  // namespace boxkit
