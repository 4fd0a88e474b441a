// The ANSI renderer over arbitrary sequences of screens, checked through a real terminal
// emulator: after each update every cell shows its glyph (and, with colour, its colours and
// effects), the damage names exactly the changed columns, an unchanged frame writes nothing,
// ASCII output stays ASCII, and the text form has 25 lines.
//
// flags: bit 0 ASCII, bits 1-2 colour depth, bit 3 bright backgrounds, bit 4 mode 7, bit 5 the
// screen drawn at an offset in a larger terminal.
#include <string>

#include "fuzz/screens.hpp"
#include <boxkit/render/ansi.hpp>
#include <boxkit/render/charset.hpp>
#include <boxkit/render/palette.hpp>
#include "tests/render/emulator.hpp"

using namespace boxkit;
using boxkit::fuzz::fail;

namespace {

BOXKIT_FUZZ_UNTRACED void checkAscii(const std::string& out) {
    for (char c : out)
        if (static_cast<unsigned char>(c) >= 0x80) fail("a byte beyond ASCII in ASCII output");
}

BOXKIT_FUZZ_UNTRACED void checkShown(const test::Terminal& term, const Snapshot& screen, const AnsiOptions& o) {
    const Cells cells = cellsOf(screen, o.bit7);
    for (int r = 0; r < screenRows; ++r)
        for (int c = 0; c < screenCols; ++c) {
            const Cell& m = cells[static_cast<size_t>(r * screenCols + c)];
            const test::TermCell t = term.at(r + o.top, c + o.left);
            // Without colours an invisible cell (foreground as background) shows as a plain blank.
            const bool blank = o.colour == ColourDepth::Mono && m.fg == m.bg;
            const uint32_t glyph = blank ? ' ' : test::firstCodePoint(glyphFor(o.charset, m.ch));
            if (t.ch != glyph) fail("a cell showing another glyph", r, c);
            if (blank && (t.blink || t.underline != 0 || t.bold || t.reverse)) fail("an invisible cell with effects", r, c);
            if (o.colour == ColourDepth::Mono) continue;
            if (t.fg != vgaPalette[m.fg] || t.bg != vgaPalette[m.bg] || t.fgDefault || t.bgDefault)
                fail("a cell in other colours", r, c);
            if (o.colour == ColourDepth::Ansi16 &&
                !(t.fgIndexed && t.bgIndexed && t.fgIndex == ansiColourOf(m.fg) && t.bgIndex == ansiColourOf(m.bg)))
                fail("a cell's colours not as indexed colours", r, c);
            if (t.blink != ((m.effects & Cell::blink) != 0)) fail("a cell blinking wrongly", r, c);
            if ((t.underline != 0) != ((m.effects & Cell::underline) != 0)) fail("a cell underlined wrongly", r, c);
        }
}

// Each row's damage spans exactly the columns whose shown cell changed.
BOXKIT_FUZZ_UNTRACED void checkDamage(const AnsiRenderer& renderer, const Cells& before, const Cells& now) {
    for (int r = 0; r < screenRows; ++r) {
        int lo = screenCols, hi = -1;
        for (int c = 0; c < screenCols; ++c) {
            const auto i = static_cast<size_t>(r * screenCols + c);
            if (!(before[i] == now[i])) {
                if (lo == screenCols) lo = c;
                hi = c;
            }
        }
        const Damage& d = renderer.damage()[static_cast<size_t>(r)];
        if (d.empty() != (hi < 0) || (!d.empty() && (d.lo != lo || d.hi != hi))) fail("damage that is not the change", r, lo);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ScreenInput in = fuzz::screensOf(data, size, 4);
    AnsiOptions o;
    o.charset = in.flags & 1 ? Charset::Ascii : Charset::Utf8;
    o.colour = static_cast<ColourDepth>((in.flags >> 1) % 3);
    o.bit7 = in.flags & 8 ? Bit7::BrightBackground : Bit7::Blink;
    if (in.flags & 32) {
        o.top = 3;
        o.left = 7;
    }
    AnsiRenderer renderer(o);
    test::Terminal term(screenRows + 5, screenCols + 10);
    Cells before{};
    for (size_t f = 0; f < in.frames.size(); ++f) {
        const Snapshot& screen = in.frames[f];
        const std::string out = renderer.update(screen);
        if (o.charset == Charset::Ascii) checkAscii(out);
        term.feed(out);
        checkShown(term, screen, o);
        const Cells now = cellsOf(screen, o.bit7);
        if (f > 0) checkDamage(renderer, before, now);
        before = now;
        if (!renderer.update(screen).empty()) fail("bytes written for an unchanged frame");
    }

    const std::string text = ansiText(in.frames.back(), o);
    if (o.charset == Charset::Ascii) checkAscii(text);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (lines != screenRows || text.empty() || text.back() != '\n') fail("ANSI text of other than 25 lines");
    return 0;
}
