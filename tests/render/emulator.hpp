// A real terminal emulator (libvterm) to feed renderer output into and read cells back from.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <boxkit/render/palette.hpp>

namespace boxkit::test {

// The first code point of a UTF-8 string.
inline uint32_t firstCodePoint(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
    if (b(0) < 0x80) return b(0);
    if (b(0) < 0xE0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (b(0) < 0xF0) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// One cell as the emulator holds it.
struct TermCell {
    uint32_t ch;
    bool fgDefault, bgDefault;  // the terminal's default colour, set by no SGR
    bool fgIndexed, bgIndexed;  // an indexed colour rather than 24-bit
    int fgIndex, bgIndex;       // the index when indexed
    Rgb fg, bg;                 // the colour as shown, indexed colours through the VGA palette
    bool bold, blink, reverse;
    int underline;
};

// An emulator whose 16 indexed colours are the VGA palette in ANSI order.
class Terminal {
public:
    explicit Terminal(int rows = 25, int cols = 80) : rows_(rows), cols_(cols) {
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        VTermState* state = vterm_obtain_state(vt_);
        for (uint8_t i = 0; i < 16; ++i) {
            const Rgb c = vgaPalette[vgaColourOf(i)];
            VTermColor col;
            vterm_color_rgb(&col, c.r, c.g, c.b);
            vterm_state_set_palette_color(state, i, &col);
        }
    }
    ~Terminal() { vterm_free(vt_); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int rows() const { return rows_; }
    int cols() const { return cols_; }

    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    TermCell at(int row, int col) const {
        VTermScreenCell c;
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        TermCell t{};
        t.ch = c.chars[0] == 0 ? uint32_t{' '} : c.chars[0];  // an erased cell shows a blank
        t.fgDefault = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
        t.bgDefault = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
        t.fgIndexed = VTERM_COLOR_IS_INDEXED(&c.fg);
        t.bgIndexed = VTERM_COLOR_IS_INDEXED(&c.bg);
        t.fgIndex = t.fgIndexed ? c.fg.indexed.idx : -1;
        t.bgIndex = t.bgIndexed ? c.bg.indexed.idx : -1;
        VTermColor fg = c.fg, bg = c.bg;
        vterm_screen_convert_color_to_rgb(screen_, &fg);
        vterm_screen_convert_color_to_rgb(screen_, &bg);
        t.fg = {fg.rgb.red, fg.rgb.green, fg.rgb.blue};
        t.bg = {bg.rgb.red, bg.rgb.green, bg.rgb.blue};
        t.bold = c.attrs.bold;
        t.blink = c.attrs.blink;
        t.reverse = c.attrs.reverse;
        t.underline = c.attrs.underline;
        return t;
    }

    // The cursor's row and column.
    VTermPos cursor() const {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

private:
    int rows_, cols_;
    VTerm* vt_;
    VTermScreen* screen_;
};

}  // namespace boxkit::test
