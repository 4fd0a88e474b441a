// PSF1 font files for the tests of --font and the font arguments: a font other than the built-in
// one, so that a picture shows which font drew it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include <boxkit/render/font.hpp>

namespace boxkit::test {

// The built-in font with every pixel the other way round.
inline Font invertedFont() {
    Font f = builtInFont();
    for (auto& glyph : f.glyphs)
        for (uint8_t& row : glyph) row = static_cast<uint8_t>(~row);
    return f;
}

// The PSF1 bytes of a font: the header (256 glyphs of 16 rows, no Unicode table) and the glyphs.
inline std::vector<uint8_t> psfOf(const Font& font) {
    std::vector<uint8_t> bytes{0x36, 0x04, 0x00, 0x10};
    for (const auto& glyph : font.glyphs) bytes.insert(bytes.end(), glyph.begin(), glyph.end());
    return bytes;
}

inline void writePsf(const std::filesystem::path& path, const Font& font) {
    const std::vector<uint8_t> bytes = psfOf(font);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace boxkit::test
