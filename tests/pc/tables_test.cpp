// The small tables every room shares: code page 437 both ways, and ASCII case.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define BOXKIT_HAVE_ICONV 1
#endif

#include <boxkit/pc/ascii.hpp>
#include <boxkit/pc/cp437.hpp>
#include <boxkit/pc/hostname.hpp>

namespace boxkit {
namespace {

// The code point of one UTF-8 sequence; 0 when s is not exactly one.
char32_t decodeOne(std::string_view s) {
    const auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    if (s.size() == 1 && b(0) < 0x80) return b(0);
    if (s.size() == 2 && (b(0) & 0xE0) == 0xC0) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    if (s.size() == 3 && (b(0) & 0xF0) == 0xE0) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return 0;
}

TEST(Cp437, EveryByteLeadsBackToItselfBut00h) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const int back = byteOf(codePointOf(byte));
        EXPECT_EQ(back, b == 0 ? 0x20 : b) << "byte " << b;
    }
}

TEST(Cp437, Utf8IsTheCodePointOfEachByte) {
    std::set<std::string_view> glyphs;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const std::string_view g = glyphOf(byte);
        EXPECT_EQ(decodeOne(g), static_cast<char32_t>(codePointOf(byte))) << "byte " << b;
        EXPECT_EQ(g.data()[g.size()], '\0') << "byte " << b;  // the C interface hands the pointer out
        glyphs.insert(g);
    }
    EXPECT_EQ(glyphs.size(), 255u);  // 00h and 20h share the blank
}

TEST(Cp437, TheChosenAndTheWellKnownGlyphs) {
    struct Case {
        uint8_t byte;
        char32_t cp;
    };
    constexpr Case cases[] = {
        {0x00, 0x0020}, {0x01, 0x263A}, {0x02, 0x263B}, {0x0F, 0x263C}, {0x1F, 0x25BC}, {0x20, 0x0020},
        {0x41, 0x0041}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xC4, 0x2500},
        {0xCD, 0x2550}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xF9, 0x2219}, {0xFA, 0x00B7},
        {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const Case& c : cases) EXPECT_EQ(static_cast<char32_t>(codePointOf(c.byte)), c.cp) << "byte " << int(c.byte);
}

TEST(Cp437, CodePointsNoByteShows) {
    for (char32_t cp : {0x00u, 0x01u, 0x0Au, 0x1Fu, 0x7Fu, 0x80u, 0x9Fu, 0x20ACu, 0x263Du, 0xFFFDu, 0x1F600u, 0x10FFFFu})
        EXPECT_EQ(byteOf(cp), -1) << "U+" << std::hex << unsigned(cp);
}

// 80h-FFh against the C library's own IBM437 converter, which knows nothing of this table
// (below 80h it has ASCII and the control characters, where the PC shows glyphs).
TEST(Cp437, UpperHalfIsTheCLibrarysIbm437) {
#ifndef BOXKIT_HAVE_ICONV
    GTEST_SKIP() << "the C library has no iconv";
#else
    iconv_t cd = iconv_open("UTF-8", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library has no IBM437 converter";
    for (int b = 0x80; b < 0x100; ++b) {
        char in = static_cast<char>(b);
        std::array<char, 8> out{};
        char* inp = &in;
        char* outp = out.data();
        size_t inLeft = 1;
        size_t outLeft = out.size();
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << "byte " << b;
        EXPECT_EQ(std::string_view(out.data(), out.size() - outLeft), glyphOf(static_cast<uint8_t>(b))) << "byte " << b;
    }
    iconv_close(cd);
#endif
}

TEST(Ascii, OnlyLettersAToZChangeCase) {
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const char expected = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : ch;
        EXPECT_EQ(asciiUpper(ch), expected) << "byte " << c;
    }
    EXPECT_EQ(asciiUpper(L'q'), L'Q');
    EXPECT_EQ(asciiUpper(L'\u00E4'), L'\u00E4');
    EXPECT_EQ(asciiUpper(std::string_view("aleng_x1\x84z")), "ALENG_X1\x84Z");
}

TEST(Ascii, NamesCompareAndAreFoundInAnyCase) {
    EXPECT_TRUE(sameIgnoringCase("PRNT", "pRnT"));
    EXPECT_FALSE(sameIgnoringCase("PRNT", "PRN"));
    EXPECT_FALSE(sameIgnoringCase("A\x84", "a\x8E"));  // ä and Ä are not ASCII letters
    struct Entry {
        std::string_view name;
        int n;
    };
    constexpr std::array<Entry, 3> table{{{"ATT", 1}, {"BXX", 2}, {"XBXX", 3}}};
    const Entry* found = findByName(std::span<const Entry>(table), "xbxx");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->n, 3);
    EXPECT_EQ(findByName(std::span<const Entry>(table), "BX"), nullptr);
    EXPECT_EQ(findByName(std::span<const Entry>(table), ""), nullptr);
}

// Names cross between the PC's bytes and the host's UTF-8 once, both ways: a name of glyphs the
// PC has comes back as it was; what the PC cannot show becomes '?'.
TEST(HostNames, CrossBothWaysAndWhatThePcCannotShowIsAQuestionMark) {
    const struct {
        std::string_view pc;    // code page 437 bytes
        std::string_view host;  // UTF-8
    } both[] = {
        {"", ""},
        {"/srv/Reports 2026", "/srv/Reports 2026"},
        {"\x81n\x8b", "ünï"},
        {"C:\\\x9a\x84RO", "C:\\ÜäRO"},
        {"\xc9\xcd\xbb\xb0\xe1\xff", "╔═╗░ß\u00a0"},
        {"\x01\x1f\x7f", "\x01\x1f\x7f"},  // control bytes are the host's control characters
    };
    for (const auto& c : both) {
        EXPECT_EQ(hostName(c.pc), c.host) << c.host;
        EXPECT_EQ(pcName(c.host), c.pc) << c.host;
    }
    const struct {
        std::string_view host;
        std::string_view pc;
    } fallbacks[] = {
        {"日本", "??"},
        {"a☺b", "a?b"},            // 01h shows ☺, but 01h reads back as a control character
        {"x\xffy\xc3", "x?y?"},   // bytes that are no UTF-8
        {"\xe2\x82", "??"},        // a sequence cut short
        {"\xc0\xafz", "??z"},      // an overlong '/'
        {"𝄞é", "?\x82"},           // beyond the Basic Multilingual Plane
    };
    for (const auto& c : fallbacks) EXPECT_EQ(pcName(c.host), c.pc) << c.host;
}

}  // namespace
}  // namespace boxkit
