#include <boxkit/render/png.hpp>

#include <png.h>

#include <csetjmp>
#include <cstring>

#include <boxkit/render/palette.hpp>

namespace boxkit {

namespace {

struct Sink {
    std::vector<uint8_t>* out;
    char message[200];
};

void appendBytes(png_structp png, png_bytep data, size_t n) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->out->insert(sink->out->end(), data, data + n);
}

void flushNothing(png_structp) {}

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    std::strncpy(sink->message, message, sizeof sink->message - 1);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Writes the image as a 4-bit palette PNG through libpng, once. False, with the reason in the
// sink, when libpng fails. Nothing here has a destructor, so libpng's long jump skips none.
bool writePng(const IndexedImage& image, Sink& sink, png_bytep row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, appendBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (size_t i = 0; i < 16; ++i) colours[i] = {vgaPalette[i].r, vgaPalette[i].g, vgaPalette[i].b};
    png_set_PLTE(png, info, colours, 16);
    // The palette's colours are sRGB ones.
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    const size_t w = static_cast<size_t>(image.width);
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
        // Two pixels a byte, the left one in the high nibble.
        const uint8_t* px = &image.pixels[y * w];
        for (size_t x = 0; x + 1 < w; x += 2) row[x / 2] = static_cast<uint8_t>((px[x] << 4) | (px[x + 1] & 15));
        if (w % 2 != 0) row[w / 2] = static_cast<uint8_t>(px[w - 1] << 4);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<uint8_t> encodePng(const IndexedImage& image) {
    std::vector<uint8_t> out;
    // About what a screen compresses to, so that the buffer rarely grows.
    out.reserve(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) / 16 + 1024);
    std::vector<uint8_t> row(static_cast<size_t>(image.width) / 2 + 1);
    Sink sink{&out, {}};
    if (!writePng(image, sink, row.data()))
        throw RenderError(std::string("cannot encode the PNG image: ") + (sink.message[0] ? sink.message : "out of memory"));
    return out;
}

std::vector<uint8_t> pngOf(const Snapshot& screen, const Font& font, const RasterOptions& options) {
    return encodePng(rasterize(screen, font, options));
}

}  // namespace boxkit
