// Painting of rectangles, shared by the region painter, ATT and the box routines.
#pragma once

#include <cstdint>

#include <boxkit/screen/textscreen.hpp>

namespace boxkit {

// Every cell of the inclusive rectangle gets attr, and ch too when full. Nothing is painted
// when top > bottom or left > right as unsigned 16-bit numbers; cells off the screen are skipped.
// Inline, so that a caller painting single rows and columns loses the tests it cannot need.
inline void paintRect(TextScreen& screen, int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t attr,
                      bool full, uint8_t ch) noexcept {
    // Both order tests are unsigned, so a negative top or left counts as past the screen.
    if (asUnsigned(top) > asUnsigned(bottom) || asUnsigned(left) > asUnsigned(right)) return;
    if (left == right) {
        // One column, as the sides of a ring and of a shadow are: a single run down it.
        if (full)
            screen.fillColumn(left, top, bottom, ch, attr);
        else
            screen.fillColumnAttr(left, top, bottom, attr);
        return;
    }
    if (top == bottom) {
        // One row, as the top and bottom of a ring are.
        if (full)
            screen.fillRow(top, left, right, ch, attr);
        else
            screen.fillRowAttr(top, left, right, attr);
        return;
    }
    screen.fillRect(top, left, bottom, right, full, ch, attr);
}

// FILLATTR for a routine that paints many regions in one call. The storage of both segments
// and the recorder are looked up once, as they stay put for the Pc's lifetime and the call's;
// every fill still asks the BIOS for the mode, sets the result to it and paints in the
// segment that mode selects.
class RegionPainter {
public:
    explicit RegionPainter(Pc& pc) noexcept
        : pc_(pc),
          mono_(pc.videoMemory(Segment::B000)),
          colour_(pc.videoMemory(Segment::B800)),
          rec_(pc.recorder()) {}

    void fill(CallResult& result, int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attr,
              int16_t ch) noexcept {
        const uint8_t mode = VIDMODE(result, pc_);
        const Segment seg = segmentFor(mode);
        TextScreen screen(seg == Segment::B000 ? mono_ : colour_, rec_, seg);
        paintRect(screen, top, left, bottom, right, static_cast<uint8_t>(attr), ch != 0, static_cast<uint8_t>(ch));
    }

private:
    Pc& pc_;
    uint8_t* mono_;
    uint8_t* colour_;
    Recorder* rec_;
};

}  // namespace boxkit
