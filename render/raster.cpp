/*
 * Turns a snapshot of the text screen into an image of colour indices. cellsOf() resolves the
 * snapshot into cells, each cell's glyph is read from the font one row of bits at a time, and each
 * bit picks the cell's foreground or background colour for a square of scale by scale pixels.
 */
#include "render/raster.hpp"

#include <string>

namespace boxkit {

IndexedImage rasterize(const Snapshot& screen, const Font& font, const RasterOptions& options) {
    const int s = options.scale;
    if (s < 1 || s > maxScale)
        throw RenderError("scale " + std::to_string(s) + " is outside 1 to " + std::to_string(maxScale));
    const Cells cells = cellsOf(screen, options.bit7);
    IndexedImage img;
    img.width = screenCols * cellWidth * s;
    img.height = screenRows * cellHeight * s;
    img.pixels.assign(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), 0);
    for (int r = 0; r < screenRows; ++r)
        for (int c = 0; c < screenCols; ++c) {
            const Cell& cell = cells[static_cast<size_t>(r * screenCols + c)];
            const auto& glyph = font.glyphs[cell.ch];
            const bool lineGraphics = cell.ch >= 0xC0 && cell.ch <= 0xDF;
            const bool hidden = options.blinkHidden && (cell.effects & Cell::blink) != 0;
            for (int y = 0; y < cellHeight; ++y) {
                unsigned bits = glyph[static_cast<size_t>(y)];
                // The ninth column is background except for characters C0h to DFh, which repeat
                // their eighth column so that lines join across cells: 0xFF becomes 0x1FF there,
                // 0x1FE elsewhere.
                bits = (bits << 1) | (lineGraphics ? (bits & 1) : 0);  // nine columns, bit 8 leftmost
                if ((cell.effects & Cell::underline) && y == underlineRow) bits = 0x1FF;
                // Comes after the underline, so a hidden cell loses that too.
                if (hidden) bits = 0;
                for (int x = 0; x < cellWidth; ++x) {
                    const uint8_t colour = (bits >> (8 - x)) & 1 ? cell.fg : cell.bg;
                    const int px = (c * cellWidth + x) * s;
                    const int py = (r * cellHeight + y) * s;
                    for (int dy = 0; dy < s; ++dy) {
                        uint8_t* line = &img.pixels[static_cast<size_t>(py + dy) * static_cast<size_t>(img.width)];
                        for (int dx = 0; dx < s; ++dx) line[px + dx] = colour;
                    }
                }
            }
        }
    return img;
}

}  // namespace boxkit
