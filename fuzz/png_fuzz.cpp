// The PNG renderer and the font reader over arbitrary input: a screen (see screens.hpp) and a
// font. With bit 7 of the flags clear, the first 4001 bytes are the screen and the rest the font;
// with it set, every byte after the flags is both, so that the font reader sees inputs of any
// length. The PNG, decoded again by libpng, holds every pixel in the VGA colour the screen's
// cell gives it.
#include <png.h>

#include <cstring>
#include <vector>

#include "fuzz/images.hpp"
#include "fuzz/screens.hpp"
#include "render/palette.hpp"
#include "render/png.hpp"

using namespace boxkit;
using boxkit::fuzz::fail;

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
    o.scale = in.flags & 64 ? 2 : 1;

    const IndexedImage raster = rasterize(screen, font, o);
    const std::vector<uint8_t> bytes = encodePng(raster);
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) fail("a PNG that libpng cannot read");
    img.format = PNG_FORMAT_RGB;
    const int w = screenCols * cellWidth * o.scale, h = screenRows * cellHeight * o.scale;
    if (static_cast<int>(img.width) != w || static_cast<int>(img.height) != h) fail("a PNG of the wrong size");
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) fail("a PNG that libpng cannot decode");

    // Every pixel as the rasterizer drew it, and the rasterizer's pixels worked out again from
    // the glyph bits for two rows of cells the input picks (all of them would make the target
    // too slow to search well).
    if (const long at = fuzz::firstOtherPixel(rgb.data(), raster, vgaPalette); at >= 0)
        fail("a pixel of the PNG not the rasterizer's", static_cast<int>(at / w), static_cast<int>(at % w));
    const long wrong = fuzz::firstWrongPixel(raster, cellsOf(screen, o.bit7), font, o, in.flags % screenRows,
                                             screen.bytes[0] % screenRows);
    if (wrong >= 0) fail("a pixel in the wrong colour", static_cast<int>(wrong / w), static_cast<int>(wrong % w));
    return 0;
}
