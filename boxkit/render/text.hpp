// The screen as text: 25 lines of exactly 80 glyphs each, in UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include <boxkit/render/charset.hpp>

namespace boxkit {

// One row of a 4000-byte screen, columns c1 to c2 inclusive, as glyphs.
std::string rowText(const uint8_t* screen, int row, int c1 = 0, int c2 = 79);

// The whole screen: each row followed by a newline.
std::string screenText(const uint8_t* screen);

// The same in a charset: UTF-8 as above, or one ASCII shape per cell for terminals that cannot
// show the PC's glyphs.
std::string screenText(const uint8_t* screen, Charset charset);

}  // namespace boxkit
