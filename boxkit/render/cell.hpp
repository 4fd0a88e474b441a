// A screen as a display shows it: the 4000 bytes of a video segment and the mode that chose the
// segment, resolved into cells of glyph, colours and effects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <boxkit/pc/pc.hpp>

namespace boxkit {

class SimPc;

// A copy of one screen: 2000 cells of character and attribute bytes, and the video mode.
// Mode 7 means the monochrome adapter's reading of the attribute; any other mode the colour one.
struct Snapshot {
    std::array<uint8_t, screenBytes> bytes{};
    uint8_t mode = 3;

    // The screen a simulated PC shows now: the segment its current mode selects.
    static Snapshot of(const SimPc& pc);
    // The 4000 bytes at screen, shown in that mode.
    static Snapshot of(const uint8_t* screen, uint8_t mode);
    // Every cell blank (20h in attribute 07h), as a PC starts.
    static Snapshot blank(uint8_t mode = 3);

    uint8_t ch(int i) const noexcept { return bytes[static_cast<size_t>(2 * i)]; }
    uint8_t attr(int i) const noexcept { return bytes[static_cast<size_t>(2 * i + 1)]; }
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// What attribute bit 7 means: blinking foreground (the adapter's default) or a bright background.
enum class Bit7 : uint8_t { Blink, BrightBackground };

// One cell as shown: the character byte, foreground and background as VGA palette indexes
// (0-15) and its effects. fg == bg shows nothing but the background.
struct Cell {
    uint8_t ch;
    uint8_t fg;
    uint8_t bg;
    uint8_t effects;

    static constexpr uint8_t blink = 0x01;      // the foreground blinks
    static constexpr uint8_t underline = 0x02;  // the monochrome adapter's underline

    friend constexpr bool operator==(Cell, Cell) = default;
};
static_assert(std::is_trivially_copyable_v<Cell> && std::is_standard_layout_v<Cell>);
static_assert(sizeof(Cell) == 4 && offsetof(Cell, ch) == 0 && offsetof(Cell, fg) == 1 &&
              offsetof(Cell, bg) == 2 && offsetof(Cell, effects) == 3);

// How a character and attribute byte show in a mode.
//
// Colour modes: foreground is the low nibble, background bits 4-6, and bit 7 either blinks the
// foreground or makes the background bright.
// Mode 7, the monochrome adapter's meanings, in the greys 0 (black), 7 (normal) and 15 (intense):
// foreground bits 0-2 and background bits 4-6 both 0 is invisible (black on black); foreground 0
// on background 7 is reverse video (black on normal, on intense when bit 7 means a bright
// background); foreground 1 is underlined; everything else is normal on black. Bit 3 makes the
// foreground of visible, non-reverse cells intense; bit 7 blinks when it means blink.
constexpr Cell cellOf(uint8_t ch, uint8_t attr, uint8_t mode, Bit7 bit7) noexcept {
    const bool b7 = (attr & 0x80) != 0;
    const uint8_t blink = b7 && bit7 == Bit7::Blink ? Cell::blink : 0;
    if (mode != 7) {
        const uint8_t bg = static_cast<uint8_t>(((attr >> 4) & 7) | (b7 && bit7 == Bit7::BrightBackground ? 8 : 0));
        return {ch, static_cast<uint8_t>(attr & 0x0F), bg, blink};
    }
    const uint8_t fore = attr & 7;
    const uint8_t back = (attr >> 4) & 7;
    const uint8_t intense = (attr & 0x08) != 0 ? 15 : 7;
    if (fore == 0 && back == 0) return {ch, 0, 0, blink};
    if (fore == 0 && back == 7)
        return {ch, 0, static_cast<uint8_t>(b7 && bit7 == Bit7::BrightBackground ? 15 : 7), blink};
    return {ch, intense, 0, static_cast<uint8_t>(blink | (fore == 1 ? Cell::underline : 0))};
}

using Cells = std::array<Cell, screenCells>;

// Every cell of a snapshot as shown.
Cells cellsOf(const Snapshot& screen, Bit7 bit7) noexcept;

}  // namespace boxkit
