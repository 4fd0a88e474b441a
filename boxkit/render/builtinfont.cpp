/*
 * Hands out the compiled-in glyph table as one constant font, shared by reference.
 */
#include <boxkit/render/font.hpp>

#include "builtin_glyphs.hpp"

namespace boxkit {

const Font& builtInFont() noexcept {
    static constexpr Font font{builtInGlyphs};
    return font;
}

}  // namespace boxkit
