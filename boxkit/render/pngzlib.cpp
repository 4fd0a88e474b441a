// PNG images deflated by zlib, where libdeflate is not at hand (the Windows build, for which Debian
// has zlib only). The file is laid out as png.cpp lays out the Linux build's (the same chunks, the
// same filter for each row, one IDAT), so the two differ only in their compressed bytes, and show
// the same pixels.
#include <boxkit/render/png.hpp>

#include <zlib.h>

#include <cstring>

#include <boxkit/render/palette.hpp>

namespace boxkit {

namespace {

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
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> encodePng(const IndexedImage& image, int repeatAcross) {
    const size_t w = static_cast<size_t>(image.width);
    const size_t h = static_cast<size_t>(image.height);
    const size_t stride = 1 + (w + 1) / 2;
    // The rows as png.cpp filters them: Up for a row the same as the one above, Sub where pixels
    // repeat across, else None; two pixels a byte, the left one in the high nibble.
    std::vector<uint8_t> raw(stride * h);
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = &raw[y * stride];
        const uint8_t* px = &image.pixels[y * w];
        if (y > 0 && std::memcmp(px, px - w, w) == 0) {
            row[0] = 2;
            continue;  // all zeros below the filter byte
        }
        uint8_t* packed = row + 1;
        for (size_t x = 0; x + 1 < w; x += 2) packed[x / 2] = static_cast<uint8_t>((px[x] << 4) | (px[x + 1] & 15));
        if (w % 2 != 0) packed[w / 2] = static_cast<uint8_t>(px[w - 1] << 4);
        if (repeatAcross > 1) {
            row[0] = 1;
            for (size_t i = stride - 2; i > 0; --i) packed[i] = static_cast<uint8_t>(packed[i] - packed[i - 1]);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw RenderError("cannot encode the PNG image: out of memory");

    std::vector<uint8_t> out;
    out.reserve(packedSize + 128);
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), signature, signature + 8);
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(w));
    put32(header, static_cast<uint32_t>(h));
    // 4 bits a pixel, palette colour; compression, filter method and interlace 0.
    for (const uint8_t b : {uint8_t{4}, uint8_t{3}, uint8_t{0}, uint8_t{0}, uint8_t{0}}) header.push_back(b);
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
    chunk(out, "IDAT", packed.data(), packedSize);
    chunk(out, "IEND", nullptr, 0);
    return out;
}

std::vector<uint8_t> pngOf(const Snapshot& screen, const Font& font, const RasterOptions& options) {
    return encodePng(rasterize(screen, font, options), options.scale);
}

}  // namespace boxkit
