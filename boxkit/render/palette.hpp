// The 16 colours of the VGA text palette, and how they map to the 16 ANSI colours.
#pragma once

#include <array>
#include <cstdint>

namespace boxkit {

struct Rgb {
    uint8_t r, g, b;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

// Indexed as the attribute byte's nibbles: bit 0 blue, bit 1 green, bit 2 red, bit 3 intensity.
// Colour 6 is brown, not dark yellow, as the adapter shows it.
inline constexpr std::array<Rgb, 16> vgaPalette{{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// ANSI numbers the colours the other way round (bit 0 red, bit 2 blue): swapping bits 0 and 2
// turns a VGA colour into its ANSI colour and back. Bit 3 (bright) stays where it is.
constexpr uint8_t ansiColourOf(uint8_t vga) noexcept {
    return static_cast<uint8_t>((vga & 0x0A) | ((vga & 1) << 2) | ((vga >> 2) & 1));
}
constexpr uint8_t vgaColourOf(uint8_t ansi) noexcept { return ansiColourOf(ansi); }

// The colour as CSS writes it, "#RRGGBB".
inline std::array<char, 8> cssColour(Rgb c) noexcept {
    constexpr char hex[] = "0123456789ABCDEF";
    return {'#', hex[c.r >> 4], hex[c.r & 15], hex[c.g >> 4], hex[c.g & 15], hex[c.b >> 4], hex[c.b & 15], '\0'};
}

}  // namespace boxkit
