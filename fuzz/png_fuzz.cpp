// The PNG renderer, the rasterizer and the font reader over arbitrary input: a screen (see
// screens.hpp) and a font. With bit 7 of the flags clear, the first 4001 bytes are the screen and
// the rest the font; with it set, every byte after the flags is both, so that the font reader
// sees inputs of any length. Flags bits 5 and 6 together draw at scale 2.
//
// The screen's first cells pick a part of the picture: one or two rows of cells, from any column,
// any number of columns wide, drawn alone into a buffer whose lines lie further apart than the
// part is wide; or, when byte 1 is FFh, the whole picture drawn at once. Every pixel of a part,
// and two rows of cells of the whole picture, are worked out again from the glyph bits; the
// margins between a part's lines stay untouched. The part (of the whole picture, the first of
// the two rows checked) then goes through the PNG encoder and libpng and comes back in the VGA
// colours of its pixels. A part is an image like any other to the
// encoder, so the round trip checks it as soundly as the whole, at a cost that does not grow with
// the screen.
#include <png.h>

#include <cstring>
#include <vector>

#include "fuzz/images.hpp"
#include "fuzz/screens.hpp"
#include <boxkit/render/palette.hpp>
#include <boxkit/render/png.hpp>

using namespace boxkit;
using boxkit::fuzz::fail;

namespace {

constexpr uint8_t margin = 0xEE;  // no palette index

// The cells of the part: rows from byte 0, height from byte 1 (the whole screen when it is FFh),
// columns from bytes 2 and 3; the margin after each line from byte 4.
struct Part {
    CellBlock block;
    bool whole = false;
    size_t pad = 0;
};

Part partOf(const Snapshot& screen) {
    const uint8_t* b = screen.bytes.data();
    Part p;
    if (b[1] == 0xFF) {
        p.whole = true;
        return p;
    }
    const int rows = 1 + b[1] % 2;
    p.block.row0 = b[0] % (screenRows - rows + 1);
    p.block.row1 = p.block.row0 + rows;
    p.block.col0 = b[2] % screenCols;
    p.block.col1 = p.block.col0 + 1 + b[3] % (screenCols - p.block.col0);
    p.pad = b[4] % 16;
    return p;
}

// The first pixel of the block, drawn at out with lines stride bytes apart, that differs from the
// glyph bits or whose margin was written, as y * stride + x; or -1.
BOXKIT_FUZZ_UNTRACED long firstWrongInBlock(const std::vector<uint8_t>& out, size_t stride, const CellBlock& b,
                                             const Cells& cells, const Font& font, const RasterOptions& o) {
    const int w = b.pixelWidth(o.scale), h = b.pixelHeight(o.scale);
    const int x0 = b.col0 * cellWidth * o.scale, y0 = b.row0 * cellHeight * o.scale;
    for (int y = 0; y < h; ++y) {
        const size_t line = static_cast<size_t>(y) * stride;
        for (int x = 0; x < w; ++x)
            if (out[line + static_cast<size_t>(x)] != fuzz::expectedPixel(cells, font, o, x0 + x, y0 + y))
                return static_cast<long>(line) + x;
        for (size_t x = static_cast<size_t>(w); x < stride; ++x)
            if (out[line + x] != margin) return static_cast<long>(line + x);
    }
    return -1;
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
    const int s = o.scale;
    const Cells cells = cellsOf(screen, o.bit7);
    const Part p = partOf(screen);

    IndexedImage image;
    int x0 = 0, y0 = 0;
    if (p.whole) {
        image = rasterize(screen, font, o);
        if (image.width != screenCols * cellWidth * s || image.height != screenRows * cellHeight * s ||
            image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
            fail("a picture of the wrong size");
        const int r1 = in.flags % screenRows, r2 = screen.bytes[0] % screenRows;
        const long wrong = fuzz::firstWrongPixel(image, cells, font, o, r1, r2);
        if (wrong >= 0) fail("a pixel in the wrong colour", static_cast<int>(wrong / image.width), static_cast<int>(wrong % image.width));
        // Row r1 of cells of it goes through the encoder: the whole picture there would cost
        // some ten times as much, and the fuzzer favours these inputs for their coverage.
        y0 = r1 * cellHeight * s;
        image.pixels.erase(image.pixels.begin(), image.pixels.begin() + static_cast<long>(y0) * image.width);
        image.height = cellHeight * s;
        image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    } else {
        const CellBlock& b = p.block;
        const int w = b.pixelWidth(s), h = b.pixelHeight(s);
        const size_t stride = static_cast<size_t>(w) + p.pad;
        std::vector<uint8_t> out(stride * static_cast<size_t>(h), margin);
        rasterizeBlock(cells, font, o, b, out.data(), stride);
        x0 = b.col0 * cellWidth * s;
        y0 = b.row0 * cellHeight * s;
        if (const long at = firstWrongInBlock(out, stride, b, cells, font, o); at >= 0)
            fail("a pixel of a block in the wrong colour, or its margin written", y0 + static_cast<int>(at / static_cast<long>(stride)),
                 x0 + static_cast<int>(at % static_cast<long>(stride)));
        image.width = w;
        image.height = h;
        image.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            std::memcpy(&image.pixels[static_cast<size_t>(y) * static_cast<size_t>(w)], &out[static_cast<size_t>(y) * stride],
                        static_cast<size_t>(w));
    }

    // Through the encoder and libpng: every pixel in its VGA colour.
    const std::vector<uint8_t> bytes = encodePng(image);
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) fail("a PNG that libpng cannot read");
    img.format = PNG_FORMAT_RGB;
    if (static_cast<int>(img.width) != image.width || static_cast<int>(img.height) != image.height) fail("a PNG of the wrong size");
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) fail("a PNG that libpng cannot decode");
    if (const long at = fuzz::firstOtherPixel(rgb.data(), image, vgaPalette); at >= 0)
        fail("a pixel of the PNG not the rasterizer's", y0 + static_cast<int>(at / image.width), x0 + static_cast<int>(at % image.width));
    return 0;
}
