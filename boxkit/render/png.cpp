#include <boxkit/render/png.hpp>

#include <libdeflate.h>

#include <cstring>
#include <memory>

#include <boxkit/render/palette.hpp>

namespace boxkit {

namespace {

// How hard libdeflate works. At this level a screen comes out smaller than zlib's default
// level makes it, in a fraction of the time.
constexpr int compressionLevel = 6;

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

// One compressor a thread, kept: making one costs more than compressing a small screen.
libdeflate_compressor* compressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> kept(
        libdeflate_alloc_compressor(compressionLevel));
    if (!kept) throw RenderError("cannot encode the PNG image: out of memory");
    return kept.get();
}

// Writes PNG chunks one after the other into a buffer sized for them.
struct ChunkWriter {
    uint8_t* at;

    void put32(uint32_t v) noexcept {
        at[0] = static_cast<uint8_t>(v >> 24);
        at[1] = static_cast<uint8_t>(v >> 16);
        at[2] = static_cast<uint8_t>(v >> 8);
        at[3] = static_cast<uint8_t>(v);
        at += 4;
    }
    // A chunk whose `size` bytes of data already stand behind its length and type.
    void chunkInPlace(const char type[4], size_t size) noexcept {
        put32(static_cast<uint32_t>(size));
        uint8_t* typeAt = at;
        std::memcpy(at, type, 4);
        at += 4 + size;
        put32(static_cast<uint32_t>(libdeflate_crc32(0, typeAt, size + 4)));
    }
    void chunk(const char type[4], const uint8_t* data, size_t size) noexcept {
        if (size != 0) std::memcpy(at + 8, data, size);
        chunkInPlace(type, size);
    }
};

}  // namespace

// A 4-bit palette PNG: IHDR, sRGB (the palette's colours are sRGB ones), PLTE, one IDAT and
// IEND. The rows are packed two pixels a byte, the left one in the high nibble. A row the same
// as the one above is filtered by it (all zeros: a row of the cell repeated at a scale); where
// pixels repeat across, a row is filtered by its left neighbour; any other row is stored as it is.
std::vector<uint8_t> encodePng(const IndexedImage& image, int repeatAcross) {
    const size_t w = static_cast<size_t>(image.width);
    const size_t h = static_cast<size_t>(image.height);
    const size_t stride = 1 + (w + 1) / 2;
    // Kept from image to image: fresh buffers this large would come from the system, new
    // pages each time, and faulting them in would take longer than filling them.
    thread_local std::vector<uint8_t> raw;
    thread_local std::vector<uint8_t> packedData;
    raw.resize(stride * h);
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = &raw[y * stride];
        const uint8_t* px = &image.pixels[y * w];
        if (y > 0 && std::memcmp(px, px - w, w) == 0) {
            row[0] = 2;  // Up: every byte less the one above, all zero
            std::memset(row + 1, 0, stride - 1);
            continue;
        }
        uint8_t* packed = row + 1;
        for (size_t x = 0; x + 1 < w; x += 2) packed[x / 2] = static_cast<uint8_t>((px[x] << 4) | (px[x + 1] & 15));
        if (w % 2 != 0) packed[w / 2] = static_cast<uint8_t>(px[w - 1] << 4);
        row[0] = 0;  // None
        if (repeatAcross > 1) {
            row[0] = 1;  // Sub: each byte less the one to its left, from the right end
            for (size_t i = stride - 2; i > 0; --i) packed[i] = static_cast<uint8_t>(packed[i] - packed[i - 1]);
        }
    }

    uint8_t ihdr[13] = {};
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = static_cast<uint8_t>(static_cast<uint32_t>(image.width) >> (24 - 8 * i));
        ihdr[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(image.height) >> (24 - 8 * i));
    }
    ihdr[8] = 4;  // bits a pixel
    ihdr[9] = 3;  // palette colour; compression, filter method and interlace are 0
    const uint8_t perceptual = 0;
    uint8_t plte[48];
    for (size_t i = 0; i < 16; ++i) {
        plte[3 * i] = vgaPalette[i].r;
        plte[3 * i + 1] = vgaPalette[i].g;
        plte[3 * i + 2] = vgaPalette[i].b;
    }
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Everything before the compressed data, and the 12 bytes of each chunk around its data.
    constexpr size_t head = 8 + (12 + 13) + (12 + 1) + (12 + 48) + 8;

    libdeflate_compressor* c = compressor();
    packedData.resize(libdeflate_zlib_compress_bound(c, raw.size()));
    const size_t packed = libdeflate_zlib_compress(c, raw.data(), raw.size(), packedData.data(), packedData.size());
    if (packed == 0) throw RenderError("cannot encode the PNG image: the compressed data does not fit");
    std::vector<uint8_t> out(head + packed + 4 + 12);
    std::memcpy(out.data(), signature, 8);
    std::memcpy(out.data() + head, packedData.data(), packed);
    ChunkWriter chunks{out.data() + 8};
    chunks.chunk("IHDR", ihdr, sizeof ihdr);
    chunks.chunk("sRGB", &perceptual, 1);
    chunks.chunk("PLTE", plte, sizeof plte);
    chunks.chunkInPlace("IDAT", packed);
    chunks.chunk("IEND", nullptr, 0);
    return out;
}

std::vector<uint8_t> pngOf(const Snapshot& screen, const Font& font, const RasterOptions& options) {
    return encodePng(rasterize(screen, font, options), options.scale);
}

}  // namespace boxkit
