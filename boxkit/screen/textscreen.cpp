#include <boxkit/screen/textscreen.hpp>

#include <bit>
#include <cstddef>
#include <cstring>

namespace boxkit {

namespace {

// Linear cell index of an on-screen cell.
constexpr int indexOf(int row, int col) noexcept { return row * screenCols + col; }

// A cell as one 16-bit word in memory order: character byte first, attribute byte second.
constexpr bool littleEndian = std::endian::native == std::endian::little;
constexpr uint16_t cellWord(uint8_t ch, uint8_t attr) noexcept {
    return littleEndian ? static_cast<uint16_t>(ch | attr << 8) : static_cast<uint16_t>(attr | ch << 8);
}
constexpr uint16_t charMask = littleEndian ? 0x00FF : 0xFF00;

uint16_t loadCell(const uint8_t* p) noexcept {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}
void storeCell(uint8_t* p, uint16_t w) noexcept { std::memcpy(p, &w, 2); }

}  // namespace

TextScreen::TextScreen(Pc& pc, uint8_t mode) noexcept
    : mem_(pc.videoMemory(segmentFor(mode))), rec_(pc.recorder()), seg_(segmentFor(mode)) {}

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

namespace {

// One store of a cell, character or attribute told to the recorder; out of line, so that the
// store paths need no registers for the view.
[[gnu::noinline, gnu::cold]] void recordOne(Recorder& rec, EventOp op, Segment seg, int i, uint8_t ch, uint8_t attr) noexcept {
    rec.record({.op = op, .seg = seg, .ch = ch, .attr = attr, .i = static_cast<uint16_t>(i)});
}

}  // namespace

void TextScreen::putCell(int row, int col, uint8_t ch, uint8_t attr) noexcept {
    if (!onScreen(row, col)) return;
    const int i = indexOf(row, col);
    mem_[2 * i] = ch;
    mem_[2 * i + 1] = attr;
    if (rec_) recordOne(*rec_, EventOp::Cell, seg_, i, ch, attr);
}

void TextScreen::putAttr(int row, int col, uint8_t attr) noexcept {
    if (!onScreen(row, col)) return;
    const int i = indexOf(row, col);
    mem_[2 * i + 1] = attr;
    if (rec_) recordOne(*rec_, EventOp::Attr, seg_, i, 0, attr);
}

void TextScreen::putChar(int row, int col, uint8_t ch) noexcept {
    if (!onScreen(row, col)) return;
    const int i = indexOf(row, col);
    mem_[2 * i] = ch;
    if (rec_) recordOne(*rec_, EventOp::Char, seg_, i, ch, 0);
}

// The runs below store whole cells in plain portable code: painting one byte of a cell rewrites
// the whole cell with the other byte as it was. The recorder, when attached, is told of each
// cell afterwards, in order, in a loop of its own so that the stores stay lean.

namespace {

// n cells of word w from p on, eight cells at a time as a 16-byte pattern. A run of eight or
// more ends with one store of its last eight cells, overlapping the store before it where the
// length is no multiple of eight; a shorter run is stored four cells, then one cell at a time.
void storeCells(uint8_t* p, int n, uint16_t w) noexcept {
    uint16_t eight[8];
    for (uint16_t& e : eight) e = w;
    if (n >= 8) {
        uint8_t* const last = p + 2 * (n - 8);
        for (; p < last; p += 16) std::memcpy(p, eight, 16);
        std::memcpy(last, eight, 16);
        return;
    }
    if (n >= 4) {
        std::memcpy(p, eight, 8);
        std::memcpy(p + 2 * (n - 4), eight, 8);
        return;
    }
    for (int k = 0; k < n; ++k) storeCell(p + 2 * k, w);
}

// The attribute bytes of n cells from p on; the characters stay.
void storeAttrs(uint8_t* p, int n, uint8_t attr) noexcept {
    const uint16_t w = cellWord(0, attr);
    for (int k = 0; k < n; ++k) storeCell(p + 2 * k, static_cast<uint16_t>((loadCell(p + 2 * k) & charMask) | w));
}

// Kept out of line, so that the store paths need no registers for the recorder's arguments.
// One view serves the whole run, its cell index moved on (a recorder leaves the view as it is).
[[gnu::noinline]] void recordRun(Recorder& rec, EventOp op, Segment seg, uint8_t ch, uint8_t attr, int i1, int i2,
                                 int step) noexcept {
    EventView e{.op = op, .seg = seg, .ch = ch, .attr = attr};
    for (int i = i1; i <= i2; i += step) {
        e.i = static_cast<uint16_t>(i);
        rec.record(e);
    }
}

void recordCells(Recorder& rec, Segment seg, int i1, int i2, int step, uint8_t ch, uint8_t attr) noexcept {
    recordRun(rec, EventOp::Cell, seg, ch, attr, i1, i2, step);
}

void recordAttrs(Recorder& rec, Segment seg, int i1, int i2, int step, uint8_t attr) noexcept {
    recordRun(rec, EventOp::Attr, seg, 0, attr, i1, i2, step);
}

}  // namespace

void TextScreen::fillCells(int i1, int i2, uint8_t ch, uint8_t attr) noexcept {
    storeCells(mem_ + 2 * i1, i2 - i1 + 1, cellWord(ch, attr));
    if (rec_) recordCells(*rec_, seg_, i1, i2, 1, ch, attr);
}

void TextScreen::fillAttrs(int i1, int i2, uint8_t attr) noexcept {
    storeAttrs(mem_ + 2 * i1, i2 - i1 + 1, attr);
    if (rec_) recordAttrs(*rec_, seg_, i1, i2, 1, attr);
}

void TextScreen::fillRow(int row, int c1, int c2, uint8_t ch, uint8_t attr) noexcept {
    if (row < 0 || row >= screenRows || !clipCols(c1, c2)) return;
    fillCells(indexOf(row, c1), indexOf(row, c2), ch, attr);
}

void TextScreen::fillRowAttr(int row, int c1, int c2, uint8_t attr) noexcept {
    if (row < 0 || row >= screenRows || !clipCols(c1, c2)) return;
    fillAttrs(indexOf(row, c1), indexOf(row, c2), attr);
}

void TextScreen::fillRowChar(int row, int c1, int c2, uint8_t ch) noexcept {
    if (row < 0 || row >= screenRows || !clipCols(c1, c2)) return;
    uint8_t* p = mem_ + 2 * indexOf(row, c1);
    const int n = c2 - c1 + 1;
    const uint16_t w = cellWord(ch, 0);
    for (int k = 0; k < n; ++k)
        storeCell(p + 2 * k, static_cast<uint16_t>((loadCell(p + 2 * k) & static_cast<uint16_t>(~charMask)) | w));
    if (rec_) recordRun(*rec_, EventOp::Char, seg_, ch, 0, indexOf(row, c1), indexOf(row, c2), 1);
}

void TextScreen::fillRect(int r1, int c1, int r2, int c2, bool full, uint8_t ch, uint8_t attr) noexcept {
    if (r1 < 0) r1 = 0;
    if (r2 > screenRows - 1) r2 = screenRows - 1;
    if (r1 > r2 || !clipCols(c1, c2)) return;
    if (r1 == r2 || (c1 == 0 && c2 == screenCols - 1)) {
        // One row, or whole rows: one run of consecutive cells.
        if (full)
            fillCells(indexOf(r1, c1), indexOf(r2, c2), ch, attr);
        else
            fillAttrs(indexOf(r1, c1), indexOf(r2, c2), attr);
        return;
    }
    for (int r = r1; r <= r2; ++r) {
        if (full)
            fillCells(indexOf(r, c1), indexOf(r, c2), ch, attr);
        else
            fillAttrs(indexOf(r, c1), indexOf(r, c2), attr);
    }
}

void TextScreen::fillColumn(int col, int r1, int r2, uint8_t ch, uint8_t attr) noexcept {
    if (col < 0 || col >= screenCols || !clipRows(r1, r2)) return;
    uint8_t* p = mem_ + 2 * indexOf(r1, col);
    const uint16_t w = cellWord(ch, attr);
    for (int r = r1; r <= r2; ++r, p += 2 * screenCols) storeCell(p, w);
    if (rec_) recordCells(*rec_, seg_, indexOf(r1, col), indexOf(r2, col), screenCols, ch, attr);
}

void TextScreen::fillColumnAttr(int col, int r1, int r2, uint8_t attr) noexcept {
    if (col < 0 || col >= screenCols || !clipRows(r1, r2)) return;
    uint8_t* p = mem_ + 2 * indexOf(r1, col);
    for (int r = r1; r <= r2; ++r, p += 2 * screenCols) p[1] = attr;
    if (rec_) recordAttrs(*rec_, seg_, indexOf(r1, col), indexOf(r2, col), screenCols, attr);
}

void TextScreen::writeText(int index, const uint8_t* text, int count, uint8_t attr) noexcept {
    int first = 0;  // first byte of text that lands on the screen
    if (index < 0) first = -index;
    int last = count - 1;
    if (index + last > screenCells - 1) last = screenCells - 1 - index;
    if (first > last) return;
    uint8_t* p = mem_ + 2 * (index + first);
    for (int k = 0; k <= last - first; ++k) {
        p[2 * k] = text[first + k];
        p[2 * k + 1] = attr;
    }
    if (rec_) {
        EventView e{.op = EventOp::Cell, .seg = seg_, .attr = attr};
        for (int k = first; k <= last; ++k) {
            e.ch = text[k];
            e.i = static_cast<uint16_t>(index + k);
            rec_->record(e);
        }
    }
}

void TextScreen::copyRow(int row, int col, const uint8_t* image, int count) noexcept {
    int c1 = col;
    int c2 = col + count - 1;
    if (row < 0 || row >= screenRows || !clipCols(c1, c2)) return;
    const uint8_t* src = image + 2 * (c1 - col);
    std::memcpy(mem_ + 2 * indexOf(row, c1), src, 2 * static_cast<size_t>(c2 - c1 + 1));
    if (rec_)
        for (int c = c1; c <= c2; ++c)
            rec_->record({.op = EventOp::Cell,
                          .seg = seg_,
                          .ch = src[2 * (c - c1)],
                          .attr = src[2 * (c - c1) + 1],
                          .i = static_cast<uint16_t>(indexOf(row, c))});
}

void TextScreen::copyColumn(int row, int col, const uint8_t* image, int stride, int count) noexcept {
    if (col < 0 || col >= screenCols || count <= 0) return;
    int r1 = row;
    int r2 = row + count - 1;
    if (r1 < 0) r1 = 0;
    if (r2 > screenRows - 1) r2 = screenRows - 1;
    if (r1 > r2) return;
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
            rec_->record({.op = EventOp::Cell, .seg = seg_, .ch = s[0], .attr = s[1], .i = static_cast<uint16_t>(indexOf(r, col))});
            if (++r > r2) break;
        }
    }
}

uint8_t VIDMODE(CallResult& result, Pc& pc) noexcept {
    const uint8_t mode = pc.videoMode();
    result.retInt(mode);
    return mode;
}

}  // namespace boxkit
