// The PNG renderer and the font reader over arbitrary input: a screen (see screens.hpp) and a
// font. With bit 7 of the flags clear, the first 4001 bytes are the screen and the rest the font;
// with it set, every byte after the flags is both, so that the font reader sees inputs of any
// length. Flags bits 5 and 6 together draw at scale 2.
//
// The rasterizer's picture of the screen is checked against the glyph bits for the cell rows
// that are encoded and one more the flags pick. What goes through the PNG encoder and libpng
// is a part of the picture that the screen's first cells pick: one or two rows of cells, from
// any column, any number of columns wide, or now and then the whole picture. A part is an image
// like any other to the encoder, so the round trip checks it as soundly as the whole, at a cost
// that does not grow with the screen (the whole picture takes some hundred times as long to
// encode and decode as a row of cells).
#include <png.h>

#include <cstring>
#include <vector>

#include "fuzz/images.hpp"
#include "fuzz/screens.hpp"
#include "render/palette.hpp"
#include "render/png.hpp"

using namespace boxkit;
using boxkit::fuzz::fail;

namespace {

struct Part {
    int row, rows, col, cols;  // in cells
};

// The cells of the part: rows from byte 0, height from byte 1 (all 25 rows when it is FFh),
// columns from bytes 2 and 3.
Part partOf(const Snapshot& screen) {
    const uint8_t* b = screen.bytes.data();
    Part p{};
    p.rows = b[1] == 0xFF ? screenRows : 1 + b[1] % 2;
    p.row = p.rows == screenRows ? 0 : b[0] % (screenRows - p.rows + 1);
    p.col = b[1] == 0xFF ? 0 : b[2] % screenCols;
    p.cols = b[1] == 0xFF ? screenCols : 1 + b[3] % (screenCols - p.col);
    return p;
}

BOXKIT_FUZZ_UNTRACED IndexedImage crop(const IndexedImage& image, int x0, int y0, int w, int h) {
    IndexedImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(&out.pixels[static_cast<size_t>(y) * static_cast<size_t>(w)],
                    &image.pixels[static_cast<size_t>(y0 + y) * static_cast<size_t>(image.width) + static_cast<size_t>(x0)],
                    static_cast<size_t>(w));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool shared = size > 0 && (data[0] & 0x80) != 0;
    const size_t screenPart = size < screenBytes + 1u ? size : screenBytes + 1u;
    const fuzz::ScreenInput in = fuzz::screensOf(data, screenPart, 1);
    const Snapshot& screen = in.frames.front();
    const size_t fontFrom = shared ? 1 : screenPart;
    const Font font = fuzz::fontOf(data + fontFrom, size - fontFrom, screen);
    RasterOptions o;
    o.bit7 = in.flags & 8 ? Bit7::BrightBackground : Bit7::Blink;
    o.blinkHidden = (in.flags & 1) != 0;
    o.scale = (in.flags & 0x60) == 0x60 ? 2 : 1;

    const IndexedImage raster = rasterize(screen, font, o);
    const int s = o.scale;
    if (raster.width != screenCols * cellWidth * s || raster.height != screenRows * cellHeight * s ||
        raster.pixels.size() != static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height))
        fail("a picture of the wrong size");

    // The rasterizer's pixels worked out again from the glyph bits, for the rows of the part and
    // one more.
    const Part p = partOf(screen);
    const Cells cells = cellsOf(screen, o.bit7);
    const int extra = in.flags % screenRows;
    for (int r = p.row; r < p.row + p.rows; r += 2) {
        const long wrong = fuzz::firstWrongPixel(raster, cells, font, o, r, r + 1 < p.row + p.rows ? r + 1 : extra);
        if (wrong >= 0) fail("a pixel in the wrong colour", static_cast<int>(wrong / raster.width), static_cast<int>(wrong % raster.width));
    }

    // The part, through the encoder and libpng: every pixel in its VGA colour.
    const int x0 = p.col * cellWidth * s, y0 = p.row * cellHeight * s;
    const int w = p.cols * cellWidth * s, h = p.rows * cellHeight * s;
    const IndexedImage part = crop(raster, x0, y0, w, h);
    const std::vector<uint8_t> bytes = encodePng(part);
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) fail("a PNG that libpng cannot read");
    img.format = PNG_FORMAT_RGB;
    if (static_cast<int>(img.width) != w || static_cast<int>(img.height) != h) fail("a PNG of the wrong size");
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) fail("a PNG that libpng cannot decode");
    if (const long at = fuzz::firstOtherPixel(rgb.data(), part, vgaPalette); at >= 0)
        fail("a pixel of the PNG not the rasterizer's", y0 + static_cast<int>(at / w), x0 + static_cast<int>(at % w));
    return 0;
}
