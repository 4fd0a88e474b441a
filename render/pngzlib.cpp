// PNG images written with zlib alone, where libpng is not at hand (the Windows build). The file
// is laid out as libpng lays out ours: IHDR, sRGB, PLTE, the rows unfiltered (libpng's choice
// for palette images) deflated at zlib's default level, strategy and window in IDAT chunks of
// 8192 bytes, and IEND; so with the same zlib the bytes are libpng's bytes.
#include <boxkit/render/png.hpp>

#include <zlib.h>

#include <array>
#include <cstring>

#include <boxkit/render/palette.hpp>

namespace boxkit {

namespace {

constexpr size_t idatBytes = 8192;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
    out.insert(out.end(), b, b + 4);
}

void chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t n) {
    put32(out, static_cast<uint32_t>(n));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (n != 0) out.insert(out.end(), data, data + n);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<uint32_t>(crc));
}

// Deflates the filtered rows and writes each full buffer of output as an IDAT chunk.
class Idat {
public:
    explicit Idat(std::vector<uint8_t>& out) : out_(out) {
        std::memset(&z_, 0, sizeof z_);
        if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw RenderError("cannot encode the PNG image: out of memory");
        z_.next_out = buf_.data();
        z_.avail_out = static_cast<uInt>(buf_.size());
    }
    ~Idat() { deflateEnd(&z_); }
    Idat(const Idat&) = delete;
    Idat& operator=(const Idat&) = delete;

    void write(const uint8_t* data, size_t n, int flush) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(n);
        for (;;) {
            const int r = deflate(&z_, flush);
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
                throw RenderError(std::string("cannot encode the PNG image: ") + (z_.msg ? z_.msg : "deflate failed"));
            if (z_.avail_out == 0) emit();
            if (flush == Z_FINISH ? r == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0) break;
        }
        if (flush == Z_FINISH && z_.avail_out != buf_.size()) emit();
    }

private:
    void emit() {
        chunk(out_, "IDAT", buf_.data(), buf_.size() - z_.avail_out);
        z_.next_out = buf_.data();
        z_.avail_out = static_cast<uInt>(buf_.size());
    }
    std::vector<uint8_t>& out_;
    z_stream z_;
    std::array<uint8_t, idatBytes> buf_{};
};

}  // namespace

std::vector<uint8_t> encodePng(const IndexedImage& image) {
    std::vector<uint8_t> out;
    const size_t w = static_cast<size_t>(image.width);
    const size_t h = static_cast<size_t>(image.height);
    out.reserve(w * h / 16 + 1024);
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), signature, signature + 8);

    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(w));
    put32(header, static_cast<uint32_t>(h));
    header.insert(header.end(), {4, 3, 0, 0, 0});  // 4 bits a pixel, palette, deflate, no filter set, no interlace
    chunk(out, "IHDR", header.data(), header.size());
    const uint8_t perceptual = 0;  // the palette's colours are sRGB ones
    chunk(out, "sRGB", &perceptual, 1);
    uint8_t colours[16 * 3];
    for (size_t i = 0; i < 16; ++i) {
        colours[3 * i] = vgaPalette[i].r;
        colours[3 * i + 1] = vgaPalette[i].g;
        colours[3 * i + 2] = vgaPalette[i].b;
    }
    chunk(out, "PLTE", colours, sizeof colours);

    {
        Idat idat(out);
        // A row is its filter type (0, none), then two pixels a byte, the left one in the high nibble.
        std::vector<uint8_t> row(1 + (w + 1) / 2);
        for (size_t y = 0; y < h; ++y) {
            const uint8_t* px = &image.pixels[y * w];
            row[0] = 0;
            for (size_t x = 0; x + 1 < w; x += 2)
                row[1 + x / 2] = static_cast<uint8_t>((px[x] << 4) | (px[x + 1] & 15));
            if (w % 2 != 0) row[1 + w / 2] = static_cast<uint8_t>(px[w - 1] << 4);
            idat.write(row.data(), row.size(), Z_NO_FLUSH);
        }
        idat.write(nullptr, 0, Z_FINISH);
    }
    chunk(out, "IEND", nullptr, 0);
    return out;
}

std::vector<uint8_t> pngOf(const Snapshot& screen, const Font& font, const RasterOptions& options) {
    return encodePng(rasterize(screen, font, options));
}

}  // namespace boxkit
