// Numbers as text: the hard cases of shortest printing and exact reading as a table, every
// power of two, and, where the standard library has floating-point to_chars and from_chars,
// millions of random doubles and digit strings compared with them.
#include <boxkit/runtime/numtext.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace boxkit {
namespace {

// The end pointer marks the length, as doubleChars is not relied on to write a terminator. A
// failed check here is reported but does not stop the calling test.
std::string text(double x) {
    char buf[maxDoubleChars];
    const auto r = doubleChars(buf, buf + sizeof buf, x);
    EXPECT_EQ(r.ec, std::errc());
    return std::string(buf, r.ptr);
}

// Copies the bytes, so a double can be named by its exact bit pattern, such as a subnormal or the
// neighbour of 1.0, without depending on how a literal is read.
double bits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}
// The inverse of bits. Comparing patterns tells -0.0 from 0.0, which == does not.
uint64_t bitsOf(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

TEST(NumText, WritesTheShortestTextInTheShorterForm) {
    // Each text has the fewest digits that read back, in fixed or exponent form, whichever is
    // shorter. 100000 has 6 characters against 5 for 1e+05, so the exponent wins; 10000 ties with
    // 1e+04 and stays fixed. 123456789012345683968 takes 21 characters against 22 for
    // 1.2345678901234568e+20, so it is written out in full.
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {2.0 / 3, "0.6666666666666666"},
        {0.0001, "1e-04"},        // "0.0001" is longer
        {0.001, "0.001"},         // a tie goes to fixed
        {1.5e-7, "1.5e-07"},
        {123456.0, "123456"},
        {100000.0, "1e+05"},
        {10000.0, "10000"},
        {1e15, "1e+15"},
        {1e21, "1e+21"},
        {1e22, "1e+22"},
        {1e23, "1e+23"},          // the double nearest 1e23 is below it; "1e+23" reads back as it
        {9007199254740992.0, "9007199254740992"},
        {123456789012345683968.0, "123456789012345683968"},  // fixed: the exact digits
        {18446744073709551616.0, "18446744073709551616"},
        {2.5e21, "2.5e+21"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {bits(0x000FFFFFFFFFFFFF), "2.225073858507201e-308"},  // the largest subnormal
        {bits(0x0010000000000001), "2.225073858507202e-308"},
        {bits(0x4350000000000000), "18014398509481984"},       // 2^54, where the gap below halves
        {bits(0x44B52D02C7E14AF6), "1e+23"},
        {bits(0x3FF0000000000001), "1.0000000000000002"},
        {bits(0x3FEFFFFFFFFFFFFF), "0.9999999999999999"},
        {5e-324 * 3, "1.5e-323"},
        {9.5, "9.5"},
        {1e100, "1e+100"},
        {1.2345e-100, "1.2345e-100"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
    };
    // Comparing texts and not values lets the NaN rows work, and the bit pattern in the message
    // identifies a double whose printed form is in doubt.
    for (const auto& c : cases) EXPECT_EQ(text(c.x), c.text) << bitsOf(c.x);
}

TEST(NumText, RefusesTooSmallABuffer) {
    char buf[8];
    // "0.125" needs five characters. With room for four the call reports value_too_large and
    // returns the end of the range it was given.
    const auto r = doubleChars(buf, buf + 4, 0.125);
    EXPECT_EQ(r.ec, std::errc::value_too_large);
    EXPECT_EQ(r.ptr, buf + 4);
    // Exactly five characters are enough, so no room for a terminator is asked for.
    EXPECT_EQ(doubleChars(buf, buf + 5, 0.125).ec, std::errc());
}

// Every power of two (where the gap below is half the gap above) reads back from its text,
// and no shorter text would.
TEST(NumText, EveryPowerOfTwoReadsBackFromTheFewestDigits) {
    // From 2^-1074, the smallest subnormal, to 2^1023, the largest power of two a double can hold;
    // each is exact, so the comparison with x needs no tolerance.
    for (int e = -1074; e <= 1023; ++e) {
        const double x = std::ldexp(1.0, e);
        const std::string t = text(x);
        double back = 0;
        ASSERT_EQ(charsDouble(t.data(), t.data() + t.size(), back).ec, std::errc()) << t;
        ASSERT_EQ(back, x) << t;
        // One digit fewer, rounded either way, reads as another double.
        const size_t mantissa = t.find('e') == std::string::npos ? t.size() : t.find('e');
        // Counts the digits before the exponent only, leaving out the point.
        size_t digits = 0;
        for (size_t k = 0; k < mantissa; ++k) digits += t[k] >= '0' && t[k] <= '9';
        // A single digit cannot be shortened. Fixed forms are skipped because they may carry more
        // digits than are needed: 2^64 prints as the 20 digits 18446744073709551616, though 17
        // would read back.
        if (digits < 2 || t.find('e') == std::string::npos) continue;
        char shorter[64];
        // Direction 1 rounds x itself to the shorter length, and direction 0 rounds the next
        // double toward zero, which may give a different candidate.
        for (const int dir : {0, 1}) {
            // The precision counts digits after the point, so digits - 2 prints digits - 1 in all.
            // For 2^-30, written 9.313225746154785e-10 with 16 digits, a precision of 14 prints
            // 15.
            std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(digits) - 2,
                          dir == 0 ? std::nextafter(x, 0.0) : x);
            EXPECT_NE(std::strtod(shorter, nullptr), x) << t << " " << shorter;
        }
    }
}

TEST(NumText, ReadsTheNearestDouble) {
    // The field used is how many characters must be consumed. An exponent mark without digits is
    // left unread, so "1e+" uses 1; a number out of range is still consumed whole; invalid text
    // uses 0. Half the smallest subnormal is about 2.47e-324, so 3e-324 rounds up to it while
    // 2e-324 is out of range. A zero stays zero under a huge exponent.
    const struct {
        const char* text;
        std::chars_format format;
        double value;
        std::errc ec;
        size_t used;
    } cases[] = {
        {"0", std::chars_format::general, 0.0, std::errc(), 1},
        {"000.000", std::chars_format::general, 0.0, std::errc(), 7},
        {"1.5", std::chars_format::general, 1.5, std::errc(), 3},
        {".5", std::chars_format::general, 0.5, std::errc(), 2},
        {"5.", std::chars_format::general, 5.0, std::errc(), 2},
        {"1e3", std::chars_format::general, 1000.0, std::errc(), 3},
        {"1E+3", std::chars_format::general, 1000.0, std::errc(), 4},
        {"25e-1", std::chars_format::general, 2.5, std::errc(), 5},
        {"1e", std::chars_format::general, 1.0, std::errc(), 1},      // no exponent follows
        {"1e+", std::chars_format::general, 1.0, std::errc(), 1},
        {"1ex", std::chars_format::general, 1.0, std::errc(), 1},     // a letter, not a digit, follows
        {"1e+x", std::chars_format::general, 1.0, std::errc(), 1},
        {"1e-.", std::chars_format::general, 1.0, std::errc(), 1},
        {"2.5E+7x", std::chars_format::general, 2.5e7, std::errc(), 6},
        {"1p", std::chars_format::hex, 1.0, std::errc(), 1},
        {"1p-g", std::chars_format::hex, 1.0, std::errc(), 1},
        {"1.2.3", std::chars_format::general, 1.2, std::errc(), 3},
        {"0.1", std::chars_format::general, 0.1, std::errc(), 3},
        {"9007199254740993", std::chars_format::general, 9007199254740992.0, std::errc(), 16},  // half way: to even
        {"9007199254740995", std::chars_format::general, 9007199254740996.0, std::errc(), 16},
        // Half way between two doubles, then just above it far past the 17th digit.
        {"9007199254740993.000000000000000000000000000000000000000000000000000000000000000000001",
         std::chars_format::general, 9007199254740994.0, std::errc(), 86},
        {"1.7976931348623157e308", std::chars_format::general, std::numeric_limits<double>::max(), std::errc(), 22},
        {"1.7976931348623159e308", std::chars_format::general, 0.0, std::errc::result_out_of_range, 22},
        {"1e309", std::chars_format::general, 0.0, std::errc::result_out_of_range, 5},
        {"4.9406564584124654e-324", std::chars_format::general, 5e-324, std::errc(), 23},
        {"3e-324", std::chars_format::general, 5e-324, std::errc(), 6},
        {"2e-324", std::chars_format::general, 0.0, std::errc::result_out_of_range, 6},
        {"1e-400", std::chars_format::general, 0.0, std::errc::result_out_of_range, 6},
        {"0e999999999999999999999", std::chars_format::general, 0.0, std::errc(), 23},
        {"1e-99999999999999999999", std::chars_format::general, 0.0, std::errc::result_out_of_range, 23},
        {"2.2250738585072011e-308", std::chars_format::general, bits(0x000FFFFFFFFFFFFF), std::errc(), 23},
        {"", std::chars_format::general, 0.0, std::errc::invalid_argument, 0},
        {".", std::chars_format::general, 0.0, std::errc::invalid_argument, 0},
        {"e5", std::chars_format::general, 0.0, std::errc::invalid_argument, 0},
        {"ff", std::chars_format::hex, 255.0, std::errc(), 2},
        {"FFFFFFFFFFFFFFFF", std::chars_format::hex, 18446744073709551616.0, std::errc(), 16},
        {"1FFFFFFFFFFFFF", std::chars_format::hex, 9007199254740991.0, std::errc(), 14},
        {"20000000000001", std::chars_format::hex, 9007199254740992.0, std::errc(), 14},  // half way: to even
        {"200000000000010000000000000000000001", std::chars_format::hex, 9007199254740994.0 * 0x1p88, std::errc(), 36},
        {"1.8p1", std::chars_format::hex, 3.0, std::errc(), 5},
        {"1p-1074", std::chars_format::hex, 5e-324, std::errc(), 7},
        {"g", std::chars_format::hex, 0.0, std::errc::invalid_argument, 0},
    };
    for (const auto& c : cases) {
        // Starts at zero because the out-of-range and invalid rows expect 0.0, which holds whether
        // the call leaves the value alone or stores a zero.
        double v = 0;
        const auto r = charsDouble(c.text, c.text + std::strlen(c.text), v, c.format);
        EXPECT_EQ(r.ec, c.ec) << c.text;
        EXPECT_EQ(static_cast<size_t>(r.ptr - c.text), c.used) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // Beyond the double's range in hex: more than 256 hex digits.
    const std::string big(300, 'f');
    double v = 0;
    EXPECT_EQ(charsDouble(big.data(), big.data() + big.size(), v, std::chars_format::hex).ec,
              std::errc::result_out_of_range);
    // A million digits of a number just above a rounding boundary.
    const std::string longText = "9007199254740993." + std::string(1'000'000, '0') + "1";
    const auto r = charsDouble(longText.data(), longText.data() + longText.size(), v);
    EXPECT_EQ(r.ec, std::errc());
    EXPECT_EQ(r.ptr, longText.data() + longText.size());
    EXPECT_EQ(v, 9007199254740994.0);
}

#if defined(__cpp_lib_to_chars)
// Random doubles of every magnitude, and random digit strings, give what the standard
// library gives.
TEST(NumText, MatchesTheStandardLibrary) {
    // The fixed seed gives the same generator sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(20261220);
    char mine[maxDoubleChars], theirs[maxDoubleChars];
    for (int i = 0; i < 300'000; ++i) {
        uint64_t b = rng();
        // Keeps the sign and the 52 fraction bits and draws the 11-bit exponent field anew from 0
        // to 2047. Field 0 gives subnormals or zero, and 2047 gives infinities or NaNs.
        if (i % 3 == 1) b &= 0x800FFFFFFFFFFFFF | (uint64_t{rng() % 2048} << 52);
        // Every third value is a short decimal such as 12345678 / 10^3 = 12345.678, where the
        // shortest text has few digits; random bit patterns seldom give one.
        if (i % 3 == 2) b = bitsOf(static_cast<double>(rng() % 100000000) / std::pow(10.0, rng() % 12));
        const double x = bits(b);
        // The standard leaves part of a NaN's spelling to the library, so NaNs are not compared
        // here. Infinities are.
        if (std::isnan(x)) continue;
        const auto m = doubleChars(mine, mine + sizeof mine, x);
        const auto t = std::to_chars(theirs, theirs + sizeof theirs, x);
        ASSERT_EQ(std::string(mine, m.ptr), std::string(theirs, t.ptr)) << b;
    }
    // Whole numbers of up to 22 digits, written in fixed form with their exact digits.
    for (int i = 0; i < 100'000; ++i) {
        // The shift leaves 53 bits, which a double holds exactly, and scaling by 2^0 to 2^29 keeps
        // the number whole.
        const double x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 30));
        const auto m = doubleChars(mine, mine + sizeof mine, x);
        const auto t = std::to_chars(theirs, theirs + sizeof theirs, x);
        ASSERT_EQ(std::string(mine, m.ptr), std::string(theirs, t.ptr)) << x;
    }
    // Indexed by the hex flag. The lengths, 10 and 22, must match the modulus used when digits are
    // drawn below.
    const char* alphabet[] = {"0123456789", "0123456789abcdefABCDEF"};
    for (int i = 0; i < 300'000; ++i) {
        const bool hex = i % 4 == 3;
        std::string s;
        // Lengths run from 1 to 25, but every fiftieth string may reach 900 digits, far more than
        // a double can hold, so late digits matter only for rounding.
        const size_t n = 1 + rng() % (i % 50 == 0 ? 900 : 25);
        for (size_t k = 0; k < n; ++k) s += alphabet[hex][rng() % (hex ? 22 : 10)];
        // The + 1 lets the point land after the last digit as well as before the first, giving
        // forms like "5." and ".5".
        if (rng() % 2) s.insert(s.begin() + static_cast<std::ptrdiff_t>(rng() % (s.size() + 1)), '.');
        if (rng() % 2) {
            s += hex ? 'p' : 'e';
            // Of the four outcomes, 1 writes a minus, 2 a plus, and 0 and 3 no sign. Exponents
            // reach 399 in decimal and 1199 in hex, beyond the double's range, so out-of-range
            // results occur too.
            const int r = static_cast<int>(rng() % 4);
            if (r == 1) s += '-';
            if (r == 2) s += '+';
            s += std::to_string(rng() % (hex ? 1200 : 400));
        }
        const auto format = hex ? std::chars_format::hex : std::chars_format::general;
        // Both start from the same -1, so a value that from_chars leaves unwritten on an error
        // must be left unwritten by charsDouble as well.
        double mv = -1, tv = -1;
        const auto m = charsDouble(s.data(), s.data() + s.size(), mv, format);
        const auto t = std::from_chars(s.data(), s.data() + s.size(), tv, format);
        ASSERT_EQ(m.ec, t.ec) << s;
        ASSERT_EQ(m.ptr, t.ptr) << s;
        ASSERT_EQ(bitsOf(mv), bitsOf(tv)) << s;
    }
}
#endif

}  // namespace
}  // namespace boxkit
