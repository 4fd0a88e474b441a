#include <boxkit/pc/hostname.hpp>

#include <cstdint>

#include <boxkit/pc/cp437.hpp>
#include <boxkit/pc/utf8.hpp>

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

std::string pcName(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t k = 0; k < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[k]);
        if (b < 0x80) {
            out += utf8[k++];
            continue;
        }
        char32_t cp = 0;
        const size_t len = utf8At(utf8, k, cp);
        const int byte = len != 0 ? byteOf(cp) : -1;
        out += byte >= 0x80 ? static_cast<char>(byte) : '?';
        k += len != 0 ? len : 1;
    }
    return out;
}

}  // namespace boxkit
