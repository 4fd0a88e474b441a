// The 8 x 16 glyphs of a PC text font: boxkit's own, built in, or one read from a PSF1 console
// font file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include <boxkit/pc/ioerror.hpp>

namespace boxkit {

// A renderer could not do its work: a font missing or malformed, an image not encoded.
class RenderError : public IoError {
public:
    using IoError::IoError;
};

// 256 glyphs in code page 437 order, 16 rows each from the top; bit 7 of a row is its leftmost
// pixel.
struct Font {
    std::array<std::array<uint8_t, 16>, 256> glyphs{};
};

// boxkit's own font (render/font8x16.txt), drawn for it and under its licence: what PNG, GIF and
// the page draw with unless given another.
const Font& builtInFont() noexcept;

// A PSF1 font in memory (magic 36h 04h, 256 or 512 glyphs of 16 bytes; glyphs past 256 and the
// Unicode table are ignored). Throws RenderError naming `name` when the bytes are not one.
Font parsePsf1(std::span<const uint8_t> bytes, const std::string& name);

// The font in a file, gzip-compressed or plain. Throws RenderError when the file is missing,
// unreadable or not such a font. A file read before, unchanged since in size and modification
// time, is not read again. Safe to call from several threads.
Font loadFont(const std::filesystem::path& path);

}  // namespace boxkit
