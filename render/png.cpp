#include "render/png.hpp"

#include <png.h>

#include <cstring>

#include "render/palette.hpp"

namespace boxkit {

std::vector<uint8_t> encodePng(const IndexedImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB_COLORMAP;
    png.colormap_entries = 16;
    uint8_t colormap[16 * 3];
    for (size_t i = 0; i < 16; ++i) {
        colormap[3 * i] = vgaPalette[i].r;
        colormap[3 * i + 1] = vgaPalette[i].g;
        colormap[3 * i + 2] = vgaPalette[i].b;
    }
    png_alloc_size_t size = 0;
    const png_int_32 stride = image.width;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), stride, colormap))
        throw RenderError(std::string("cannot encode the PNG image: ") + png.message);
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), stride, colormap))
        throw RenderError(std::string("cannot encode the PNG image: ") + png.message);
    out.resize(size);
    return out;
}

std::vector<uint8_t> pngOf(const Snapshot& screen, const Font& font, const RasterOptions& options) {
    return encodePng(rasterize(screen, font, options));
}

}  // namespace boxkit
