#include <boxkit/pc/hostname.hpp>

#include <cstdint>

#include <boxkit/pc/cp437.hpp>

namespace boxkit {

std::string hostName(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (const char c : cp437) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80) out += c;
        else out += glyphOf(b);
    }
    return out;
}

namespace {

// The code point of the UTF-8 sequence at s[k], and its length; length 0 when there is none.
char32_t decode(std::string_view s, size_t k, size_t& len) noexcept {
    const auto at = [&](size_t i) { return static_cast<uint8_t>(s[k + i]); };
    const uint8_t lead = at(0);
    len = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (len == 0 || lead > 0xF4 || k + len > s.size()) return len = 0, 0;
    char32_t cp = lead & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((at(i) & 0xC0) != 0x80) return len = 0, 0;
        cp = cp << 6 | (at(i) & 0x3F);
    }
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return len = 0, 0;
    return cp;
}

}  // namespace

std::string pcName(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t k = 0; k < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[k]);
        if (b < 0x80) {
            out += utf8[k++];
            continue;
        }
        size_t len = 0;
        const char32_t cp = decode(utf8, k, len);
        const int byte = len != 0 ? byteOf(cp) : -1;
        out += byte >= 0x80 ? static_cast<char>(byte) : '?';
        k += len != 0 ? len : 1;
    }
    return out;
}

}  // namespace boxkit
