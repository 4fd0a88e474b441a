// Shared by the image fuzz targets: a font from the input, and each pixel as the screen should
// show it, worked out cell by cell from the glyph bits without the rasterizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>

#include "fuzz/screens.hpp"
#include <boxkit/render/cell.hpp>
#include <boxkit/render/font.hpp>
#include <boxkit/render/palette.hpp>
#include <boxkit/render/raster.hpp>

namespace boxkit::fuzz {

// The PSF1 font in the bytes when they are one (the font reader must either read them or
// throw RenderError); otherwise glyphs cut from the screen's own bytes, so that every pixel
// pattern turns up.
inline Font fontOf(const uint8_t* data, size_t size, const Snapshot& screen) {
    try {
        return parsePsf1({data, size}, "input");
    } catch (const RenderError&) {
    }
    Font f;
    for (size_t g = 0; g < 256; ++g)
        for (size_t y = 0; y < 16; ++y) f.glyphs[g][y] = screen.bytes[(g * 16 + y * 7) % screenBytes];
    return f;
}

// The palette index pixel (x, y) of the screen should have.
BOXKIT_FUZZ_UNTRACED inline uint8_t expectedPixel(const Cells& cells, const Font& font, const RasterOptions& o, int x, int y) {
    const int cx = x / o.scale, cy = y / o.scale;
    const Cell& cell = cells[static_cast<size_t>((cy / cellHeight) * screenCols + cx / cellWidth)];
    const int gx = cx % cellWidth, gy = cy % cellHeight;
    if (o.blinkHidden && (cell.effects & Cell::blink)) return cell.bg;
    if ((cell.effects & Cell::underline) && gy == underlineRow) return cell.fg;
    // The ninth column repeats the eighth for the line-drawing characters only.
    const int bit = gx < 8 ? gx : (cell.ch >= 0xC0 && cell.ch <= 0xDF ? 7 : -1);
    const bool on = bit >= 0 && ((font.glyphs[cell.ch][static_cast<size_t>(gy)] >> (7 - bit)) & 1) != 0;
    return on ? cell.fg : cell.bg;
}

// The first pixel at which the RGB bytes differ from the image's palette colours, or -1.
BOXKIT_FUZZ_UNTRACED inline long firstOtherPixel(const uint8_t* rgb, const IndexedImage& image,
                                                 const std::array<Rgb, 16>& palette) {
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const Rgb want = palette[image.pixels[i] & 15];
        if (rgb[3 * i] != want.r || rgb[3 * i + 1] != want.g || rgb[3 * i + 2] != want.b) return static_cast<long>(i);
    }
    return -1;
}

// The first pixel of the cell rows r1 and r2 at which the image differs from the glyph bits, or -1.
BOXKIT_FUZZ_UNTRACED inline long firstWrongPixel(const IndexedImage& image, const Cells& cells, const Font& font,
                                                 const RasterOptions& o, int r1, int r2) {
    for (int r : {r1, r2})
        for (int y = r * cellHeight * o.scale; y < (r + 1) * cellHeight * o.scale; ++y)
            for (int x = 0; x < image.width; ++x)
                if (image.at(x, y) != expectedPixel(cells, font, o, x, y)) return static_cast<long>(y) * image.width + x;
    return -1;
}

}  // namespace boxkit::fuzz
