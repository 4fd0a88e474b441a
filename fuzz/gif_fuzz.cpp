// The GIF renderer over arbitrary sequences of screens: decoded again by giflib, the file holds
// one image per frame the animation counted, each laid over the canvas gives exactly the pixels
// of its screen, in the VGA palette, with its delay.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/images.hpp"
#include <boxkit/render/raster.hpp>
#include "fuzz/screens.hpp"
#include <boxkit/render/gif.hpp>
#include <boxkit/render/palette.hpp>

using namespace boxkit;
using boxkit::fuzz::fail;

namespace {

struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int readBytes(GifFileType* g, GifByteType* buf, int n) {
    auto* r = static_cast<Reader*>(g->UserData);
    const size_t take = std::min(static_cast<size_t>(n), r->bytes->size() - r->at);
    std::memcpy(buf, r->bytes->data() + r->at, take);
    r->at += take;
    return static_cast<int>(take);
}

// The canvas before any image.
constexpr uint8_t uncovered = 0xEE;

// Lays the image over the canvas; false when it does not fit or a pixel is outside the map.
BOXKIT_FUZZ_UNTRACED bool paint(std::vector<uint8_t>& canvas, int w, const SavedImage& im, int colours) {
    const GifImageDesc& d = im.ImageDesc;
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x) {
            const int index = im.RasterBits[y * d.Width + x];
            if (index >= colours) return false;
            canvas[static_cast<size_t>((d.Top + y) * w + d.Left + x)] = static_cast<uint8_t>(index);
        }
    return true;
}

// The first pixel of the canvas not covered or not in the colour that the picture's palette
// index has in the VGA palette, or -1.
BOXKIT_FUZZ_UNTRACED long firstOtherPixel(const std::vector<uint8_t>& canvas, const ColorMapObject& map,
                                          const IndexedImage& picture) {
    for (size_t p = 0; p < canvas.size(); ++p) {
        if (canvas[p] == uncovered) return static_cast<long>(p);
        const GifColorType c = map.Colors[canvas[p]];
        const Rgb want = vgaPalette[picture.pixels[p] & 15];
        if (c.Red != want.r || c.Green != want.g || c.Blue != want.b) return static_cast<long>(p);
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ScreenInput in = fuzz::screensOf(data, size, 3);
    const Font font = fuzz::fontOf(nullptr, 0, in.frames.front());
    RasterOptions o;
    o.bit7 = in.flags & 8 ? Bit7::BrightBackground : Bit7::Blink;
    o.blinkHidden = (in.flags & 1) != 0;

    // Frames whose pixels are those of the one before lengthen it: the images expected are the
    // runs of screens that look alike, each with the sum of its delays.
    GifAnimation gif(font, o);
    std::vector<IndexedImage> distinct;
    std::vector<unsigned> delays;
    for (size_t f = 0; f < in.frames.size(); ++f) {
        const unsigned delay = 1 + (in.flags >> 5) + static_cast<unsigned>(f);
        gif.add(in.frames[f], delay);
        IndexedImage now = rasterize(in.frames[f], font, o);
        if (!distinct.empty() && now == distinct.back()) {
            delays.back() += delay;
        } else {
            distinct.push_back(std::move(now));
            delays.push_back(delay);
        }
    }
    if (gif.frameCount() != distinct.size()) fail("a frame count that is not the number of changed screens");
    const std::vector<uint8_t> bytes = gif.finish();

    Reader reader{&bytes};
    int err = 0;
    GifFileType* g = DGifOpen(&reader, readBytes, &err);
    if (!g) fail("a GIF that giflib cannot open");
    if (DGifSlurp(g) != GIF_OK) fail("a GIF that giflib cannot decode");
    const int w = screenCols * cellWidth, h = screenRows * cellHeight;
    if (g->SWidth != w || g->SHeight != h || static_cast<size_t>(g->ImageCount) != distinct.size())
        fail("a GIF of the wrong size or image count");
    std::vector<uint8_t> canvas(static_cast<size_t>(w) * static_cast<size_t>(h), uncovered);
    for (int i = 0; i < g->ImageCount; ++i) {
        const SavedImage& im = g->SavedImages[i];
        const GifImageDesc& d = im.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
        if (!map || d.Left < 0 || d.Top < 0 || d.Left + d.Width > w || d.Top + d.Height > h)
            fail("an image without colours or off the canvas");
        if (!paint(canvas, w, im, map->ColorCount)) fail("a pixel outside the colour map");
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(g, i, &gcb);
        if (static_cast<unsigned>(gcb.DelayTime) != delays[static_cast<size_t>(i)]) fail("a frame with another delay");
        // The canvas is the rasterizer's picture of the screen (which the PNG target checks
        // against the glyph bits).
        if (const long at = firstOtherPixel(canvas, *map, distinct[static_cast<size_t>(i)]); at >= 0)
            fail(canvas[static_cast<size_t>(at)] == uncovered ? "a pixel no image covered" : "a pixel in the wrong colour",
                 static_cast<int>(at / w), static_cast<int>(at % w));
    }
    DGifCloseFile(g, &err);
    return 0;
}
