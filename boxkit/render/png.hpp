// Screens as PNG images.
#pragma once

#include <cstdint>
#include <vector>

#include <boxkit/render/raster.hpp>

namespace boxkit {

// The image as a PNG of 16 palette colours (the VGA palette). `repeatAcross` is how many
// columns each pixel of the picture spans (a raster's scale); it only changes how small the
// file is. Throws RenderError on failure.
std::vector<uint8_t> encodePng(const IndexedImage& image, int repeatAcross = 1);

// The screen drawn with the font, as a PNG.
std::vector<uint8_t> pngOf(const Snapshot& screen, const Font& font, const RasterOptions& options = {});

}  // namespace boxkit
