#include "render/gif.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <string>

#include "render/palette.hpp"

namespace boxkit {

namespace {

int appendBytes(GifFileType* gif, const GifByteType* data, int len) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + len);
    return len;
}

[[noreturn]] void fail(const char* what, int code) {
    const char* why = GifErrorString(code);
    throw RenderError(std::string("cannot encode the GIF animation: ") + what + ": " + (why ? why : "unknown error"));
}

}  // namespace

struct GifAnimation::Encoder {
    std::vector<uint8_t> bytes;
    GifFileType* gif = nullptr;

    Encoder(int width, int height) {
        int err = 0;
        gif = EGifOpen(&bytes, appendBytes, &err);
        if (!gif) fail("open", err);
        EGifSetGifVersion(gif, true);
        GifColorType colours[16];
        for (size_t i = 0; i < 16; ++i) colours[i] = {vgaPalette[i].r, vgaPalette[i].g, vgaPalette[i].b};
        ColorMapObject* map = GifMakeMapObject(16, colours);
        if (!map) fail("colour map", D_GIF_ERR_NOT_ENOUGH_MEM);
        const int rc = EGifPutScreenDesc(gif, width, height, 4, 0, map);
        GifFreeMapObject(map);
        if (rc == GIF_ERROR) fail("screen", gif->Error);
        // Loop forever.
        static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, sizeof app, app) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
            fail("loop", gif->Error);
    }

    ~Encoder() {
        if (gif) {
            int err = 0;
            EGifCloseFile(gif, &err);
        }
    }

    void frame(const IndexedImage& image, const Rect& r, unsigned delayCs) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = static_cast<int>(delayCs);
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_ERROR)
            fail("frame delay", gif->Error);
        if (EGifPutImageDesc(gif, r.left, r.top, r.width, r.height, false, nullptr) == GIF_ERROR)
            fail("frame", gif->Error);
        std::vector<GifPixelType> line(static_cast<size_t>(r.width));
        for (int y = r.top; y < r.top + r.height; ++y) {
            for (int x = 0; x < r.width; ++x) line[static_cast<size_t>(x)] = image.at(r.left + x, y);
            if (EGifPutLine(gif, line.data(), r.width) == GIF_ERROR) fail("pixels", gif->Error);
        }
    }

    std::vector<uint8_t> close() {
        int err = 0;
        GifFileType* g = gif;
        gif = nullptr;
        if (EGifCloseFile(g, &err) == GIF_ERROR) fail("close", err);
        return std::move(bytes);
    }
};

GifAnimation::GifAnimation(const Font& font, RasterOptions options) : font_(font), options_(options) {}

GifAnimation::~GifAnimation() = default;

void GifAnimation::writePending() {
    if (!enc_) enc_ = std::make_unique<Encoder>(last_.width, last_.height);
    enc_->frame(last_, rect_, delay_);
    ++written_;
    pending_ = false;
}

void GifAnimation::add(const Snapshot& screen, unsigned delayCs) {
    if (finished_) throw RenderError("the GIF animation is finished");
    delayCs = std::min(delayCs, 65535u);
    IndexedImage next = rasterize(screen, font_, options_);
    if (!pending_ && written_ == 0) {
        rect_ = {0, 0, next.width, next.height};
    } else {
        // The bounding rectangle of the pixels that differ from the open frame.
        int x0 = next.width, y0 = next.height, x1 = -1, y1 = -1;
        for (int y = 0; y < next.height; ++y)
            for (int x = 0; x < next.width; ++x)
                if (next.at(x, y) != last_.at(x, y)) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        if (x1 < 0) {
            delay_ = std::min(delay_ + delayCs, 65535u);
            return;
        }
        writePending();
        rect_ = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    last_ = std::move(next);
    delay_ = delayCs;
    pending_ = true;
}

std::vector<uint8_t> GifAnimation::finish() {
    if (finished_) throw RenderError("the GIF animation is finished");
    if (!pending_) throw RenderError("a GIF animation needs at least one frame");
    writePending();
    finished_ = true;
    return enc_->close();
}

}  // namespace boxkit
