#include <boxkit/render/gif.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>
#include <string>

#include <boxkit/render/palette.hpp>

namespace boxkit {

namespace {

void putByte(Sink& out, int v) { out.put(static_cast<char>(static_cast<uint8_t>(v))); }

void putBytes(Sink& out, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t b : bytes) putByte(out, b);
}

void putWord(Sink& out, int v) {
    putByte(out, v & 0xFF);
    putByte(out, (v >> 8) & 0xFF);
}

// LZW over 4-bit pixels as GIF stores them: codes of 5 to 12 bits packed from the low bit, in
// sub-blocks of at most 255 bytes. The string table is a dense one, 16 children a code, so that
// each pixel costs one load. The clear and size-change points are the usual ones: a code grows a
// bit once the next free code needs it, and a full table (4095 codes) is cleared.
class LzwEncoder {
public:
    static constexpr int minCodeSize = 4;
    static constexpr int clearCode = 1 << minCodeSize;
    static constexpr int endCode = clearCode + 1;
    static constexpr int maxCode = 4095;

    explicit LzwEncoder(Sink& out) : out_(out) {}

    void begin() {
        putByte(out_, minCodeSize);
        block_[0] = 0;
        bits_ = 0;
        pending_ = 0;
        current_ = -1;
        reset();
        put(clearCode);
    }

    void pixels(const uint8_t* px, int n) {
        int i = 0;
        int current = current_;
        if (current < 0) current = px[i++] & 15;
        for (; i < n; ++i) {
            const unsigned p = px[i] & 15u;
            uint16_t& child = children_[static_cast<size_t>(current) * 16 + p];
            if (child != 0) {
                current = child;
                continue;
            }
            put(current);
            if (next_ >= maxCode) {
                put(clearCode);
                reset();
            } else {
                child = static_cast<uint16_t>(next_++);
            }
            current = static_cast<int>(p);
        }
        current_ = current;
    }

    void end() {
        put(current_);
        put(endCode);
        while (bits_ > 0) {
            byte(static_cast<uint8_t>(pending_ & 0xFF));
            pending_ >>= 8;
            bits_ -= 8;
        }
        if (block_[0] != 0) out_.write(std::string_view(reinterpret_cast<const char*>(block_.data()), block_[0] + 1u));
        putByte(out_, 0);
    }

private:
    void reset() {
        next_ = endCode + 1;
        codeBits_ = minCodeSize + 1;
        limit_ = 1 << codeBits_;
        children_.fill(0);
    }
    void put(int code) {
        pending_ |= static_cast<uint32_t>(code) << bits_;
        bits_ += codeBits_;
        while (bits_ >= 8) {
            byte(static_cast<uint8_t>(pending_ & 0xFF));
            pending_ >>= 8;
            bits_ -= 8;
        }
        if (next_ >= limit_ && code <= maxCode) limit_ = 1 << ++codeBits_;
    }
    void byte(uint8_t b) {
        if (block_[0] == 255) {
            out_.write(std::string_view(reinterpret_cast<const char*>(block_.data()), block_.size()));
            block_[0] = 0;
        }
        block_[++block_[0]] = b;
    }

    Sink& out_;
    std::array<uint16_t, 4096 * 16> children_{};  // 0: no such string (no code below 18 is a child)
    std::array<uint8_t, 256> block_{};            // a sub-block: its length, then its bytes
    uint32_t pending_ = 0;
    int bits_ = 0;
    int next_ = 0;
    int codeBits_ = 0;
    int limit_ = 0;
    int current_ = -1;
};

}  // namespace

// The GIF89a file as it is written: the screen of 16 palette colours, looping forever, then
// each frame as a graphic control block and an image of its changed rectangle.
struct GifAnimation::Encoder {
    Sink& out;
    std::unique_ptr<LzwEncoder> lzw;

    Encoder(Sink& sink, int width, int height) : out(sink), lzw(std::make_unique<LzwEncoder>(sink)) {
        putBytes(out, {'G', 'I', 'F', '8', '9', 'a'});
        putWord(out, width);
        putWord(out, height);
        // A global colour table of 16 entries, 4 bits of colour resolution; background 0.
        putBytes(out, {0xB3, 0, 0});
        for (const Rgb& c : vgaPalette) putBytes(out, {c.r, c.g, c.b});
        // Loop forever.
        putBytes(out, {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
    }

    // One image of width x height pixels at (left, top) of the canvas, read from pixels, whose
    // lines are stride bytes apart; shown for delayCs (at most maxFrameDelayCs) and left in place.
    void frame(const uint8_t* pixels, size_t stride, int left, int top, int width, int height, unsigned delayCs) {
        // Graphic control: left in place (disposal 1), no transparent colour.
        putBytes(out, {0x21, 0xF9, 4, 0x04});
        putWord(out, static_cast<int>(delayCs));
        putBytes(out, {0xFF, 0, 0x2C});
        putWord(out, left);
        putWord(out, top);
        putWord(out, width);
        putWord(out, height);
        putByte(out, 0);  // no local colour table, not interlaced
        lzw->begin();
        for (int y = 0; y < height; ++y) lzw->pixels(pixels + static_cast<size_t>(y) * stride, width);
        lzw->end();
    }

    void close() { putByte(out, 0x3B); }
};

GifAnimation::GifAnimation(const Font& font, RasterOptions options)
    : font_(font), options_(options), memory_(std::make_unique<StringSink>()), out_(*memory_) {
    if (options_.scale < 1 || options_.scale > maxScale)
        throw RenderError("scale " + std::to_string(options_.scale) + " is outside 1 to " + std::to_string(maxScale));
}

GifAnimation::GifAnimation(const Font& font, RasterOptions options, Sink& out) : font_(font), options_(options), out_(out) {
    if (options_.scale < 1 || options_.scale > maxScale)
        throw RenderError("scale " + std::to_string(options_.scale) + " is outside 1 to " + std::to_string(maxScale));
}

GifAnimation::~GifAnimation() = default;

void GifAnimation::writePending() {
    const int s = options_.scale;
    const CellBlock whole;
    if (!enc_) enc_ = std::make_unique<Encoder>(out_, whole.pixelWidth(s), whole.pixelHeight(s));
    // The cells under the rectangle, drawn at the scale; the image is the rectangle within them.
    const CellBlock block{rect_.top / cellHeight, rect_.left / cellWidth, (rect_.top + rect_.height - 1) / cellHeight + 1,
                          (rect_.left + rect_.width - 1) / cellWidth + 1};
    const size_t stride = static_cast<size_t>(block.pixelWidth(s));
    pixels_.resize(stride * static_cast<size_t>(block.pixelHeight(s)));
    rasterizeBlock(open_, font_, options_, block, pixels_.data(), stride);
    const size_t dx = static_cast<size_t>((rect_.left - block.col0 * cellWidth) * s);
    const size_t dy = static_cast<size_t>((rect_.top - block.row0 * cellHeight) * s);
    enc_->frame(pixels_.data() + dy * stride + dx, stride, rect_.left * s, rect_.top * s, rect_.width * s, rect_.height * s,
                static_cast<unsigned>(std::min<uint64_t>(delay_, maxFrameDelayCs)));
    // A longer showing: the top left pixel drawn again as it is, for the rest of the time.
    if (delay_ > maxFrameDelayCs) {
        uint8_t corner[cellWidth * cellHeight];
        RasterOptions one = options_;
        one.scale = 1;
        rasterizeBlock(open_, font_, one, CellBlock{0, 0, 1, 1}, corner, cellWidth);
        for (uint64_t left = delay_ - maxFrameDelayCs; left > 0;) {
            const auto d = static_cast<unsigned>(std::min<uint64_t>(left, maxFrameDelayCs));
            enc_->frame(corner, cellWidth, 0, 0, 1, 1, d);
            left -= d;
        }
    }
    ++written_;
    pending_ = false;
}

void GifAnimation::add(const Snapshot& screen, uint64_t delayCs) {
    if (finished_) throw RenderError("the GIF animation is finished");
    const Cells next = cellsOf(screen, options_.bit7);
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
        int x0 = -1, y0 = 0, x1 = 0, y1 = 0;
        if (r1 >= 0) {
            const CellBlock block{r0, c0, r1 + 1, c1 + 1};
            const int w = block.pixelWidth(1);
            const int h = block.pixelHeight(1);
            const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h);
            before_.resize(size);
            after_.resize(size);
            RasterOptions one = options_;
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
                int lo = 0;
                while (a[lo] == b[lo]) ++lo;
                int hi = w - 1;
                while (a[hi] == b[hi]) --hi;
                x0 = std::min(x0, lo);
                x1 = std::max(x1, hi);
            }
            if (x1 >= 0) {
                x0 += block.col0 * cellWidth;
                x1 += block.col0 * cellWidth;
                y0 += block.row0 * cellHeight;
                y1 += block.row0 * cellHeight;
            } else {
                x0 = -1;
            }
        }
        if (x0 < 0) {
            delay_ = std::min(maxShowingCs, delay_ + std::min(delayCs, maxShowingCs));
            return;
        }
        writePending();
        rect_ = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    open_ = next;
    delay_ = std::min(delayCs, maxShowingCs);
    pending_ = true;
}
std::vector<uint8_t> GifAnimation::finish() {
    if (finished_) throw RenderError("the GIF animation is finished");
    if (!pending_) throw RenderError("a GIF animation needs at least one frame");
    writePending();
    finished_ = true;
    enc_->close();
    if (!memory_) return {};
    const std::string_view bytes = memory_->text();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace boxkit
