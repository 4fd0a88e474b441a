// Reading UTF-8, as the host's names and terminals spell text: one sequence at a time, refusing
// what is not UTF-8 (overlong forms, surrogates, code points past U+10FFFF, cut sequences).
#pragma once

#include <cstddef>
#include <string_view>

namespace boxkit {

// The length (2 to 4) of the multi-byte UTF-8 sequence at s[k] and its code point in cp; 0 when
// none starts there (an ASCII byte included, which callers take as itself).
constexpr size_t utf8At(std::string_view s, size_t k, char32_t& cp) noexcept {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[k + i]); };
    const unsigned c = b(0);
    size_t len = 0;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return 0;
    if (k + len > s.size()) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b(i) & 0x3F);
    }
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace boxkit
