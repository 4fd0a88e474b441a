/*
 * Encodes a sequence of screens as an animated GIF, holding back the latest frame until its delay
 * is known, since the delay is written ahead of the pixels. add compares a new screen with the
 * open one: if no pixel differs it lengthens the delay, otherwise it calls writePending and opens
 * a new frame for the changed rectangle. writePending draws the cells under that rectangle and
 * passes the pixels to the Encoder, which collects giflib's output in memory. finish writes the
 * last open frame and closes the file, so it must come after all calls of add.
 */
#include "render/gif.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "render/palette.hpp"

namespace boxkit {

namespace {

// The write callback for giflib, which takes a returned count other than len as a failed write.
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

// Owns the giflib handle and the output. giflib holds the address of bytes, so an Encoder must
// stay where it was built; GifAnimation keeps it behind a pointer.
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
        // giflib keeps its own copy of the map, so this one is freed at once, before the error
        // check, and a failure does not leak it.
        GifFreeMapObject(map);
        if (rc == GIF_ERROR) fail("screen", gif->Error);
        // Loop forever.
        static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // The last two bytes are the repeat count, low byte first; 0 means without end.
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

    // One image of width x height pixels at (left, top) of the canvas, read from pixels, whose
    // lines are stride bytes apart (giflib masks each line in place, so they are not const).
    void frame(uint8_t* pixels, size_t stride, int left, int top, int width, int height, unsigned delayCs) {
        GraphicsControlBlock gcb{};
        // Leaving the earlier picture in place is what lets a later frame hold only the rectangle
        // that changed.
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = static_cast<int>(delayCs);
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_ERROR)
            fail("frame delay", gif->Error);
        if (EGifPutImageDesc(gif, left, top, width, height, false, nullptr) == GIF_ERROR) fail("frame", gif->Error);
        for (int y = 0; y < height; ++y)
            if (EGifPutLine(gif, pixels + static_cast<size_t>(y) * stride, width) == GIF_ERROR) fail("pixels", gif->Error);
    }

    std::vector<uint8_t> close() {
        int err = 0;
        GifFileType* g = gif;
        // Cleared before closing so that the destructor does not close the handle again, even when
        // fail throws. Closing writes the GIF trailer, so bytes is complete only after it.
        gif = nullptr;
        if (EGifCloseFile(g, &err) == GIF_ERROR) fail("close", err);
        return std::move(bytes);
    }
};

GifAnimation::GifAnimation(const Font& font, RasterOptions options) : font_(font), options_(options) {
    if (options_.scale < 1 || options_.scale > maxScale)
        throw RenderError("scale " + std::to_string(options_.scale) + " is outside 1 to " + std::to_string(maxScale));
}

// Defined here because deleting enc_ needs the complete Encoder, which the header only declares.
GifAnimation::~GifAnimation() = default;

// Writes the frame described by open_, rect_ and delay_, so it must run before add replaces them.
// The encoder is created on the first call.
void GifAnimation::writePending() {
    const int s = options_.scale;
    const CellBlock whole;
    if (!enc_) enc_ = std::make_unique<Encoder>(whole.pixelWidth(s), whole.pixelHeight(s));
    // The cells under the rectangle, drawn at the scale; the image is the rectangle within them.
    const CellBlock block{rect_.top / cellHeight, rect_.left / cellWidth, (rect_.top + rect_.height - 1) / cellHeight + 1,
                          (rect_.left + rect_.width - 1) / cellWidth + 1};
    const size_t stride = static_cast<size_t>(block.pixelWidth(s));
    pixels_.resize(stride * static_cast<size_t>(block.pixelHeight(s)));
    rasterizeBlock(open_, font_, options_, block, pixels_.data(), stride);
    // The rectangle may start inside a cell. With cells 16 pixels high, a top of 20 and a height
    // of 10 take in row 1 alone, and the image starts 4 * s lines down in the drawn block.
    const size_t dx = static_cast<size_t>((rect_.left - block.col0 * cellWidth) * s);
    const size_t dy = static_cast<size_t>((rect_.top - block.row0 * cellHeight) * s);
    enc_->frame(pixels_.data() + dy * stride + dx, stride, rect_.left * s, rect_.top * s, rect_.width * s, rect_.height * s,
                delay_);
    ++written_;
    pending_ = false;
}

void GifAnimation::add(const Snapshot& screen, unsigned delayCs) {
    if (finished_) throw RenderError("the GIF animation is finished");
    // The delay field of a GIF frame has 16 bits.
    delayCs = std::min(delayCs, 65535u);
    const Cells next = cellsOf(screen, options_.bit7);
    // The first screen has nothing to be compared with, so its frame covers the whole canvas.
    if (!pending_ && written_ == 0) {
        rect_ = {0, 0, screenCols * cellWidth, screenRows * cellHeight};
    } else {
        // The block of cells that changed, then the rectangle of pixels that changed within it
        // (a changed cell may look the same: another blank, a colour no pixel shows).
        int r0 = screenRows, r1 = -1, c0 = screenCols, c1 = -1;
        for (int r = 0; r < screenRows; ++r)
            for (int c = 0; c < screenCols; ++c) {
                const size_t i = static_cast<size_t>(r * screenCols + c);
                if (next[i] == open_[i]) continue;
                r0 = std::min(r0, r);
                r1 = std::max(r1, r);
                c0 = std::min(c0, c);
                c1 = std::max(c1, c);
            }
        // A negative x0 means that no pixel changed; it stays so when no cell differs.
        int x0 = -1, y0 = 0, x1 = 0, y1 = 0;
        if (r1 >= 0) {
            const CellBlock block{r0, c0, r1 + 1, c1 + 1};
            const int w = block.pixelWidth(1);
            const int h = block.pixelHeight(1);
            const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h);
            before_.resize(size);
            after_.resize(size);
            RasterOptions one = options_;
            // Comparing at scale 1 keeps rect_ in unscaled pixels and the work independent of the
            // output scale; writePending multiplies later.
            one.scale = 1;
            rasterizeBlock(open_, font_, one, block, before_.data(), static_cast<size_t>(w));
            rasterizeBlock(next, font_, one, block, after_.data(), static_cast<size_t>(w));
            x0 = w;
            y0 = h;
            x1 = y1 = -1;
            for (int y = 0; y < h; ++y) {
                const uint8_t* a = &before_[static_cast<size_t>(y * w)];
                const uint8_t* b = &after_[static_cast<size_t>(y * w)];
                if (std::memcmp(a, b, static_cast<size_t>(w)) == 0) continue;
                y0 = std::min(y0, y);
                y1 = y;
                // The lines are known to differ here, so both scans stop at a differing pixel
                // without a bounds check.
                int lo = 0;
                while (a[lo] == b[lo]) ++lo;
                int hi = w - 1;
                while (a[hi] == b[hi]) --hi;
                x0 = std::min(x0, lo);
                x1 = std::max(x1, hi);
            }
            if (x1 >= 0) {
                // From positions within the block to positions on the screen.
                x0 += block.col0 * cellWidth;
                x1 += block.col0 * cellWidth;
                y0 += block.row0 * cellHeight;
                y1 += block.row0 * cellHeight;
            } else {
                x0 = -1;
            }
        }
        if (x0 < 0) {
            // Both delays are at most 65535, so the sum cannot overflow before it is capped: 65000
            // and 1000 give 65535. open_ can stay as it is because it draws the same pixels.
            delay_ = std::min(delay_ + delayCs, 65535u);
            return;
        }
        writePending();
        // Both corners are included: x0 = 10 and x1 = 14 make a width of 5.
        rect_ = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    open_ = next;
    delay_ = delayCs;
    pending_ = true;
}
std::vector<uint8_t> GifAnimation::finish() {
    if (finished_) throw RenderError("the GIF animation is finished");
    if (!pending_) throw RenderError("a GIF animation needs at least one frame");
    writePending();
    // Set before the close, so a failed close cannot be tried again; an error in writePending
    // leaves the animation unfinished.
    finished_ = true;
    return enc_->close();
}

}  // namespace boxkit
