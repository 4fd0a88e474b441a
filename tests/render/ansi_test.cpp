// ANSI output fed to a real terminal emulator shows the screen model cell for cell, and a
// sequence of frames costs only the bytes of what changed.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include <boxkit/render/ansi.hpp>
#include "support/calls.hpp"
#include "emulator.hpp"

namespace boxkit {
namespace {

using namespace test;

std::string hex(uint32_t v) {
    char buf[16];
    // Two digits are a minimum: 0x7 gives 07, while a code point such as 0x2554 keeps all four.
    // The buffer has room for any 32-bit value.
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// Every cell of the screen, at the options' offset in the terminal, shows the model's glyph,
// colours and effects, in the colour encoding the options ask for.
::testing::AssertionResult shows(const Terminal& term, const Snapshot& screen, const AnsiOptions& o) {
    // The options decide how attribute bit 7 is read, so the same snapshot can call for blinking
    // under one configuration and for a bright background under another.
    const Cells cells = cellsOf(screen, o.bit7);
    int bad = 0;
    std::string first;
    for (int r = 0; r < screenRows; ++r)
        for (int c = 0; c < screenCols; ++c) {
            const Cell& m = cells[static_cast<size_t>(r * screenCols + c)];
            // The model counts from the screen's corner, the terminal from its own, hence the
            // offsets.
            const TermCell t = term.at(r + o.top, c + o.left);
            std::string why;
            const uint32_t want = firstCodePoint(glyphFor(o.charset, m.ch));
            if (t.ch != want) why += " glyph U+" + hex(t.ch) + " instead of U+" + hex(want);
            // In 16-colour mode the colours must have been sent as palette indexes, after
            // conversion from VGA order to ANSI order: VGA blue is 1 and ANSI blue is 4. In 24-bit
            // mode an index is wrong even if it happens to look the same.
            const bool encoding = o.colour == ColourDepth::Ansi16
                                      ? t.fgIndexed && t.bgIndexed && t.fgIndex == ansiColourOf(m.fg) &&
                                            t.bgIndex == ansiColourOf(m.bg)
                                      : !t.fgIndexed && !t.bgIndexed;
            // The resulting colours are compared in either encoding, and the terminal's default
            // colours are rejected even where they would match.
            if (!encoding || t.fg != vgaPalette[m.fg] || t.bg != vgaPalette[m.bg] || t.fgDefault || t.bgDefault)
                why += " colour indexes " + std::to_string(t.fgIndex) + "/" + std::to_string(t.bgIndex) + " for vga " +
                       std::to_string(m.fg) + "/" + std::to_string(m.bg);
            if (t.blink != ((m.effects & Cell::blink) != 0)) why += " blink";
            if ((t.underline != 0) != ((m.effects & Cell::underline) != 0)) why += " underline";
            // Brightness has to come from the colours here, so bold or reverse counts as a
            // difference. Output without colours uses both, and has a test of its own below.
            if (t.bold || t.reverse) why += " bold or reverse";
            // The counter goes up for every differing cell, but only the first one is described.
            // The order of the two conditions matters, because cells without a difference must not
            // be counted.
            if (!why.empty() && bad++ == 0) {
                std::ostringstream os;
                os << "(" << r << "," << c << ") ch " << hex(m.ch) << " attr " << hex(screen.attr(r * screenCols + c))
                   << ":" << why;
                first = os.str();
            }
        }
    if (bad == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " cells differ, the first " << first;
}

struct Config {
    const char* name;
    AnsiOptions options;
    uint8_t mode;
};

// GoogleTest allows only letters, digits and underscores in the name of a parameterized test, so
// the names in the table below must keep to these.
std::string configName(const ::testing::TestParamInfo<Config>& info) { return info.param.name; }

// The options are positional: character set, colour depth, meaning of bit 7, top and left offset,
// the terminal's rows and columns (0 when unknown), whether erasing uses the current colours, and
// whether the terminal can repeat a character. The last number of each entry is the video mode.
const Config configs[] = {
    {"Ansi16Blink", {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink}, 3},
    {"TrueColourBrightBackground", {Charset::Utf8, ColourDepth::TrueColour, Bit7::BrightBackground}, 3},
    {"TrueColourBlink", {Charset::Utf8, ColourDepth::TrueColour, Bit7::Blink}, 3},
    {"Ansi16BrightBackground", {Charset::Utf8, ColourDepth::Ansi16, Bit7::BrightBackground}, 3},
    {"MonochromeAdapter", {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink}, 7},
    {"AsciiCharset", {Charset::Ascii, ColourDepth::TrueColour, Bit7::Blink}, 3},
    // The terminal's size known: rows' ends erased where the screen reaches the right edge, the
    // whole display where it covers the terminal.
    {"Ansi16FillingTheTerminal", {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80}, 3},
    {"TrueColourFillingItsWidth", {Charset::Utf8, ColourDepth::TrueColour, Bit7::Blink, 0, 0, 40, 80}, 3},
    {"MonochromeAdapterFillingTheTerminal", {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80}, 7},
    {"NoColourErase", {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80, false}, 3},
    // A terminal that repeats the last character: runs of one glyph written once and repeated.
    {"Ansi16Repeating", {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80, true, true}, 3},
    {"TrueColourRepeatingUnknownSize", {Charset::Utf8, ColourDepth::TrueColour, Bit7::Blink, 0, 0, 0, 0, true, true}, 3},
    {"RepeatingNoColourErase", {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80, false, true}, 3},
    {"MonochromeAdapterAsciiRepeating", {Charset::Ascii, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 0, 0, true, true}, 7},
};

class AnsiInTerminal : public ::testing::TestWithParam<Config> {};

// 65536 character and attribute pairs, 2000 to a frame: cell i of frame f holds pair
// 2000 f + i, its character in the low byte. Written with PRNT, one call per run of one attribute.
TEST_P(AnsiInTerminal, EveryCharacterInEveryAttribute) {
    const Config& cfg = GetParam();
    SimPc pc;
    pc.setMode(cfg.mode);
    AnsiRenderer renderer(cfg.options);
    Terminal term;
    // 65536 pairs need 33 frames. The last one holds 65536 - 64000 = 1536 pairs, and the cells
    // after them keep what frame 31 put there.
    for (int frame = 0; frame * screenCells < 65536; ++frame) {
        for (int row = 0; row < screenRows; ++row) {
            const int base = frame * screenCells + row * screenCols;
            // The loop has no increment of its own, because col jumps to the end of the run just
            // written.
            for (int col = 0; col < screenCols && base + col < 65536;) {
                const int attr = (base + col) >> 8;
                std::string text;
                int end = col;
                // The run ends at the row's end, after the last pair, or where the high byte
                // changes. In row 3 of frame 0 the base is 240, so 16 cells are written in
                // attribute 0 and the other 64 in attribute 1.
                while (end < screenCols && base + end < 65536 && (base + end) >> 8 == attr)
                    text += static_cast<char>((base + end++) & 0xFF);
                callByName(pc, "PRNT", {num(row), num(col), str(text), num(attr)});
                col = end;
            }
        }
        const Snapshot screen = Snapshot::of(pc);
        // One renderer and one terminal serve all frames, so each frame after the first is drawn
        // as a change to the one before. A wrong cell could spoil the frames after it, hence the
        // ASSERT.
        term.feed(renderer.update(screen));
        ASSERT_TRUE(shows(term, screen, cfg.options)) << "frame " << frame;
    }
}

// The frames of a menu box opening in rings with its shadow, filled, recoloured, and closing
// again from the outside in by writing the saved cells back.
std::vector<Snapshot> boxFrames(uint8_t mode) {
    SimPc pc;
    pc.setMode(mode);
    std::vector<Snapshot> frames;
    // The shaded background starts at row 1, since row 0 gets the menu bar. That line is 20
    // characters of text and 60 blanks, exactly one row.
    for (int row = 1; row < screenRows; ++row) callByName(pc, "PRNT", {num(row), num(0), str(std::string(80, '\xB0')), num(0x17)});
    callByName(pc, "PRNT", {num(0), num(0), str(" File  Edit  Report " + std::string(60, ' ')), num(0x70)});
    frames.push_back(Snapshot::of(pc));
    const Snapshot saved = frames.back();
    // Each step grows the box by one row and four columns on every side, from rows 12-13, columns
    // 39-40 to rows 7-18, columns 19-60. Only the last step passes frame characters: eight for the
    // border, clockwise from the top left corner, and a blank for the inside.
    for (int k = 0; k <= 5; ++k) {
        const std::string frame = k == 5 ? "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA " : "";
        callByName(pc, "BXX", {num(12 - k), num(39 - 4 * k), num(13 + k), num(40 + 4 * k), num(0x1F), num(3), num(0x08), str(frame)});
        frames.push_back(Snapshot::of(pc));
    }
    callByName(pc, "PRNT", {num(9), num(22), str("Print the report"), num(0x1E)});
    // Bytes outside printable ASCII, control codes among them, must come out as glyphs and not act
    // on the terminal.
    callByName(pc, "PRNT", {num(10), num(22), str("Totals \x10 \xAF\xAE \xFE \xFF\x01"), num(0x1E)});
    frames.push_back(Snapshot::of(pc));
    // ATT without a character changes only the attributes, so the text must survive being redrawn
    // in new colours. 0xCE has bit 7 set, which each configuration shows in its own way.
    callByName(pc, "ATT", {num(9), num(20), num(9), num(59), num(0xCE)});
    frames.push_back(Snapshot::of(pc));
    callByName(pc, "ATT", {num(9), num(20), num(9), num(59), num(0x30)});
    callByName(pc, "ATT", {num(14), num(21), num(14), num(58), num(0x01), str("\xCD")});
    frames.push_back(Snapshot::of(pc));
    // Closing: ring k is the border of the box and its shadow shrunk by k cells.
    const int t = 7, l = 19, b = 19, r = 61;
    // The 13 rows give seven rings, k from 0 to 6; the last is the single row 13. Together the
    // rings cover the whole area, so the screen ends as it began.
    for (int k = 0; t + k <= b - k && l + k <= r - k; ++k) {
        for (int row = t + k; row <= b - k; ++row)
            for (int col = l + k; col <= r - k; ++col) {
                // Cells inside the ring are left for a later step, so each cell is restored
                // exactly once.
                if (row != t + k && row != b - k && col != l + k && col != r - k) continue;
                const int i = row * screenCols + col;
                callByName(pc, "PRNT", {num(row), num(col), str(std::string(1, static_cast<char>(saved.ch(i)))), num(saved.attr(i))});
            }
        frames.push_back(Snapshot::of(pc));
    }
    return frames;
}

TEST_P(AnsiInTerminal, EveryFrameOfAnOpeningAndClosingBox) {
    const Config& cfg = GetParam();
    const std::vector<Snapshot> frames = boxFrames(cfg.mode);
    AnsiRenderer renderer(cfg.options);
    Terminal term;
    for (size_t f = 0; f < frames.size(); ++f) {
        term.feed(renderer.update(frames[f]));
        ASSERT_TRUE(shows(term, frames[f], cfg.options)) << "frame " << f;
    }
    // Checks the sequence itself: the closing must bring back the first screen. The next line then
    // shows that an unchanged screen costs no bytes.
    EXPECT_EQ(frames.back(), frames.front());
    EXPECT_EQ(renderer.update(frames.back()), "");
}

// A menu opened with XBXX and closed with IMBOX over a background, a frame at every busy-wait.
std::vector<Snapshot> menuAnimation(uint8_t mode) {
    SimPc pc;
    pc.setMode(mode);
    std::vector<Snapshot> frames;
    // The routines wait between the steps of their animations, and this handler takes a picture at
    // each wait. Screens drawn without a wait have to be pushed by hand below.
    pc.setWaitHandler([&](WaitKind, uint32_t) { frames.push_back(Snapshot::of(pc)); });
    callByName(pc, "ATT", {num(0), num(0), num(24), num(79), num(0x17), str("\xB0")});
    callByName(pc, "PRNT", {num(0), num(0), str(" Reports "), num(0x70)});
    frames.push_back(Snapshot::of(pc));
    // The image of rows 5-16, columns 10-51: the box and its shadow.
    std::string image;
    // IMBOX takes rows from the top, each cell as its character and then its attribute: 12 * 42
    // cells give 1008 bytes. The image must be built before XBXX draws, while the last frame is
    // still the plain background.
    for (int row = 5; row <= 16; ++row)
        for (int col = 10; col <= 51; ++col) {
            image += static_cast<char>(frames.back().ch(row * screenCols + col));
            image += static_cast<char>(frames.back().attr(row * screenCols + col));
        }
    callByName(pc, "XBXX", {num(5), num(10), num(15), num(50), num(0x1E), num(3), num(0x08), str(""), num(7)});
    callByName(pc, "PRNT", {num(6), num(12), str("Choose a report"), num(0x1F)});
    callByName(pc, "PRNT", {num(8), num(14), str("1  Sales by region"), num(0x1E)});
    callByName(pc, "PRNT", {num(13), num(14), str("Esc  back"), num(0x9A)});
    callByName(pc, "ATT", {num(8), num(12), num(8), num(48), num(0x70)});
    frames.push_back(Snapshot::of(pc));
    // The rectangle has to be the one the image was taken from, shadow row and column included, or
    // the cells would land in the wrong places.
    callByName(pc, "IMBOX", {num(5), num(10), num(16), num(51), str(image), num(3)});
    frames.push_back(Snapshot::of(pc));
    return frames;
}

TEST_P(AnsiInTerminal, EveryFrameOfAnXbxxAndAnImboxAnimation) {
    const Config& cfg = GetParam();
    const std::vector<Snapshot> frames = menuAnimation(cfg.mode);
    // 12 * 42 = 504 is the number of cells in the image. Fewer frames would mean that the wait
    // handler had missed steps, and the comparison of sizes below would prove little.
    ASSERT_GT(frames.size(), 12u * 42u) << "a frame for each ring and each closing cell";
    AnsiRenderer renderer(cfg.options);
    Terminal term;
    size_t bytes = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        const std::string out = renderer.update(frames[f]);
        bytes += out.size();
        term.feed(out);
        ASSERT_TRUE(shows(term, frames[f], cfg.options)) << "frame " << f << " of " << frames.size();
    }
    EXPECT_EQ(frames.back(), frames.front()) << "closing brings the background back";
    // Redrawing every frame whole would cost this much.
    const size_t whole = frames.size() * AnsiRenderer(cfg.options).firstFrame(frames.back()).size();
    // The whole animation must cost less than a twentieth of redrawing each frame in full.
    EXPECT_LT(bytes * 20, whole) << bytes << " bytes against " << whole;
}

// Screens of blanks in several colours, where erasing stands in for writing: a clear screen, a
// blank title bar, a box of blanks with text in it, the box emptied and moved, a row half cleared,
// the whole screen cleared in one colour and then another.
std::vector<Snapshot> blankFrames(uint8_t mode) {
    SimPc pc;
    pc.setMode(mode);
    std::vector<Snapshot> frames;
    const auto shot = [&] { frames.push_back(Snapshot::of(pc)); };
    shot();
    callByName(pc, "ATT", {num(0), num(0), num(0), num(79), num(0x70), str(" ")});
    callByName(pc, "PRNT", {num(0), num(2), str("Reports"), num(0x70)});
    shot();
    callByName(pc, "BXX", {num(4), num(10), num(14), num(60), num(0x1F), num(3), num(0x08), str("")});
    // The two letters share a row with 37 blanks between them, a run long enough to be erased but
    // one that must not take y with it.
    callByName(pc, "PRNT", {num(8), num(12), str("x"), num(0x1F)});
    callByName(pc, "PRNT", {num(8), num(50), str("y"), num(0x1F)});
    shot();
    callByName(pc, "ATT", {num(8), num(12), num(8), num(58), num(0x1F), str(" ")});
    shot();
    callByName(pc, "ATT", {num(4), num(10), num(15), num(62), num(0x07), str(" ")});
    // This box reaches column 79, so its blank rows run to the right edge, where erasing to the
    // end of the line becomes possible.
    callByName(pc, "BXX", {num(6), num(30), num(20), num(79), num(0x4F), num(0), num(0), str("")});
    shot();
    callByName(pc, "ATT", {num(12), num(40), num(12), num(79), num(0x07), str(" ")});
    callByName(pc, "ATT", {num(13), num(31), num(13), num(78), num(0x87), str(" ")});  // blinking blanks
    shot();
    callByName(pc, "ATT", {num(0), num(0), num(24), num(79), num(0x1F), str(" ")});
    // A character in the last cell of the last row: writing there must not scroll the terminal.
    callByName(pc, "PRNT", {num(24), num(79), str("z"), num(0x1E)});
    shot();
    callByName(pc, "ATT", {num(0), num(0), num(24), num(79), num(0x07), str(" ")});
    shot();
    return frames;
}

TEST_P(AnsiInTerminal, EveryFrameOfBlankRunsAndClears) {
    const Config& cfg = GetParam();
    const std::vector<Snapshot> frames = blankFrames(cfg.mode);
    AnsiRenderer renderer(cfg.options);
    // The terminal must be as tall as the options say, because they decide whether the whole
    // display may be erased. Where the size is unknown, 25 rows are used.
    Terminal term(cfg.options.terminalRows > 0 ? cfg.options.terminalRows : 25, 80);
    for (size_t f = 0; f < frames.size(); ++f) {
        term.feed(renderer.update(frames[f]));
        ASSERT_TRUE(shows(term, frames[f], cfg.options)) << "frame " << f;
    }
    // A redraw from scratch shows the same.
    renderer.redrawAll();
    Terminal again(cfg.options.terminalRows > 0 ? cfg.options.terminalRows : 25, 80);
    again.feed(renderer.update(frames[2]));
    EXPECT_TRUE(shows(again, frames[2], cfg.options));
}

INSTANTIATE_TEST_SUITE_P(Configs, AnsiInTerminal, ::testing::ValuesIn(configs), configName);

TEST(AnsiRenderer, DrawsAtItsOffsetInALargerTerminalAndLeavesTheRestAlone) {
    // The terminal's size known, the screen in its middle: nothing is erased beyond the screen.
    AnsiOptions options{Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 3, 7, 30, 100};
    AnsiRenderer renderer(options);
    Terminal term(30, 100);
    std::vector<Snapshot> frames = boxFrames(3);
    // The blank screens follow the box frames on the same renderer, since erasing is what could
    // most easily spill over the margin.
    for (const Snapshot& f : blankFrames(3)) frames.push_back(f);
    for (const Snapshot& frame : frames) {
        term.feed(renderer.update(frame));
        ASSERT_TRUE(shows(term, frame, options));
        for (int r = 0; r < term.rows(); ++r)
            for (int c = 0; c < term.cols(); ++c) {
                const bool inside = r >= 3 && r < 28 && c >= 7 && c < 87;
                if (!inside) {
                    const TermCell t = term.at(r, c);
                    // Being blank is not enough: an erase in the current colours would leave
                    // coloured spaces, so the margin must still have the default colours.
                    ASSERT_TRUE(t.ch == ' ' && t.fgDefault && t.bgDefault) << r << "," << c;
                }
            }
    }
}

TEST(AnsiRenderer, WithoutColourShowsBrightnessAsBoldAndReverse) {
    struct Case {
        uint8_t mode, attr;
        bool blank, bold, reverse, blink, underline;
    };
    // Equal foreground and background, as in 0x00 and 0x77, would hide the character, so a blank
    // is expected. Bright foregrounds turn bold except for 0x08. Dark backgrounds such as those of
    // 0x1F and 0x4E are not shown by reversing, while 0x70, 0x74 and 0x30 are. On the monochrome
    // adapter 0x01 means underline.
    const Case cases[] = {
        {3, 0x07, false, false, false, false, false}, {3, 0x70, false, false, true, false, false},
        {3, 0x1F, false, true, false, false, false},  {3, 0x0F, false, true, false, false, false},
        {3, 0x08, false, false, false, false, false}, {3, 0x00, true, false, false, false, false},
        {3, 0x77, true, false, false, false, false},  {3, 0x4E, false, true, false, false, false},
        {3, 0x1E, false, true, false, false, false},  {3, 0x9F, false, true, false, true, false},
        {3, 0x74, false, false, true, false, false},  {3, 0x30, false, false, true, false, false},
        {7, 0x01, false, false, false, false, true},  {7, 0x70, false, false, true, false, false},
        {7, 0x0F, false, true, false, false, false},  {7, 0x00, true, false, false, false, false},
    };
    Snapshot screen = Snapshot::blank(3);
    Snapshot mono = Snapshot::blank(7);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Snapshot& s = cases[i].mode == 7 ? mono : screen;
        // Case i goes into cell 2i of row 0, which is byte 4i, so a plain blank separates the
        // cases and an effect running on too far would reach it. The index is shared by both
        // screens, so each case has the same column on either one.
        s.bytes[4 * i] = 'A';
        s.bytes[4 * i + 1] = cases[i].attr;
    }
    for (int mode : {3, 7}) {
        const AnsiOptions options{Charset::Utf8, ColourDepth::Mono, Bit7::Blink};
        AnsiRenderer renderer(options);
        Terminal term;
        term.feed(renderer.update(mode == 7 ? mono : screen));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            if (c.mode != mode) continue;
            const TermCell t = term.at(0, static_cast<int>(2 * i));
            SCOPED_TRACE("mode " + std::to_string(mode) + " attr " + hex(c.attr));
            EXPECT_EQ(t.ch, c.blank ? uint32_t{' '} : uint32_t{'A'});
            // No colour may be sent at all in this depth, whatever the attribute says.
            EXPECT_TRUE(t.fgDefault && t.bgDefault);
            EXPECT_EQ(t.bold, c.bold);
            EXPECT_EQ(t.reverse, c.reverse);
            EXPECT_EQ(t.blink, c.blink);
            EXPECT_EQ(t.underline != 0, c.underline);
        }
    }
}

struct Put {
    int row, col;
    uint8_t ch, attr;
};

struct BytesCase {
    const char* what;
    std::vector<Put> puts;
    std::string bytes;
    AnsiOptions options = {};
};

TEST(AnsiRenderer, WritesOnlyWhatChangedWithTheShortestMoves) {
    // Terminal positions count from 1, so row 3, column 10 is 4;11. The first frame leaves the pen
    // at 0x07, which is why such text needs no colour codes. Moving right from column 11 to 40
    // takes 29 steps, while a single blank is cheaper to write than to skip. After the last column
    // the cursor's place is not relied on, so the next row gets an absolute position.
    const BytesCase cases[] = {
        {"one character", {{3, 10, 'X', 0x07}}, "\x1b[4;11HX"},
        {"a gap of one blank in the same colours is written again", {{3, 10, 'X', 0x07}, {3, 12, 'Y', 0x07}}, "\x1b[4;11HX Y"},
        {"a longer gap is moved across", {{3, 10, 'X', 0x07}, {3, 40, 'Y', 0x07}}, "\x1b[4;11HX\x1b[29CY"},
        {"a gap of two in other colours is moved across", {{3, 10, 'X', 0x1F}, {3, 13, 'Y', 0x1F}}, "\x1b[4;11H\x1b[97;44mX\x1b[2CY"},
        {"a colour change only where it changes", {{0, 0, ' ', 0x1F}, {0, 1, 'a', 0x1E}, {0, 2, 'b', 0x1E}, {0, 3, 'c', 0x4E}},
         "\x1b[1H\x1b[97;44m \x1b[93mab\x1b[41mc"},
        {"rows below each other", {{2, 5, 'A', 0x07}, {7, 0, 'B', 0x07}}, "\x1b[3;6HA\x1b[8HB"},
        {"the last column leaves the cursor unknown", {{0, 79, 'A', 0x07}, {1, 0, 'B', 0x07}}, "\x1b[1;80HA\x1b[2HB"},
        {"blink on and off", {{5, 0, 'A', 0x87}, {5, 1, 'B', 0x07}}, "\x1b[6H\x1b[5mA\x1b[25mB"},
        {"24-bit colour", {{5, 0, 'A', 0x4E}}, "\x1b[6H\x1b[38;2;255;255;85;48;2;170;0;0mA",
         {Charset::Utf8, ColourDepth::TrueColour, Bit7::Blink}},
        {"bright background", {{5, 0, 'A', 0xC7}}, "\x1b[6H\x1b[101mA", {Charset::Utf8, ColourDepth::Ansi16, Bit7::BrightBackground}},
        {"a line-drawing glyph", {{1, 1, 0xC9, 0x07}}, "\x1b[2;2H\xE2\x95\x94"},
        {"the same in ASCII", {{1, 1, 0xC9, 0x07}}, "\x1b[2;2H+", {Charset::Ascii, ColourDepth::Ansi16, Bit7::Blink}},
        {"offset in the terminal, up from the last row drawn", {{0, 0, 'A', 0x07}}, "\x1b[24AA", {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 2, 4}},
        {"the next row's start by carriage return and line feed", {{3, 78, 'A', 0x07}, {4, 0, 'B', 0x07}}, "\x1b[4;79HA\r\nB"},
        {"the next row further in", {{3, 70, 'A', 0x07}, {4, 9, 'B', 0x07}}, "\x1b[4;71HA\r\n\x1b[9CB"},
        {"nothing changed", {{4, 4, ' ', 0x07}}, ""},
    };
    for (const BytesCase& c : cases) {
        AnsiRenderer renderer(c.options);
        Snapshot screen = Snapshot::blank();
        // The output is dropped: the call only gives the renderer a known screen, pen and cursor.
        // Without it the update below would be a full first frame.
        renderer.firstFrame(screen);
        for (const Put& p : c.puts) {
            // A row is 160 bytes, two for each of its 80 cells.
            screen.bytes[static_cast<size_t>(160 * p.row + 2 * p.col)] = p.ch;
            screen.bytes[static_cast<size_t>(160 * p.row + 2 * p.col + 1)] = p.attr;
        }
        EXPECT_EQ(renderer.update(screen), c.bytes) << c.what;
        // A second update with the same screen must be empty, which shows that the first one was
        // remembered.
        EXPECT_EQ(renderer.update(screen), "") << c.what;
    }
}

TEST(AnsiRenderer, FirstFrameClearsAndDrawsOnlyWhatTheClearingDoesNotShow) {
    std::string unknownSize = "\x1b[0m\x1b[2J\x1b[1H\x1b[37;40m\x1b[80X";
    std::string fullWidth = "\x1b[0m\x1b[2J\x1b[1H\x1b[37;40m\x1b[K";
    // Written blanks end in the last column, where the cursor's place is uncertain, so each
    // further row starts with an absolute move. An erase does not move the cursor, so the two
    // strings above can go on with a line feed.
    std::string written = "\x1b[0m\x1b[2J\x1b[1H\x1b[37;40m" + std::string(80, ' ');
    for (int r = 2; r <= 25; ++r) {
        // An erase leaves the cursor at the row's start: the next row is a line feed away.
        unknownSize += "\r\n\x1b[80X";
        fullWidth += "\r\n\x1b[K";
        written += "\x1b[" + std::to_string(r) + "H" + std::string(80, ' ');
    }
    Snapshot text = Snapshot::blank();
    const std::string hello = "Hello";
    // The index is in cells, doubled to reach the character byte: row 12, column 30, which the
    // terminal calls 13;31.
    for (size_t i = 0; i < hello.size(); ++i) text.bytes[2 * (12 * 80 + 30 + i)] = static_cast<uint8_t>(hello[i]);
    const struct Case {
        const char* what;
        AnsiOptions options;
        Snapshot screen;
        std::string bytes;
    } cases[] = {
        {"terminal size unknown: each row's blanks erased by count", {}, Snapshot::blank(), unknownSize},
        {"screen as wide as the terminal: each row erased to its end",
         {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 30, 80}, Snapshot::blank(), fullWidth},
        {"screen covering the terminal: cleared in the blanks' colours",
         {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80}, Snapshot::blank(), "\x1b[0m\x1b[37;40m\x1b[2J"},
        {"and only the text written",
         {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80}, text, "\x1b[0m\x1b[37;40m\x1b[2J\x1b[13;31HHello"},
        {"a terminal that erases in its default colours: blanks written",
         {Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80, false}, Snapshot::blank(), written},
    };
    for (const Case& c : cases) {
        AnsiRenderer renderer(c.options);
        EXPECT_EQ(renderer.update(c.screen), c.bytes) << c.what;
        // A first frame counts each row as damaged over its full width, even where clearing the
        // display was enough to show it.
        for (const Damage& d : renderer.damage()) EXPECT_EQ(d, (Damage{0, 79})) << c.what;
        // Drawn again from scratch when asked.
        renderer.redrawAll();
        EXPECT_EQ(renderer.update(c.screen), c.bytes) << c.what;
    }
}

TEST(AnsiRenderer, ErasesRunsOfBlanksWhereThatIsShorter) {
    const AnsiOptions filling{Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80};
    struct Put {
        int row, col;
        std::string text;
        uint8_t attr;
    };
    // Erasing leaves the cursor where it is, so text after it needs a move as well. For 20 blanks
    // the erase and the move take 10 bytes instead of 20; for 8 blanks they would take 8, no gain,
    // so the blanks are written. A blink cannot be left behind by an erase, hence the written run
    // in 0x9F.
    const struct Case {
        const char* what;
        std::vector<Put> puts;
        std::string bytes;
        AnsiOptions options;
    } cases[] = {
        {"to the row's end", {{3, 50, std::string(30, ' '), 0x1F}}, "\x1b[4;51H\x1b[97;44m\x1b[K", filling},
        {"by count when the screen is narrower than the terminal", {{3, 50, std::string(30, ' '), 0x1F}},
         "\x1b[4;51H\x1b[97;44m\x1b[30X", {}},
        {"by count before more text", {{3, 10, std::string(20, ' ') + "x", 0x1F}}, "\x1b[4;11H\x1b[97;44m\x1b[20X\x1b[20Cx",
         filling},
        {"a short run is written", {{3, 10, std::string(8, ' ') + "x", 0x1F}}, "\x1b[4;11H\x1b[97;44m        x", filling},
        {"blinking blanks are written", {{3, 50, std::string(30, ' '), 0x9F}}, "\x1b[4;51H\x1b[5;97;44m" + std::string(30, ' '),
         filling},
    };
    for (const Case& c : cases) {
        AnsiRenderer renderer(c.options);
        Snapshot screen = Snapshot::blank();
        // Uses up the first frame, so that the update checked below holds only the changes.
        renderer.update(screen);
        for (const Put& p : c.puts)
            for (size_t i = 0; i < p.text.size(); ++i) {
                screen.bytes[static_cast<size_t>(160 * p.row + 2 * p.col) + 2 * i] = static_cast<uint8_t>(p.text[i]);
                screen.bytes[static_cast<size_t>(160 * p.row + 2 * p.col) + 2 * i + 1] = p.attr;
            }
        EXPECT_EQ(renderer.update(screen), c.bytes) << c.what;
    }
}

// Where the terminal repeats characters, a run of one glyph in one pen is written once and
// repeated, where that is shorter; never where it cannot.
TEST(AnsiRenderer, RepeatsRunsOfOneGlyphWhereTheTerminalCan) {
    // The two sets of options differ only in the last flag, so the final case isolates what the
    // ability to repeat changes.
    const AnsiOptions repeating{Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80, true, true};
    const AnsiOptions plain{Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80, true, false};
    const std::string line = "\xE2\x95\x90";  // the double horizontal line
    struct Run {
        int row, col, count;
        uint8_t ch, attr;
    };
    // The repeat count leaves out the character already written. Five letters cost 5 bytes either
    // way and are written out; six cost 1 + 4 when repeated. Two lines of three bytes each gain
    // nothing, but three cost 3 + 4 instead of 9. In the coloured row, column 30 keeps its old
    // colours and is stepped over with a single move.
    const struct Case {
        const char* what;
        std::vector<Run> runs;
        AnsiOptions options;
        std::string bytes;
    } cases[] = {
        {"a line of 30", {{2, 10, 30, 0xCD, 0x07}}, repeating, "\x1b[3;11H" + line + "\x1b[29b"},
        {"two of a three-byte glyph: written out", {{2, 10, 2, 0xCD, 0x07}}, repeating, "\x1b[3;11H" + line + line},
        {"three of them: repeated", {{2, 10, 3, 0xCD, 0x07}}, repeating, "\x1b[3;11H" + line + "\x1b[2b"},
        {"five letters: written out", {{2, 10, 5, 'x', 0x07}}, repeating, "\x1b[3;11Hxxxxx"},
        {"six letters: repeated", {{2, 10, 6, 'x', 0x07}}, repeating, "\x1b[3;11Hx\x1b[5b"},
        {"to the last column, then the next row", {{0, 40, 40, '*', 0x07}, {1, 0, 1, 'y', 0x07}}, repeating,
         "\x1b[1;41H*\x1b[39b\x1b[2Hy"},
        {"blanks in another colour inside a row", {{5, 10, 20, ' ', 0x17}, {5, 31, 1, 'y', 0x17}}, repeating,
         "\x1b[6;11H\x1b[44m \x1b[19b\x1b[Cy"},
        {"no repeat where the terminal cannot", {{2, 10, 6, 'x', 0x07}}, plain, "\x1b[3;11Hxxxxxx"},
    };
    for (const Case& c : cases) {
        AnsiRenderer renderer(c.options);
        Snapshot screen = Snapshot::blank();
        Terminal term(25, 80);
        // The terminal must see the first frame too, or the changes would be drawn on a screen the
        // renderer does not know about.
        term.feed(renderer.firstFrame(screen));
        for (const Run& run : c.runs)
            for (int i = 0; i < run.count; ++i) {
                screen.bytes[static_cast<size_t>(160 * run.row + 2 * (run.col + i))] = run.ch;
                screen.bytes[static_cast<size_t>(160 * run.row + 2 * (run.col + i) + 1)] = run.attr;
            }
        // The bytes are kept because update can be asked only once: a second call would return
        // nothing to feed to the terminal.
        const std::string out = renderer.update(screen);
        EXPECT_EQ(out, c.bytes) << c.what;
        term.feed(out);
        EXPECT_TRUE(shows(term, screen, c.options)) << c.what;
    }
}

TEST(AnsiRenderer, AScreenAllChangedIsClearedAfreshWhenThatIsShorter) {
    const AnsiOptions filling{Charset::Utf8, ColourDepth::Ansi16, Bit7::Blink, 0, 0, 25, 80};
    SimPc pc;
    AnsiRenderer renderer(filling);
    // The shaded background makes each cell differ from the blank screen that follows, so that
    // clearing afresh can win over erasing row by row.
    callByName(pc, "ATT", {num(0), num(0), num(24), num(79), num(0x17), str("\xB0")});
    renderer.update(Snapshot::of(pc));
    callByName(pc, "ATT", {num(0), num(0), num(24), num(79), num(0x1F), str(" ")});
    callByName(pc, "PRNT", {num(5), num(5), str("Done"), num(0x1E)});
    EXPECT_EQ(renderer.update(Snapshot::of(pc)), "\x1b[0m\x1b[97;44m\x1b[2J\x1b[6;6H\x1b[93mDone");
    // Row 5 changed from edge to edge, and damage reports that, although only four characters of
    // the row were sent.
    EXPECT_EQ(renderer.damage()[5], (Damage{0, 79})) << "the damage found, not the redraw";
    EXPECT_EQ(renderer.update(Snapshot::of(pc)), "");
}

TEST(AnsiRenderer, FindsTheDamagedRangeOfEachRow) {
    AnsiRenderer renderer;
    Snapshot screen = Snapshot::blank();
    renderer.firstFrame(screen);
    // The columns of row 3 come out of order on purpose. The range must run from the smallest to
    // the largest, 10 to 40, with the unchanged cells between them included.
    for (auto [row, col] : {std::pair{3, 40}, {3, 10}, {3, 22}, {20, 79}}) screen.bytes[static_cast<size_t>(160 * row + 2 * col)] = '*';
    renderer.update(screen);
    for (int r = 0; r < screenRows; ++r) {
        const Damage want = r == 3 ? Damage{10, 40} : r == 20 ? Damage{79, 79} : Damage{};
        EXPECT_EQ(renderer.damage()[static_cast<size_t>(r)], want) << "row " << r;
    }
    renderer.update(screen);
    // Damage describes the last update only, so an unchanged screen must clear the ranges left
    // from the one before.
    for (const Damage& d : renderer.damage()) EXPECT_TRUE(d.empty());
}

TEST(AnsiRenderer, AfterOthersWroteItSetsPenAndPositionAfresh) {
    AnsiRenderer renderer;
    Snapshot screen = Snapshot::blank();
    renderer.firstFrame(screen);
    // Byte 20 of row 3 is the character in column 10.
    screen.bytes[160 * 3 + 20] = 'X';
    renderer.forgetTerminalState();
    // The same change costs only "\x1b[4;11HX" when the pen is known. Here the colours are sent in
    // full after a reset, because other output may have left any pen behind.
    EXPECT_EQ(renderer.update(screen), "\x1b[4;11H\x1b[0;37;40mX");
}

TEST(AnsiText, LinesOfColouredTextWithoutCursorMoves) {
    for (const Config& cfg : configs) {
        // Frame 9 is the last one with the box fully open: one background, six growing steps, the
        // text and the two recolourings come first in the list, counting from 0.
        const Snapshot screen = boxFrames(cfg.mode)[9];
        const std::string text = ansiText(screen, cfg.options);
        // Matches the cursor moves and erases by their final letters. Colour sequences end in m
        // and are allowed.
        EXPECT_FALSE(std::regex_search(text, std::regex("\x1b\\[[0-9;]*[A-HJK]"))) << cfg.name;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25) << cfg.name;
        EXPECT_EQ(text.substr(0, 4), "\x1b[0;") << cfg.name;
        // A terminal translates each newline into a carriage return and a line feed; one row more
        // keeps the last newline from scrolling.
        std::string crlf;
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        Terminal term(26, 80);
        term.feed(crlf);
        EXPECT_TRUE(shows(term, screen, cfg.options)) << cfg.name;
        // One more character shows where the text left the cursor and which pen it left: row 25,
        // column 0, just below the 25 rows.
        term.feed("Z");
        EXPECT_EQ(term.at(25, 0).ch, uint32_t{'Z'}) << cfg.name;
        EXPECT_TRUE(term.at(25, 0).fgDefault && term.at(25, 0).bgDefault) << "the text ends in the default colours";
    }
}

}  // namespace
}  // namespace boxkit
