// Painting of rectangles, shared by the region painter and ATT.
#pragma once

#include <cstdint>

#include "screen/textscreen.hpp"

namespace boxkit {

// Every cell of the inclusive rectangle gets attr, and ch too when full. Nothing is painted
// when top > bottom or left > right as unsigned 16-bit numbers; cells off the screen are skipped.
void paintRect(TextScreen& screen, int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t attr,
               bool full, uint8_t ch) noexcept;

}  // namespace boxkit
