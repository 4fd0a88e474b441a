// The 80 x 25 text screen as the routines see it, and the screen routines themselves.
//
// A cell is two bytes, character then attribute, at offset 160 x row + 2 x col of the video
// segment that the mode chooses (B000h for mode 7, B800h otherwise). Stores that would fall
// off the screen are skipped, so nothing is ever stored outside its 4000 bytes.
#pragma once

#include <cstdint>

#include <boxkit/callif/arglist.hpp>
#include <boxkit/pc/pc.hpp>

namespace boxkit {

class TextScreen {
public:
    TextScreen(Pc& pc, uint8_t mode) noexcept;
    // The screen in storage already looked up: the 4000 bytes of seg and the Pc's recorder.
    TextScreen(uint8_t* mem, Recorder* rec, Segment seg) noexcept : mem_(mem), rec_(rec), seg_(seg) {}

    Segment segment() const noexcept { return seg_; }

    // One cell at (row, col); skipped unless row is 0..24 and col 0..79.
    void putCell(int row, int col, uint8_t ch, uint8_t attr) noexcept;
    void putAttr(int row, int col, uint8_t attr) noexcept;
    void putChar(int row, int col, uint8_t ch) noexcept;

    // Runs along one row, columns c1 to c2 inclusive, clipped to the screen; left to right.
    void fillRow(int row, int c1, int c2, uint8_t ch, uint8_t attr) noexcept;
    void fillRowAttr(int row, int c1, int c2, uint8_t attr) noexcept;
    void fillRowChar(int row, int c1, int c2, uint8_t ch) noexcept;
    // Rows r1 to r2 of columns c1 to c2, clipped to the screen, row by row: whole cells when
    // full, else attributes only.
    void fillRect(int r1, int c1, int r2, int c2, bool full, uint8_t ch, uint8_t attr) noexcept;
    // Runs down one column, rows r1 to r2 inclusive, clipped to the screen; top to bottom.
    void fillColumn(int col, int r1, int r2, uint8_t ch, uint8_t attr) noexcept;
    void fillColumnAttr(int col, int r1, int r2, uint8_t attr) noexcept;

    // count bytes of text in one attribute from linear index 80 x row + col onward, running
    // on across row ends; indexes outside 0..1999 are skipped.
    void writeText(int index, const uint8_t* text, int count, uint8_t attr) noexcept;

    // Copies count cells of an image (two bytes each) into row, from column col onward.
    // Cells off the screen are skipped.
    void copyRow(int row, int col, const uint8_t* image, int count) noexcept;
    // Copies count cells of an image into col, from row onward, top to bottom; successive
    // cells lie stride bytes apart in the image. Cells off the screen are skipped.
    void copyColumn(int row, int col, const uint8_t* image, int stride, int count) noexcept;

private:
    static bool onScreen(int row, int col) noexcept {
        return row >= 0 && row < screenRows && col >= 0 && col < screenCols;
    }
    // Clips c1..c2 of an on-screen row; false when nothing is left.
    static bool clipCols(int& c1, int& c2) noexcept;
    // Runs of consecutive on-screen cell indexes i1 to i2.
    void fillCells(int i1, int i2, uint8_t ch, uint8_t attr) noexcept;
    void fillAttrs(int i1, int i2, uint8_t attr) noexcept;
    // Clips r1..r2 of an on-screen column; false when nothing is left.
    static bool clipRows(int& r1, int& r2) noexcept;

    uint8_t* mem_;
    Recorder* rec_;
    Segment seg_;
};

// Asks the BIOS for the video mode, sets the result to it and returns it.
uint8_t VIDMODE(CallResult& result, Pc& pc) noexcept;

// The region painter: the inclusive rectangle in attribute attr (low 8 bits); ch 0 paints
// attributes only, any other value paints its low byte as the character too.
void FILLATTR(CallResult& result, Pc& pc, int16_t top, int16_t left, int16_t bottom, int16_t right,
              int16_t attr, int16_t ch) noexcept;

// The nine bytes of a frame string: corners at 0, 2, 4, 6 clockwise from the top-left, the edges
// between them at 1, 3, 5, 7, the interior fill at 8.
struct Frame {
    uint8_t pos[9];
};
inline constexpr Frame defaultFrame{{0xDA, 0xC4, 0xBF, 0xB3, 0xD9, 0xC4, 0xC0, 0xB3, 0x20}};
// The frame of a string argument: the default when it is empty or not a string, and the
// default's byte for each position past the end of a shorter one.
Frame frameOf(const uint8_t* bytes, uint16_t len) noexcept;

// Paints the two shadow rectangles of a box toward keypad corner s (1, 3, 7 or 9; any other
// value paints nothing) with FILLATTR, attributes only.
void paintShadow(CallResult& result, Pc& pc, int top, int left, int bottom, int right, int s,
                 int16_t attr) noexcept;

// The opening animation of XBXX on a box that lies on the screen (0 <= top <= bottom <= 24,
// 0 <= left <= right <= 79): a line through the centre, then rings growing to the box, all
// painted with FILLATTR in attr and the fill of frame position 8, with a ring pause of pace
// (0 to 32767) between each two rings. Paints no frame character.
void GROWBOX(CallResult& result, Pc& pc, int16_t top, int16_t left, int16_t bottom, int16_t right,
             int16_t attr, double pace, const Frame& frame) noexcept;

// Turns of the ring pause for pace (0 to 32767): a 16-bit counter stepped by 5 from 0 while it
// is below the pace, so ceil(pace / 5).
uint32_t ringTurns(double pace) noexcept;

// The cell pause of IMBOX: n turns for n >= 1, none otherwise, as one busy-wait of the Pc.
void BUSYWAIT(Pc& pc, int16_t n) noexcept;

// Routines callable by name.
void PRNT(const ArgList& args, CallResult& result, Pc& pc) noexcept;
void ATT(const ArgList& args, CallResult& result, Pc& pc) noexcept;
void BXX(const ArgList& args, CallResult& result, Pc& pc) noexcept;
void XBXX(const ArgList& args, CallResult& result, Pc& pc) noexcept;
void IMBOX(const ArgList& args, CallResult& result, Pc& pc) noexcept;

}  // namespace boxkit
