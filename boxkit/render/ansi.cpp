#include <boxkit/render/ansi.hpp>

#include <algorithm>

#include <boxkit/render/palette.hpp>

namespace boxkit {

namespace {

using Pen = AnsiRenderer::Pen;

constexpr uint8_t defaultColour = 0xFF;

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
        appendNumber(out, (ansi < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + (ansi & 7));
    }
}

// The SGR sequence that turns pen `from` (unknown when null) into `to`; nothing when they agree.
void appendSgr(std::string& out, const Pen* from, const Pen& to, ColourDepth depth) {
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
    if (params.empty()) return;
    out += "\x1b[";
    out += params;
    out += 'm';
}

size_t digits(int n) noexcept { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4; }

// Bytes of a cursor-forward sequence across n cells.
size_t forwardCost(int n) noexcept { return n == 1 ? 3 : 3 + digits(n); }

// A cell that an erase in its pen shows exactly: a blank with no effect beyond its colours (an
// erase keeps only the pen's colours).
bool erasable(const Cell& cell, const AnsiOptions& o, const Pen& pen) noexcept {
    return glyphOfCell(cell, o) == " " && !pen.bold && !pen.underline && !pen.blink && !pen.reverse;
}

// A cell that differs from `cell` in every comparison: what stands for "not on the terminal".
Cell unlike(const Cell& cell) noexcept { return {cell.ch, cell.fg, cell.bg, 0xFF}; }

}  // namespace

AnsiRenderer::AnsiRenderer(AnsiOptions options) noexcept : options_(options) {}

void AnsiRenderer::forgetTerminalState() noexcept {
    penKnown_ = false;
    row_ = col_ = -1;
}

void AnsiRenderer::moveTo(std::string& out, int row, int col) const {
    if (row == row_ && col == col_) return;
    // The shortest of: an absolute move; within the row forward, back, to the terminal's first
    // column or to a column; down a row to its start (CR LF) and on; straight up or down.
    enum class Move { Absolute, Forward, Back, Return, Column, Up, Down, NextRow };
    const int termRow = row + options_.top + 1;
    const int termCol = col + options_.left + 1;
    // CSI n and a final byte, n left out where it is 1.
    const auto csiCost = [](int n) { return n > 1 ? 3 + digits(n) : size_t{3}; };
    Move best = Move::Absolute;
    size_t cost = 3 + digits(termRow) + (termCol != 1 ? 1 + digits(termCol) : 0);
    const auto consider = [&](Move m, size_t c) {
        if (c < cost) {
            best = m;
            cost = c;
        }
    };
    if (row_ >= 0 && col_ >= 0) {
        if (row == row_) {
            if (col > col_) consider(Move::Forward, csiCost(col - col_));
            if (col < col_) consider(Move::Back, csiCost(col_ - col));
            if (termCol == 1) consider(Move::Return, 1);
            consider(Move::Column, csiCost(termCol));
        } else if (col == col_) {
            consider(row > row_ ? Move::Down : Move::Up, csiCost(row > row_ ? row - row_ : row_ - row));
        }
        // The line feed moves down within the screen's rows, which the terminal has, so it never
        // scrolls; it may also return the cursor, which the carriage return does anyway.
        if (row == row_ + 1) consider(Move::NextRow, 2 + (termCol > 1 ? csiCost(termCol - 1) : 0));
    }
    const auto csi = [&out](int n, char final) {
        out += "\x1b[";
        if (n > 1) appendNumber(out, n);
        out += final;
    };
    switch (best) {
        case Move::Absolute:
            out += "\x1b[";
            appendNumber(out, termRow);
            if (termCol != 1) {
                out += ';';
                appendNumber(out, termCol);
            }
            out += 'H';
            break;
        case Move::Forward: csi(col - col_, 'C'); break;
        case Move::Back: csi(col_ - col, 'D'); break;
        case Move::Return: out += '\r'; break;
        case Move::Column: csi(termCol, 'G'); break;
        case Move::Up: csi(row_ - row, 'A'); break;
        case Move::Down: csi(row - row_, 'B'); break;
        case Move::NextRow:
            out += "\r\n";
            if (termCol > 1) csi(termCol - 1, 'C');
            break;
    }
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

bool AnsiRenderer::fillsWidth() const noexcept {
    return options_.erasesInColour && options_.terminalCols > 0 && options_.left + screenCols == options_.terminalCols;
}

bool AnsiRenderer::fillsTerminal() const noexcept {
    return fillsWidth() && options_.top == 0 && options_.terminalRows == screenRows;
}

int AnsiRenderer::eraseRun(std::string& out, int row, int col, const Cell* cells, int hi) {
    if (!options_.erasesInColour) return 0;
    const Pen pen = penOf(cells[col], options_.colour);
    if (!erasable(cells[col], options_, pen)) return 0;
    // The blanks in this pen from col on; past hi only to see whether they reach the row's end.
    int end = col + 1;
    while (end < screenCols && cells[end] == cells[col]) ++end;
    const bool toEdge = end == screenCols && fillsWidth();
    const int n = (toEdge ? end : std::min(end, hi + 1)) - col;
    const size_t written = static_cast<size_t>(n);  // a blank is one byte
    size_t erase = 0;
    if (toEdge) erase = 3;
    else erase = 3 + digits(n) + (col + n <= hi ? forwardCost(n) : 0);
    if (erase >= written) return 0;
    // A blank repeated leaves the cursor behind the run, where an erase needs a move there.
    if (options_.repeats && !toEdge && n > 1 && 4 + (n > 2 ? digits(n - 1) : 0) <= erase) return 0;
    moveTo(out, row, col);
    appendSgr(out, penKnown_ ? &pen_ : nullptr, pen, options_.colour);
    pen_ = pen;
    penKnown_ = true;
    out += "\x1b[";
    if (!toEdge) appendNumber(out, n);
    out += toEdge ? 'K' : 'X';
    // The cursor stays where the erase began.
    row_ = row;
    col_ = col;
    return n;
}

int AnsiRenderer::repeatRun(std::string& out, int row, int col, const Cell* cells, int hi) {
    if (!options_.repeats) return 0;
    // The same cell again up to hi; cells in it that did not change are written as they are.
    int end = col + 1;
    while (end <= hi && cells[end] == cells[col]) ++end;
    const int n = end - col - 1;
    if (n == 0) return 0;
    const size_t written = static_cast<size_t>(n) * glyphOfCell(cells[col], options_).size();
    if (3 + (n > 1 ? digits(n) : 0) >= written) return 0;
    out += "\x1b[";
    if (n > 1) appendNumber(out, n);
    out += 'b';
    row_ = row;
    // As after drawing the last of them: past the last column the terminal may be waiting to wrap.
    // Some terminals also lose track where a repeat stops just short of their last column, so
    // the next cell there is reached by an absolute move.
    const int lastColumn = options_.terminalCols > 0 ? options_.terminalCols - 1 - options_.left : screenCols - 1;
    col_ = end < screenCols && end != lastColumn ? end : -1;
    if (col_ < 0) row_ = -1;
    return n;
}

void AnsiRenderer::drawRow(std::string& out, int row, const Cell* cells, const Cell* before, int lo, int hi) {
    for (int c = lo; c <= hi;) {
        if (!before || cells[c] != before[c]) {
            if (const int erased = eraseRun(out, row, c, cells, hi); erased > 0) {
                c += erased;
                continue;
            }
            draw(out, row, c, cells[c]);
            c += 1 + repeatRun(out, row, c, cells, hi);
            continue;
        }
        // A gap of unchanged cells up to the next changed one (there is one: hi is changed).
        int end = c;
        while (cells[end] == before[end]) ++end;
        const int n = end - c;
        size_t rewrite = 0;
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

// Clears the terminal, in the pen of the most blanks where the screen covers it, and draws every
// cell that the clearing does not already show.
std::string AnsiRenderer::redraw(const Cells& cells) {
    std::string out = "\x1b[0m";
    pen_ = Pen{};
    penKnown_ = true;
    row_ = col_ = -1;
    if (fillsTerminal()) {
        // Pens counted by colours alone; 0xFF (the default) counts as 16.
        std::array<uint16_t, 17 * 17> count{};
        const auto slot = [](const Pen& p) { return (p.fg == defaultColour ? 16 : p.fg) * 17 + (p.bg == defaultColour ? 16 : p.bg); };
        Pen best;
        uint16_t most = 0;
        for (const Cell& cell : cells) {
            const Pen pen = penOf(cell, options_.colour);
            if (!erasable(cell, options_, pen)) continue;
            const uint16_t n = ++count[static_cast<size_t>(slot(pen))];
            if (n > most) {
                most = n;
                best = pen;
            }
        }
        appendSgr(out, &pen_, best, options_.colour);
        pen_ = best;
    }
    out += "\x1b[2J";
    Cells shown;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Pen pen = penOf(cells[i], options_.colour);
        shown[i] = erasable(cells[i], options_, pen) && pen == pen_ ? cells[i] : unlike(cells[i]);
    }
    for (int r = 0; r < screenRows; ++r) {
        const Cell* now = &cells[static_cast<size_t>(r * screenCols)];
        const Cell* before = &shown[static_cast<size_t>(r * screenCols)];
        int lo = 0, hi = screenCols - 1;
        while (lo <= hi && now[lo] == before[lo]) ++lo;
        while (hi >= lo && now[hi] == before[hi]) --hi;
        damage_[static_cast<size_t>(r)] = {0, screenCols - 1};
        if (lo <= hi) drawRow(out, r, now, before, lo, hi);
    }
    last_ = cells;
    drawn_ = true;
    return out;
}

std::string AnsiRenderer::firstFrame(const Snapshot& screen) { return redraw(cellsOf(screen, options_.bit7)); }

std::string AnsiRenderer::update(const Snapshot& screen) {
    if (!drawn_) return firstFrame(screen);
    const Cells cells = cellsOf(screen, options_.bit7);
    // Where the terminal can be cleared in a colour and most cells changed, drawing afresh may be
    // shorter: both are made and the shorter kept.
    int changed = 0;
    if (fillsTerminal())
        for (size_t i = 0; i < cells.size(); ++i) changed += cells[i] != last_[i] ? 1 : 0;
    struct State {
        Pen pen;
        bool penKnown;
        int row, col;
    } const state{pen_, penKnown_, row_, col_};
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
        damage_[static_cast<size_t>(r)] = d;
        if (!d.empty()) drawRow(out, r, now, before, d.lo, d.hi);
    }
    if (changed >= screenCells / 2) {
        const State after{pen_, penKnown_, row_, col_};
        const std::array<Damage, screenRows> damage = damage_;
        pen_ = state.pen;
        penKnown_ = state.penKnown;
        row_ = state.row;
        col_ = state.col;
        std::string fresh = redraw(cells);
        damage_ = damage;
        if (fresh.size() < out.size()) return fresh;
        pen_ = after.pen;
        penKnown_ = after.penKnown;
        row_ = after.row;
        col_ = after.col;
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
        if (pen != Pen{}) out += "\x1b[0m";
        pen = Pen{};
        out += '\n';
    }
    return out;
}

}  // namespace boxkit
