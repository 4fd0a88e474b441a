// A GIF decoded again with giflib, for tests of what the GIF writer made.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <boxkit/render/palette.hpp>
#include <boxkit/render/raster.hpp>

namespace boxkit::test {

struct DecodedGif {
    int width = 0, height = 0;
    std::vector<int> delays;            // hundredths of a second, one an image
    std::vector<IndexedImage> frames;   // the canvas after each image
    std::vector<int> imageWidths;       // the width of each image's changed rectangle
    std::vector<Rgb> colours;           // the global colour table
};

// Decodes bytes; a failure to decode is a test failure, and what was read so far comes back.
// merged: each picture once, as long as it shows, however many images drew and held it (the
// delays then add up; the image widths are those of the images that changed the picture).
inline DecodedGif decodeGif(std::string_view bytes, bool merged = false) {
    struct Reader {
        std::string_view bytes;
        size_t at = 0;
    } reader{bytes};
    const auto read = [](GifFileType* g, GifByteType* buf, int n) {
        auto* r = static_cast<Reader*>(g->UserData);
        const size_t take = std::min(static_cast<size_t>(n), r->bytes.size() - r->at);
        std::memcpy(buf, r->bytes.data() + r->at, take);
        r->at += take;
        return static_cast<int>(take);
    };
    int err = 0;
    GifFileType* gif = DGifOpen(&reader, read, &err);
    DecodedGif out;
    if (!gif) {
        ADD_FAILURE() << "not a GIF: " << GifErrorString(err);
        return out;
    }
    if (DGifSlurp(gif) != GIF_OK) ADD_FAILURE() << "cannot decode: " << GifErrorString(gif->Error);
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    for (int i = 0; gif->SColorMap && i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType c = gif->SColorMap->Colors[i];
        out.colours.push_back({c.Red, c.Green, c.Blue});
    }
    IndexedImage canvas{out.width, out.height, std::vector<uint8_t>(static_cast<size_t>(out.width * out.height), 0xEE)};
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& im = gif->SavedImages[i];
        const GifImageDesc& d = im.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x)
                canvas.pixels[static_cast<size_t>((d.Top + y) * out.width + d.Left + x)] = im.RasterBits[y * d.Width + x];
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        if (merged && !out.frames.empty() && out.frames.back() == canvas) {
            out.delays.back() += gcb.DelayTime;
            continue;
        }
        out.delays.push_back(gcb.DelayTime);
        out.imageWidths.push_back(d.Width);
        out.frames.push_back(canvas);
    }
    DGifCloseFile(gif, &err);
    return out;
}

inline DecodedGif decodeGif(const std::vector<uint8_t>& bytes, bool merged = false) {
    return decodeGif(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), merged);
}

}  // namespace boxkit::test
