#include <boxkit/runtime/shown.hpp>

namespace boxkit {

namespace {

void appendHex(std::string& out, const char* prefix, unsigned v, int digits) {
    static const char hex[] = "0123456789abcdef";
    out += prefix;
    for (int k = digits - 1; k >= 0; --k) out += hex[(v >> (4 * k)) & 0xF];
}

// The length of the UTF-8 sequence at s (1 to 4) and its code point, or 0 when it is not one.
size_t utf8At(std::string_view s, size_t k, uint32_t& cp) noexcept {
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

}  // namespace

std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size();) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < 0x20 || c == 0x7F) {
            if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else if (c == '\r') out += "\\r";
            else appendHex(out, "\\x", c, 2);
            ++k;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++k;
        } else {
            uint32_t cp = 0;
            const size_t len = utf8At(text, k, cp);
            if (len == 0) {
                appendHex(out, "\\x", c, 2);
                ++k;
            } else {
                if (cp < 0xA0) appendHex(out, "\\u", cp, 4);
                else out.append(text.substr(k, len));
                k += len;
            }
        }
    }
    return out;
}

std::string echoed(std::string_view text) {
    // Cut after echoedChars characters: a UTF-8 lead byte (or any byte that is no continuation)
    // starts one.
    // starts one, and so does a fifth byte of one, so that the piece is at most 4 bytes a
    // character.
    size_t chars = 0;
    size_t bytes = 0;  // of the character so far
    for (size_t k = 0; k < text.size(); ++k) {
        if ((static_cast<unsigned char>(text[k]) & 0xC0) == 0x80 && ++bytes < 4) continue;
        bytes = 0;
        if (chars++ == echoedChars) return shown(text.substr(0, k)) + "...";
    }
    return shown(text);
}

}  // namespace boxkit
