// The text renderer over arbitrary screens: 25 lines of exactly 80 glyphs, each the code page
// 437 glyph (or the ASCII shape) of its cell, and any row range of rowText a piece of its line.
#include <string>
#include <vector>

#include "fuzz/screens.hpp"
#include "render/charset.hpp"
#include "render/text.hpp"

using namespace boxkit;
using boxkit::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ScreenInput in = fuzz::screensOf(data, size, 1);
    const Snapshot& screen = in.frames.front();
    const uint8_t* bytes = screen.bytes.data();

    const std::string utf8 = screenText(bytes);
    const std::string ascii = screenText(bytes, Charset::Ascii);
    std::vector<uint32_t> all;
    if (!fuzz::decodeUtf8(utf8.data(), utf8.size(), all)) fail("text that is not UTF-8");
    if (all.size() != screenRows * (screenCols + 1u)) fail("text of other than 25 lines of 80 glyphs");
    if (ascii.size() != all.size()) fail("ASCII text of other than 25 lines of 80 characters");
    for (int r = 0; r < screenRows; ++r) {
        const size_t line = static_cast<size_t>(r) * (screenCols + 1u);
        if (all[line + screenCols] != '\n' || ascii[line + screenCols] != '\n') fail("a line not ended by a newline", r);
        for (int c = 0; c < screenCols; ++c) {
            const uint8_t ch = screen.ch(r * screenCols + c);
            std::vector<uint32_t> want;
            fuzz::decodeUtf8(glyphOf(ch).data(), glyphOf(ch).size(), want);
            if (want.size() != 1 || all[line + static_cast<size_t>(c)] != want[0]) fail("a glyph not the cell's", r, c);
            const auto a = static_cast<unsigned char>(ascii[line + static_cast<size_t>(c)]);
            if (a < 0x20 || a > 0x7E) fail("an ASCII shape that is not printable", r, c);
        }
    }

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
