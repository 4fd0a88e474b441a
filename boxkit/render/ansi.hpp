// Screens as ANSI terminal output. Pure: every function returns the bytes to write, and the
// caller decides where they go.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <boxkit/render/cell.hpp>
#include <boxkit/render/charset.hpp>
#include <boxkit/render/terminal.hpp>

namespace boxkit {

struct AnsiOptions {
    Charset charset = Charset::Utf8;
    ColourDepth colour = ColourDepth::Ansi16;
    Bit7 bit7 = Bit7::Blink;
    // Terminal row and column, from 0 to maxOffset, where the screen's top-left cell goes.
    static constexpr int maxOffset = 65535;
    int top = 0;
    int left = 0;
    // The terminal's size when known (0 when not). Where the screen reaches the terminal's right
    // edge, the rest of a row can be erased instead of written as blanks; where it covers the
    // whole terminal, so can the whole display.
    int terminalRows = 0;
    int terminalCols = 0;
    // The terminal erases in the current background colour (most do). Without it, runs of blanks
    // are always written out.
    bool erasesInColour = true;
    // The terminal repeats the last character it wrote for CSI n b (its terminfo says so: see
    // repeatsCharacters). Then a run of one glyph in one pen is written once and repeated where
    // that takes fewer bytes.
    bool repeats = false;
};

// The columns lo..hi of one row that hold cells changed since the last flushed frame; none when
// lo > hi.
struct Damage {
    int lo = screenCols;
    int hi = -1;
    bool empty() const noexcept { return lo > hi; }
    friend bool operator==(const Damage&, const Damage&) = default;
};

// Draws a sequence of frames to one terminal. It keeps the last frame it flushed and, for each new
// frame, the damaged range of each row found by comparing the two; it writes only changed cells,
// sets colours and effects only where they change, and moves the cursor only across gaps (a short
// gap in the current colours is cheaper to write again than to move across, and is). Runs of
// blanks in one colour are erased in that colour (the rest of the row, or a count of cells) where
// that takes fewer bytes, other runs of one glyph are repeated where the terminal can, and a first frame or full redraw clears the terminal in the colour of
// the most blanks when the screen covers the terminal, so that only the other cells are written.
// It assumes the terminal shows what it returned; after anyone else wrote to the terminal, call
// forgetTerminalState (pen and cursor unknown) or redrawAll (contents unknown too).
class AnsiRenderer {
public:
    explicit AnsiRenderer(AnsiOptions options = {}) noexcept;

    const AnsiOptions& options() const noexcept { return options_; }

    // Resets the colours, clears the terminal and draws every cell.
    std::string firstFrame(const Snapshot& screen);
    // The bytes that turn the last flushed frame into this one; empty when nothing changed.
    // The first frame when there is no last frame.
    std::string update(const Snapshot& screen);

    void forgetTerminalState() noexcept;
    void redrawAll() noexcept { drawn_ = false; }

    // What the last firstFrame or update found changed, row by row.
    const std::array<Damage, screenRows>& damage() const noexcept { return damage_; }

    // The colours and effects of the terminal, as SGR sets them. A colour of 0xFF is the
    // terminal's default.
    struct Pen {
        uint8_t fg = 0xFF;
        uint8_t bg = 0xFF;
        bool bold = false;
        bool underline = false;
        bool blink = false;
        bool reverse = false;
        friend bool operator==(const Pen&, const Pen&) = default;
    };

private:
    void moveTo(std::string& out, int row, int col) const;
    void draw(std::string& out, int row, int col, const Cell& cell);
    void drawRow(std::string& out, int row, const Cell* cells, const Cell* before, int lo, int hi);
    // Erases the run of blanks at (row, col) if that is shorter than writing it; the cells erased.
    int eraseRun(std::string& out, int row, int col, const Cell* cells, int hi);
    // Repeats the cell just drawn at (row, col) over the same cells behind it, up to hi, if that
    // is shorter than writing them; the cells repeated.
    int repeatRun(std::string& out, int row, int col, const Cell* cells, int hi);
    std::string redraw(const Cells& cells);
    bool fillsWidth() const noexcept;
    bool fillsTerminal() const noexcept;

    AnsiOptions options_;
    Cells last_{};
    bool drawn_ = false;
    std::array<Damage, screenRows> damage_{};
    Pen pen_;
    bool penKnown_ = false;
    int row_ = -1;  // the cursor's screen position; -1 when unknown
    int col_ = -1;
};

// The screen as 25 lines of coloured text, each ended by a newline, with no cursor moves: for
// files and pipes. Colours change only where they change; a line ends in the terminal's default
// colours. The options' top and left do not apply.
std::string ansiText(const Snapshot& screen, const AnsiOptions& options);

}  // namespace boxkit
