// The two ways a glyph reaches a terminal: as its code page 437 shape in UTF-8, or as one
// printable ASCII character for terminals whose locale cannot show the PC's shapes.
#pragma once

#include <cstdint>
#include <string_view>

#include <boxkit/pc/cp437.hpp>

namespace boxkit {

enum class Charset : uint8_t { Utf8, Ascii };

// One printable ASCII character (20h-7Eh) per byte: 20h-7Eh stand for themselves, corners and
// junctions become +, single edges - and |, double horizontal edges =, shades and blocks #,
// accented letters their bare letter, and the other symbols the nearest look-alike.
inline constexpr std::string_view asciiShapes =
    /* 0x */ " oo****.#o#o+dd*"
    /* 1x */ "><|!PS-|^v><L-^v"
    /* 2x */ " !\"#$%&'()*+,-./"
    /* 3x */ "0123456789:;<=>?"
    /* 4x */ "@ABCDEFGHIJKLMNO"
    /* 5x */ "PQRSTUVWXYZ[\\]^_"
    /* 6x */ "`abcdefghijklmno"
    /* 7x */ "pqrstuvwxyz{|}~^"
    /* 8x */ "CueaaaaceeeiiiAA"
    /* 9x */ "EaAooouuyOUcLYPf"
    /* Ax */ "aiounNao?--%%!<>"
    /* Bx */ "###|++++++|+++++"
    /* Cx */ "++++-++++++++=++"
    /* Dx */ "+++++++++++#####"
    /* Ex */ "aBGpSsutOOOd8oen"
    /* Fx */ "=+><||/~o..vn2# ";
static_assert(asciiShapes.size() == 256, "one ASCII shape per byte");

// The bytes that show byte b in that charset.
constexpr std::string_view glyphFor(Charset charset, uint8_t b) noexcept {
    return charset == Charset::Utf8 ? glyphOf(b) : asciiShapes.substr(b, 1);
}

}  // namespace boxkit
