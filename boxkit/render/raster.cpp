#include <boxkit/render/raster.hpp>

#include <array>
#include <cstring>
#include <string>

namespace boxkit {

namespace {

// The eight left columns of a glyph row as a mask of 0xFF (foreground) and 0x00 bytes, the
// leftmost column in the lowest byte, as it goes to memory.
constexpr std::array<uint64_t, 256> columnMasks = [] {
    std::array<uint64_t, 256> t{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned x = 0; x < 8; ++x)
            if ((bits >> (7 - x)) & 1) t[bits] |= uint64_t{0xFF} << (8 * x);
    return t;
}();

constexpr uint64_t everyByte = 0x0101010101010101;

// What drawing a cell's rows needs, worked out once a cell.
struct CellPen {
    const uint8_t* glyph;
    uint64_t bg;     // the background in every byte
    uint64_t delta;  // foreground xor background in every byte; 0 when only the background shows
    uint8_t fg;
    uint8_t bgByte;
    bool lineGraphics;
    bool underline;
};

CellPen penOf(const Cell& cell, const Font& font, bool blinkHidden) noexcept {
    const bool hidden = blinkHidden && (cell.effects & Cell::blink) != 0;
    const uint8_t fg = hidden ? cell.bg : cell.fg;
    return {font.glyphs[cell.ch].data(),
            everyByte * cell.bg,
            everyByte * static_cast<uint8_t>(fg ^ cell.bg),
            fg,
            cell.bg,
            cell.ch >= 0xC0 && cell.ch <= 0xDF,
            (cell.effects & Cell::underline) != 0};
}

// One scan line of a cell at scale 1: nine pixels at out.
inline void drawCellLine(const CellPen& p, int y, uint8_t* out) noexcept {
    unsigned bits = p.glyph[y];
    bool ninth = p.lineGraphics && (bits & 1) != 0;
    if (p.underline && y == underlineRow) {
        bits = 0xFF;
        ninth = true;
    }
    const uint64_t eight = p.bg ^ (columnMasks[bits] & p.delta);
    std::memcpy(out, &eight, sizeof eight);
    out[8] = ninth ? p.fg : p.bgByte;
}

// Repeats each of n pixels `scale` times: overlapping 8-byte stores, so out needs 8 bytes of slack.
inline void widen(const uint8_t* in, int n, int scale, uint8_t* out) noexcept {
    for (int x = 0; x < n; ++x) {
        const uint64_t px = everyByte * in[x];
        std::memcpy(out + static_cast<size_t>(x) * static_cast<size_t>(scale), &px, sizeof px);
    }
}

}  // namespace

void rasterizeBlock(const Cells& cells, const Font& font, const RasterOptions& options, const CellBlock& block,
                    uint8_t* out, size_t stride) noexcept {
    const int s = options.scale;
    const int cols = block.col1 - block.col0;
    const int width1 = cols * cellWidth;
    std::array<CellPen, screenCols> pens;
    // One scan line at scale 1, and the same widened (with room for the last overlapping store).
    std::array<uint8_t, screenCols * cellWidth> line;
    std::array<uint8_t, screenCols * cellWidth * maxScale + 8> wide;
    for (int r = block.row0; r < block.row1; ++r) {
        for (int c = 0; c < cols; ++c)
            pens[static_cast<size_t>(c)] = penOf(cells[static_cast<size_t>(r * screenCols + block.col0 + c)], font, options.blinkHidden);
        for (int y = 0; y < cellHeight; ++y) {
            uint8_t* dest = out + static_cast<size_t>(((r - block.row0) * cellHeight + y) * s) * stride;
            uint8_t* draw = s == 1 ? dest : line.data();
            for (int c = 0; c < cols; ++c) drawCellLine(pens[static_cast<size_t>(c)], y, draw + c * cellWidth);
            if (s == 1) continue;
            widen(line.data(), width1, s, wide.data());
            const size_t bytes = static_cast<size_t>(width1) * static_cast<size_t>(s);
            for (int dy = 0; dy < s; ++dy) std::memcpy(dest + static_cast<size_t>(dy) * stride, wide.data(), bytes);
        }
    }
}

IndexedImage rasterize(const Snapshot& screen, const Font& font, const RasterOptions& options) {
    const int s = options.scale;
    if (s < 1 || s > maxScale)
        throw RenderError("scale " + std::to_string(s) + " is outside 1 to " + std::to_string(maxScale));
    const Cells cells = cellsOf(screen, options.bit7);
    IndexedImage img;
    const CellBlock whole;
    img.width = whole.pixelWidth(s);
    img.height = whole.pixelHeight(s);
    img.pixels.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
    rasterizeBlock(cells, font, options, whole, img.pixels.data(), static_cast<size_t>(img.width));
    return img;
}

}  // namespace boxkit
