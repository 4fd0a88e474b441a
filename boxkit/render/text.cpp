/*
 * Picks the character byte of each cell out of a screen, two bytes a cell and 160 a row, and joins
 * the glyphs into text.
 */
#include <boxkit/render/text.hpp>

#include <boxkit/pc/cp437.hpp>

namespace boxkit {

std::string rowText(const uint8_t* screen, int row, int c1, int c2) {
    std::string out;
    for (int c = c1; c <= c2; ++c) out += glyphOf(screen[160 * row + 2 * c]);
    return out;
}

std::string screenText(const uint8_t* screen) { return screenText(screen, Charset::Utf8); }

std::string screenText(const uint8_t* screen, Charset charset) {
    std::string out;
    // A first estimate: longer glyphs only make the string grow.
    out.reserve(25 * 81 * 2);
    for (int row = 0; row < 25; ++row) {
        for (int c = 0; c < 80; ++c) out += glyphFor(charset, screen[160 * row + 2 * c]);
        out += '\n';
    }
    return out;
}

}  // namespace boxkit
