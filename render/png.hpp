// Screens as PNG images.
#pragma once

#include <cstdint>
#include <vector>

#include <boxkit/render/raster.hpp>

namespace boxkit {

// The image as a PNG of 16 palette colours (the VGA palette). Throws RenderError on failure.
std::vector<uint8_t> encodePng(const IndexedImage& image);

// The screen drawn with the font, as a PNG.
std::vector<uint8_t> pngOf(const Snapshot& screen, const Font& font, const RasterOptions& options = {});

}  // namespace boxkit
