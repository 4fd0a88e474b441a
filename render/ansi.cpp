/*
 * Turns a screen of cells into text with terminal escape sequences, either whole or as the
 * difference from the screen sent before. firstFrame clears the terminal and draws all rows;
 * update finds the changed columns of each row and passes them to drawRow, which writes cells
 * through draw. The renderer mirrors the terminal's cursor and pen in row_, col_ and pen_, so
 * other output that moves the cursor or changes colours calls for forgetTerminalState before the
 * next update. ansiText keeps no state between calls and writes rows as lines, without cursor
 * movement.
 */
#include "render/ansi.hpp"

#include "render/palette.hpp"

namespace boxkit {

namespace {

using Pen = AnsiRenderer::Pen;

constexpr uint8_t defaultColour = 0xFF;

// Brightness times 1000 in integers: the weights add up to 1000, so white (255, 255, 255) gives
// 255000. penOf only compares two results, so the scale does not matter.
int luminance(uint8_t vga) noexcept {
    const Rgb c = vgaPalette[vga];
    return 299 * c.r + 587 * c.g + 114 * c.b;
}

// An invisible cell shows as a blank in the terminal's default colours when colours are off.
bool blankInMono(const Cell& cell, ColourDepth depth) noexcept { return depth == ColourDepth::Mono && cell.fg == cell.bg; }

// The pen that shows a cell. Without colours, a background brighter than the foreground is
// shown as reverse video and a bright foreground (9-15) as bold, so that bars and highlights
// stay visible.
Pen penOf(const Cell& cell, ColourDepth depth) noexcept {
    Pen pen;
    pen.underline = (cell.effects & Cell::underline) != 0;
    pen.blink = (cell.effects & Cell::blink) != 0;
    if (depth != ColourDepth::Mono) {
        pen.fg = cell.fg;
        pen.bg = cell.bg;
        return pen;
    }
    // The plain pen also drops underline and blink, which would otherwise show on the blank that
    // glyphOfCell gives for this cell.
    if (cell.fg == cell.bg) return {};
    pen.reverse = luminance(cell.bg) > luminance(cell.fg);
    pen.bold = !pen.reverse && cell.fg >= 9;
    return pen;
}

std::string_view glyphOfCell(const Cell& cell, const AnsiOptions& options) noexcept {
    return blankInMono(cell, options.colour) ? std::string_view(" ") : glyphFor(options.charset, cell.ch);
}

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

void appendColour(std::string& out, uint8_t colour, bool background, ColourDepth depth) {
    // The marker 0xFF is not a palette index, so it must be caught before the lookups below.
    if (colour == defaultColour) {
        out += background ? "49" : "39";
    } else if (depth == ColourDepth::TrueColour) {
        const Rgb c = vgaPalette[colour];
        out += background ? "48;2;" : "38;2;";
        appendNumber(out, c.r);
        out += ';';
        appendNumber(out, c.g);
        out += ';';
        appendNumber(out, c.b);
    } else {
        const int ansi = ansiColourOf(colour);
        // An ansi value of 12 has low bits 4, so it becomes 94 as a foreground and 104 as a
        // background; 3 becomes 33 or 43.
        appendNumber(out, (ansi < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + (ansi & 7));
    }
}

// The SGR sequence that turns pen `from` (unknown when null) into `to`; nothing when they agree.
void appendSgr(std::string& out, const Pen* from, const Pen& to, ColourDepth depth) {
    // An unknown pen is handled as a reset ("0") followed by the differences from the default pen,
    // so going from unknown to bold gives "0;1". The reset must come first, or it would undo the
    // others.
    const Pen base = from ? *from : Pen{};
    std::string params;
    auto add = [&params](std::string_view p) {
        if (!params.empty()) params += ';';
        params += p;
    };
    if (!from) add("0");
    if (base.bold != to.bold) add(to.bold ? "1" : "22");
    if (base.underline != to.underline) add(to.underline ? "4" : "24");
    if (base.blink != to.blink) add(to.blink ? "5" : "25");
    if (base.reverse != to.reverse) add(to.reverse ? "7" : "27");
    if (base.fg != to.fg) {
        if (!params.empty()) params += ';';
        appendColour(params, to.fg, false, depth);
    }
    if (base.bg != to.bg) {
        if (!params.empty()) params += ';';
        appendColour(params, to.bg, true, depth);
    }
    // An empty parameter list must not be written: the terminal reads ESC[m as a full reset.
    if (params.empty()) return;
    out += "\x1b[";
    out += params;
    out += 'm';
}

// Bytes of a cursor-forward sequence across n cells.
size_t forwardCost(int n) noexcept { return n == 1 ? 3 : 3 + std::to_string(n).size(); }

}  // namespace

AnsiRenderer::AnsiRenderer(AnsiOptions options) noexcept : options_(options) {}

// Makes the next draw use an absolute move and a full pen. The cells in last_ stay, so update
// still sends only what changed and does not repaint a terminal that was cleared.
void AnsiRenderer::forgetTerminalState() noexcept {
    penKnown_ = false;
    row_ = col_ = -1;
}

void AnsiRenderer::moveTo(std::string& out, int row, int col) const {
    if (row == row_ && col == col_) return;
    // A relative move is possible only from a known column. The count is left out for one cell,
    // which gives the 3 bytes that forwardCost reckons with.
    if (row == row_ && col_ >= 0 && col > col_) {
        const int n = col - col_;
        out += "\x1b[";
        if (n > 1) appendNumber(out, n);
        out += 'C';
        return;
    }
    out += "\x1b[";
    // Terminal positions count from 1, and a missing column means 1: with no offsets, row 4,
    // column 0 becomes ESC[5H.
    appendNumber(out, row + options_.top + 1);
    const int termCol = col + options_.left + 1;
    if (termCol != 1) {
        out += ';';
        appendNumber(out, termCol);
    }
    out += 'H';
}

void AnsiRenderer::draw(std::string& out, int row, int col, const Cell& cell) {
    moveTo(out, row, col);
    const Pen pen = penOf(cell, options_.colour);
    appendSgr(out, penKnown_ ? &pen_ : nullptr, pen, options_.colour);
    pen_ = pen;
    penKnown_ = true;
    out += glyphOfCell(cell, options_);
    row_ = row;
    // Past the last column the terminal may be waiting to wrap: the next cell moves absolutely.
    col_ = col + 1 < screenCols ? col + 1 : -1;
    if (col_ < 0) row_ = -1;
}

// Draws columns lo to hi, both included. With before given, cell hi must differ from it, or the
// search for the end of a gap runs past hi.
void AnsiRenderer::drawRow(std::string& out, int row, const Cell* cells, const Cell* before, int lo, int hi) {
    for (int c = lo; c <= hi;) {
        if (!before || cells[c] != before[c]) {
            draw(out, row, c, cells[c]);
            ++c;
            continue;
        }
        // A gap of unchanged cells up to the next changed one (there is one: hi is changed).
        int end = c;
        while (cells[end] == before[end]) ++end;
        const int n = end - c;
        size_t rewrite = 0;
        // Writing the gap again pays only if the cursor is already at its start and no cell in it
        // needs another pen. Three one-byte glyphs cost 3 bytes against 4 for ESC[3C, so they are
        // rewritten; five cost 5 against 4, so they are skipped and moveTo jumps at the next
        // changed cell.
        bool samePen = row_ == row && col_ == c && penKnown_;
        for (int g = c; samePen && g < end; ++g) {
            samePen = penOf(cells[g], options_.colour) == pen_;
            rewrite += glyphOfCell(cells[g], options_).size();
        }
        if (samePen && rewrite <= forwardCost(n)) {
            for (int g = c; g < end; ++g) draw(out, row, g, cells[g]);
        }
        c = end;
    }
}

std::string AnsiRenderer::firstFrame(const Snapshot& screen) {
    const Cells cells = cellsOf(screen, options_.bit7);
    // The reset comes before the clear so that the screen is erased in default colours. The clear
    // does not move the cursor, so its position is still unknown afterwards.
    std::string out = "\x1b[0m\x1b[2J";
    pen_ = Pen{};
    penKnown_ = true;
    row_ = col_ = -1;
    for (int r = 0; r < screenRows; ++r) {
        damage_[static_cast<size_t>(r)] = {0, screenCols - 1};
        drawRow(out, r, &cells[static_cast<size_t>(r * screenCols)], nullptr, 0, screenCols - 1);
    }
    last_ = cells;
    drawn_ = true;
    return out;
}

std::string AnsiRenderer::update(const Snapshot& screen) {
    if (!drawn_) return firstFrame(screen);
    const Cells cells = cellsOf(screen, options_.bit7);
    std::string out;
    for (int r = 0; r < screenRows; ++r) {
        const Cell* now = &cells[static_cast<size_t>(r * screenCols)];
        const Cell* before = &last_[static_cast<size_t>(r * screenCols)];
        Damage d;
        for (int c = 0; c < screenCols; ++c)
            if (now[c] != before[c]) {
                if (d.lo > c) d.lo = c;
                d.hi = c;
            }
        // Stored for unchanged rows too, so that no damage from an earlier frame lingers.
        damage_[static_cast<size_t>(r)] = d;
        if (!d.empty()) drawRow(out, r, now, before, d.lo, d.hi);
    }
    last_ = cells;
    return out;
}

std::string ansiText(const Snapshot& screen, const AnsiOptions& options) {
    const Cells cells = cellsOf(screen, options.bit7);
    std::string out;
    Pen pen;
    bool known = false;
    for (int r = 0; r < screenRows; ++r) {
        for (int c = 0; c < screenCols; ++c) {
            const Cell& cell = cells[static_cast<size_t>(r * screenCols + c)];
            const Pen next = penOf(cell, options.colour);
            appendSgr(out, known ? &pen : nullptr, next, options.colour);
            pen = next;
            known = true;
            out += glyphOfCell(cell, options);
        }
        // Resetting before the newline keeps a background colour from running on into the next
        // line. The pen is then known to be the default one, so a following row in that pen needs
        // no sequence.
        if (pen != Pen{}) out += "\x1b[0m";
        pen = Pen{};
        out += '\n';
    }
    return out;
}

}  // namespace boxkit
