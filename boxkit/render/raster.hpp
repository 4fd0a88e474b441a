// A screen as pixels: 720 x 400 at scale 1, cells of 9 x 16 as the VGA draws them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <boxkit/render/cell.hpp>
#include <boxkit/render/font.hpp>

namespace boxkit {

struct RasterOptions {
    Bit7 bit7 = Bit7::Blink;
    int scale = 1;  // 1 to maxScale
    // Blinking text in its hidden phase (only the background shows) instead of its shown one.
    bool blinkHidden = false;
};

inline constexpr int maxScale = 8;
inline constexpr int cellWidth = 9;
inline constexpr int cellHeight = 16;
// The scan line of a cell that the monochrome adapter's underline occupies.
inline constexpr int underlineRow = 15;

// An image of VGA palette indexes (0-15), row by row from the top-left.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const noexcept { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    friend bool operator==(const IndexedImage&, const IndexedImage&) = default;
};

// Draws every cell: the glyph's eight columns, and a ninth that repeats the eighth for the
// line-drawing characters C0h-DFh (so that horizontal lines join) and is background otherwise.
// Throws RenderError for a scale outside 1 to maxScale.
IndexedImage rasterize(const Snapshot& screen, const Font& font, const RasterOptions& options = {});

// A block of whole cells: rows row0 to row1 - 1 and columns col0 to col1 - 1 of the screen.
struct CellBlock {
    int row0 = 0, col0 = 0, row1 = screenRows, col1 = screenCols;
    int pixelWidth(int scale) const noexcept { return (col1 - col0) * cellWidth * scale; }
    int pixelHeight(int scale) const noexcept { return (row1 - row0) * cellHeight * scale; }
};

// Draws the block's cells as rasterize does, into out: pixelHeight lines of pixelWidth pixels,
// `stride` bytes apart, the block's top-left pixel first. The scale must be 1 to maxScale and the
// block inside the screen.
void rasterizeBlock(const Cells& cells, const Font& font, const RasterOptions& options, const CellBlock& block,
                    uint8_t* out, size_t stride) noexcept;

}  // namespace boxkit
