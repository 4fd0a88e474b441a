// The text renderer over arbitrary screens: 25 lines of exactly 80 glyphs, each the code page
// 437 glyph (or the ASCII shape) of its cell, and any row range of rowText a piece of its line.
#include <array>
#include <string>
#include <vector>

#include "fuzz/screens.hpp"
#include <boxkit/render/charset.hpp>
#include <boxkit/render/text.hpp>

using namespace boxkit;
using boxkit::fuzz::fail;

namespace {

// The code point of each byte's glyph, worked out once.
const std::array<uint32_t, 256>& glyphCodePoints() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (size_t ch = 0; ch < 256; ++ch) {
            std::vector<uint32_t> cps;
            const std::string_view g = glyphOf(static_cast<uint8_t>(ch));
            if (!fuzz::decodeUtf8(g.data(), g.size(), cps) || cps.size() != 1) fail("a glyph that is not one code point");
            t[ch] = cps[0];
        }
        return t;
    }();
    return table;
}

// The first cell whose glyph or ASCII shape is wrong, as row * 81 + column, or -1; a line end
// that is not a newline counts as column 80.
BOXKIT_FUZZ_UNTRACED long firstWrongCell(const Snapshot& screen, const std::vector<uint32_t>& all, const std::string& ascii) {
    const std::array<uint32_t, 256>& glyphs = glyphCodePoints();
    for (int r = 0; r < screenRows; ++r) {
        const size_t line = static_cast<size_t>(r) * (screenCols + 1u);
        for (int c = 0; c < screenCols; ++c) {
            const auto a = static_cast<unsigned char>(ascii[line + static_cast<size_t>(c)]);
            if (all[line + static_cast<size_t>(c)] != glyphs[screen.ch(r * screenCols + c)] || a < 0x20 || a > 0x7E)
                return static_cast<long>(line) + c;
        }
        if (all[line + screenCols] != '\n' || ascii[line + screenCols] != '\n') return static_cast<long>(line) + screenCols;
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ScreenInput in = fuzz::screensOf(data, size, 1);
    const Snapshot& screen = in.frames.front();
    const uint8_t* bytes = screen.bytes.data();

    const std::string utf8 = screenText(bytes);
    const std::string ascii = screenText(bytes, Charset::Ascii);
    std::vector<uint32_t> all;
    all.reserve(utf8.size());
    if (!fuzz::decodeUtf8(utf8.data(), utf8.size(), all)) fail("text that is not UTF-8");
    if (all.size() != screenRows * (screenCols + 1u)) fail("text of other than 25 lines of 80 glyphs");
    if (ascii.size() != all.size()) fail("ASCII text of other than 25 lines of 80 characters");
    if (const long at = firstWrongCell(screen, all, ascii); at >= 0)
        fail("a glyph or ASCII shape not the cell's, or a line not ended by a newline", static_cast<int>(at / 81),
             static_cast<int>(at % 81));

    // A row range picked by the input: the same glyphs as the whole line holds there.
    const int row = in.flags % screenRows;
    const int c1 = size > 2 ? data[1] % screenCols : 0;
    const int c2 = size > 3 ? data[2] % screenCols : screenCols - 1;
    const std::string piece = rowText(bytes, row, c1, c2);
    std::vector<uint32_t> got;
    if (!fuzz::decodeUtf8(piece.data(), piece.size(), got)) fail("a row that is not UTF-8", row);
    const size_t want = c1 <= c2 ? static_cast<size_t>(c2 - c1 + 1) : 0;
    if (got.size() != want) fail("a row range of the wrong length", row, c1);
    for (size_t k = 0; k < got.size(); ++k)
        if (got[k] != all[static_cast<size_t>(row) * (screenCols + 1u) + static_cast<size_t>(c1) + k])
            fail("a row range that differs from its line", row, c1 + static_cast<int>(k));
    return 0;
}
