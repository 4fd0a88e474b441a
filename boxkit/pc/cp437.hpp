// Code page 437, the PC's character set: the glyph its text screen shows for each of the 256
// bytes, and the byte that shows a glyph. Every CHARACTER value's bytes are these.
//
// The table is the glyphs themselves, sixteen bytes a row. 01h-1Fh and 7Fh are the PC's own
// glyphs, not control characters: 01h is ☺ and 7Fh the house ⌂ (U+2302). Two bytes are blank on
// the PC and need a choice: 00h is written as a space (U+0020), the same as 20h, so a space reads
// back as 20h and 00h is the one byte whose glyph does not lead back to it; FFh is a no-break
// space (U+00A0), so that it does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace boxkit {

inline constexpr std::u16string_view cp437Glyphs =
    /* 0x */ u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
    /* 1x */ u"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    /* 2x */ u" !\"#$%&'()*+,-./"
    /* 3x */ u"0123456789:;<=>?"
    /* 4x */ u"@ABCDEFGHIJKLMNO"
    /* 5x */ u"PQRSTUVWXYZ[\\]^_"
    /* 6x */ u"`abcdefghijklmno"
    /* 7x */ u"pqrstuvwxyz{|}~⌂"
    /* 8x */ u"ÇüéâäàåçêëèïîìÄÅ"
    /* 9x */ u"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    /* Ax */ u"áíóúñÑªº¿⌐¬½¼¡«»"
    /* Bx */ u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    /* Cx */ u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    /* Dx */ u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    /* Ex */ u"αßΓπΣσµτΦΘΩδ∞φε∩"
    /* Fx */ u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(cp437Glyphs.size() == 256, "one glyph per byte, each in the Basic Multilingual Plane");

namespace cp437detail {

// A glyph as UTF-8, with a zero after it.
struct Utf8 {
    std::array<char, 4> bytes{};
    uint8_t len = 0;
};

constexpr std::array<Utf8, 256> utf8Glyphs() {
    std::array<Utf8, 256> out{};
    for (size_t b = 0; b < 256; ++b) {
        const char16_t c = cp437Glyphs[b];
        Utf8& u = out[b];
        if (c < 0x80) {
            u.bytes[0] = static_cast<char>(c);
            u.len = 1;
        } else if (c < 0x800) {
            u.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
            u.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
            u.len = 2;
        } else {
            u.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
            u.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            u.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
            u.len = 3;
        }
    }
    return out;
}

inline constexpr std::array<Utf8, 256> utf8 = utf8Glyphs();

// Bytes 01h-FFh by glyph, for the way back (00h's blank is 20h's).
struct Entry {
    char16_t glyph;
    uint8_t byte;
};

constexpr std::array<Entry, 255> byGlyph() {
    std::array<Entry, 255> out{};
    for (size_t b = 1; b < 256; ++b) {
        Entry e{cp437Glyphs[b], static_cast<uint8_t>(b)};
        size_t k = b - 1;
        for (; k > 0 && out[k - 1].glyph > e.glyph; --k) out[k] = out[k - 1];
        out[k] = e;
    }
    return out;
}

inline constexpr std::array<Entry, 255> sorted = byGlyph();

constexpr bool glyphsDistinct() {
    for (size_t k = 1; k < sorted.size(); ++k)
        if (sorted[k - 1].glyph == sorted[k].glyph) return false;
    return true;
}
static_assert(glyphsDistinct(), "bytes 01h-FFh show 255 different glyphs");

constexpr bool printableAsciiIsItself() {
    for (char16_t c = 0x20; c < 0x7F; ++c)
        if (cp437Glyphs[c] != c) return false;
    return true;
}
static_assert(printableAsciiIsItself(), "20h-7Eh show the ASCII character of that code");

}  // namespace cp437detail

// The glyph of byte b as a code point.
constexpr char16_t codePointOf(uint8_t b) noexcept { return cp437Glyphs[b]; }

// The glyph of byte b as UTF-8; the view's bytes are followed by a zero.
constexpr std::string_view glyphOf(uint8_t b) noexcept {
    return {cp437detail::utf8[b].bytes.data(), cp437detail::utf8[b].len};
}

// The byte whose glyph code point cp is (U+2500 gives C4h, a space 20h); -1 when no byte shows
// cp, among them the control characters, which code page 437 shows as glyphs of their own.
constexpr int byteOf(char32_t cp) noexcept {
    const auto& s = cp437detail::sorted;
    size_t lo = 0;
    size_t hi = s.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (static_cast<char32_t>(s[mid].glyph) < cp) lo = mid + 1;
        else hi = mid;
    }
    return lo < s.size() && static_cast<char32_t>(s[lo].glyph) == cp ? s[lo].byte : -1;
}

}  // namespace boxkit
