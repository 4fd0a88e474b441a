#include <boxkit/runtime/shown.hpp>

#include <boxkit/pc/utf8.hpp>

namespace boxkit {

namespace {

void appendHex(std::string& out, const char* prefix, unsigned v, int digits) {
    static const char hex[] = "0123456789abcdef";
    out += prefix;
    for (int k = digits - 1; k >= 0; --k) out += hex[(v >> (4 * k)) & 0xF];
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
            char32_t cp = 0;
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
