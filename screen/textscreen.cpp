/*
 * Writes characters and attributes into the video memory of the simulated PC and tells the
 * recorder, when there is one, of each cell written. A cell takes two bytes, the character and
 * then its attribute, and the rows follow one another, so a cell's bytes start at twice its linear
 * index. The methods clip what they are given to the screen first, so callers may pass positions
 * outside it. VIDMODE supplies the mode from which the constructor picks the segment.
 */
#include "screen/textscreen.hpp"

#include <cstddef>
#include <cstring>

namespace boxkit {

namespace {

// Linear cell index of an on-screen cell.
constexpr int indexOf(int row, int col) noexcept { return row * screenCols + col; }

}  // namespace

// Memory and segment number come from the same mode, so the recorded events name the segment that
// is written.
TextScreen::TextScreen(Pc& pc, uint8_t mode) noexcept
    : mem_(pc.videoMemory(segmentFor(mode))), rec_(pc.recorder()), seg_(segmentFor(mode)) {}

// Narrows the range in place and tells whether a column is left: with 80 columns, -3 to 5 becomes
// 0 to 5, while 82 to 90 becomes 82 to 79 and is empty.
bool TextScreen::clipCols(int& c1, int& c2) noexcept {
    if (c1 < 0) c1 = 0;
    if (c2 > screenCols - 1) c2 = screenCols - 1;
    return c1 <= c2;
}

bool TextScreen::clipRows(int& r1, int& r2) noexcept {
    if (r1 < 0) r1 = 0;
    if (r2 > screenRows - 1) r2 = screenRows - 1;
    return r1 <= r2;
}

void TextScreen::putCell(int row, int col, uint8_t ch, uint8_t attr) noexcept {
    if (!onScreen(row, col)) return;
    const int i = indexOf(row, col);
    mem_[2 * i] = ch;
    mem_[2 * i + 1] = attr;
    if (rec_) rec_->cell(seg_, static_cast<uint16_t>(i), ch, attr);
}

void TextScreen::putAttr(int row, int col, uint8_t attr) noexcept {
    if (!onScreen(row, col)) return;
    const int i = indexOf(row, col);
    mem_[2 * i + 1] = attr;
    if (rec_) rec_->attr(seg_, static_cast<uint16_t>(i), attr);
}

void TextScreen::putChar(int row, int col, uint8_t ch) noexcept {
    if (!onScreen(row, col)) return;
    const int i = indexOf(row, col);
    mem_[2 * i] = ch;
    if (rec_) rec_->chr(seg_, static_cast<uint16_t>(i), ch);
}

// The runs below are plain loops over whole cells that the compiler can vectorise; the
// recorder, when attached, is told of each cell afterwards, left to right.

void TextScreen::fillRow(int row, int c1, int c2, uint8_t ch, uint8_t attr) noexcept {
    if (row < 0 || row >= screenRows || !clipCols(c1, c2)) return;
    uint8_t* p = mem_ + 2 * indexOf(row, c1);
    const int n = c2 - c1 + 1;
    int k = 0;
    if (n >= 8) {
        // Eight cells at a time from a 16-byte pattern: one wide store each.
        uint8_t pattern[16];
        for (int m = 0; m < 8; ++m) {
            pattern[2 * m] = ch;
            pattern[2 * m + 1] = attr;
        }
        // For 20 cells this makes two copies, k ends at 16 and the loop below writes the last
        // four.
        for (; k + 8 <= n; k += 8) std::memcpy(p + 2 * k, pattern, sizeof pattern);
    }
    for (; k < n; ++k) {
        p[2 * k] = ch;
        p[2 * k + 1] = attr;
    }
    if (rec_)
        for (int c = c1; c <= c2; ++c) rec_->cell(seg_, static_cast<uint16_t>(indexOf(row, c)), ch, attr);
}

void TextScreen::fillRowAttr(int row, int c1, int c2, uint8_t attr) noexcept {
    if (row < 0 || row >= screenRows || !clipCols(c1, c2)) return;
    uint8_t* p = mem_ + 2 * indexOf(row, c1);
    const int n = c2 - c1 + 1;
    for (int k = 0; k < n; ++k) p[2 * k + 1] = attr;
    if (rec_)
        for (int c = c1; c <= c2; ++c) rec_->attr(seg_, static_cast<uint16_t>(indexOf(row, c)), attr);
}

void TextScreen::fillRowChar(int row, int c1, int c2, uint8_t ch) noexcept {
    if (row < 0 || row >= screenRows || !clipCols(c1, c2)) return;
    uint8_t* p = mem_ + 2 * indexOf(row, c1);
    const int n = c2 - c1 + 1;
    for (int k = 0; k < n; ++k) p[2 * k] = ch;
    if (rec_)
        for (int c = c1; c <= c2; ++c) rec_->chr(seg_, static_cast<uint16_t>(indexOf(row, c)), ch);
}

void TextScreen::fillColumn(int col, int r1, int r2, uint8_t ch, uint8_t attr) noexcept {
    if (col < 0 || col >= screenCols || !clipRows(r1, r2)) return;
    uint8_t* p = mem_ + 2 * indexOf(r1, col);
    // One step down a column is a whole row of cells, two bytes each.
    for (int r = r1; r <= r2; ++r, p += 2 * screenCols) {
        p[0] = ch;
        p[1] = attr;
    }
    if (rec_)
        for (int r = r1; r <= r2; ++r) rec_->cell(seg_, static_cast<uint16_t>(indexOf(r, col)), ch, attr);
}

void TextScreen::fillColumnAttr(int col, int r1, int r2, uint8_t attr) noexcept {
    if (col < 0 || col >= screenCols || !clipRows(r1, r2)) return;
    uint8_t* p = mem_ + 2 * indexOf(r1, col);
    for (int r = r1; r <= r2; ++r, p += 2 * screenCols) p[1] = attr;
    if (rec_)
        for (int r = r1; r <= r2; ++r) rec_->attr(seg_, static_cast<uint16_t>(indexOf(r, col)), attr);
}

void TextScreen::writeText(int index, const uint8_t* text, int count, uint8_t attr) noexcept {
    int first = 0;  // first byte of text that lands on the screen
    // index is linear, so text runs on from the end of a row into the next; at index -3 the first
    // three bytes are dropped.
    if (index < 0) first = -index;
    int last = count - 1;
    if (index + last > screenCells - 1) last = screenCells - 1 - index;
    // Also covers a count of 0, which leaves last below first.
    if (first > last) return;
    uint8_t* p = mem_ + 2 * (index + first);
    for (int k = 0; k <= last - first; ++k) {
        p[2 * k] = text[first + k];
        p[2 * k + 1] = attr;
    }
    if (rec_)
        for (int k = first; k <= last; ++k)
            rec_->cell(seg_, static_cast<uint16_t>(index + k), text[k], attr);
}

void TextScreen::copyRow(int row, int col, const uint8_t* image, int count) noexcept {
    int c1 = col;
    int c2 = col + count - 1;
    if (row < 0 || row >= screenRows || !clipCols(c1, c2)) return;
    // Skips the image cells cut off at the left, so the rest keep their columns: for col -2 the
    // copy starts at the third cell.
    const uint8_t* src = image + 2 * (c1 - col);
    // The image must not overlap the video memory, as memcpy does not allow it.
    std::memcpy(mem_ + 2 * indexOf(row, c1), src, static_cast<size_t>(2 * (c2 - c1 + 1)));
    if (rec_)
        for (int c = c1; c <= c2; ++c)
            rec_->cell(seg_, static_cast<uint16_t>(indexOf(row, c)), src[2 * (c - c1)], src[2 * (c - c1) + 1]);
}

void TextScreen::copyColumn(int row, int col, const uint8_t* image, int stride, int count) noexcept {
    if (col < 0 || col >= screenCols || count <= 0) return;
    int r1 = row;
    int r2 = row + count - 1;
    if (r1 < 0) r1 = 0;
    if (r2 > screenRows - 1) r2 = screenRows - 1;
    if (r1 > r2) return;
    // stride is the number of bytes from one image cell to the one below it; rows above the screen
    // are skipped by whole strides.
    const uint8_t* first = image + static_cast<ptrdiff_t>(stride) * (r1 - row);
    // Steps the source only while another cell follows, so no pointer leaves the image.
    const uint8_t* s = first;
    uint8_t* p = mem_ + 2 * indexOf(r1, col);
    for (int r = r1;; p += 2 * screenCols, s += stride) {
        p[0] = s[0];
        p[1] = s[1];
        if (++r > r2) break;
    }
    if (rec_) {
        s = first;
        for (int r = r1;; s += stride) {
            rec_->cell(seg_, static_cast<uint16_t>(indexOf(r, col)), s[0], s[1]);
            if (++r > r2) break;
        }
    }
}

// The mode becomes the routine's result as well as the return value, so FILLATTR and ATT, which
// call this to open their screen, set their result by it.
uint8_t VIDMODE(CallResult& result, Pc& pc) noexcept {
    const uint8_t mode = pc.videoMode();
    result.retInt(mode);
    return mode;
}

}  // namespace boxkit
