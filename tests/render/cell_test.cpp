// How bytes become what a display shows: glyph tables, colours, attribute meanings, and what the
// environment says a terminal can show.
#include <gtest/gtest.h>
#include <vector>
#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <filesystem>

#include <cstdio>

#include <boxkit/render/cell.hpp>
#include <boxkit/render/charset.hpp>
#include <boxkit/render/palette.hpp>
#include <boxkit/render/terminal.hpp>
#include "support/calls.hpp"
#include "support/names.hpp"

namespace boxkit {
namespace {

using namespace test;

// Pins down how a character and its attribute byte become a displayed cell, and how environment
// variables become a judgement of what a terminal can do. Bytes go through glyphFor and screenText
// for text, and through cellOf, which needs the video mode and a meaning for bit 7, for colours.
// The CellMeaning test has one body and two tables of cases, one for colour modes and one for mode
// 7. The environment tests fill a TerminalEnvironment field by field, and the terminfo test first
// writes its own description files into a temporary folder, which it removes at the end.
TEST(AsciiShapes, EveryByteIsOnePrintableCharacterAndAsciiStandsForItself) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const std::string_view g = glyphFor(Charset::Ascii, static_cast<uint8_t>(b));
        // Stops the test on a wrong size, since the next lines read g[0] and an empty view has
        // none.
        ASSERT_EQ(g.size(), 1u) << b;
        EXPECT_GE(g[0], 0x20) << b;
        EXPECT_LE(g[0], 0x7E) << b;
        if (b >= 0x20 && b <= 0x7E) {
            EXPECT_EQ(g[0], static_cast<char>(b)) << b;
        }
    }
}

TEST(AsciiShapes, FramesOfBothKindsDrawWithPlusMinusBarAndEquals) {
    Machine m;
    m.call("BXX", {num(1), num(1), num(3), num(6), num(0x1F), num(0), num(0), str("")});
    // The string runs clockwise from the top left corner, ╔ ═ ╗ ║ ╝ ═ ╚ ║, and its ninth
    // character, B1h, fills the inside, which Ascii draws as #.
    m.call("BXX", {num(1), num(10), num(3), num(15), num(0x1F), num(0), num(0), str("\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA\xB1")});
    // In code page 437, 80h is Ç and 82h is é, and Ascii has to give their base letters, C and e.
    // The t also ends the escape \x80; a hex digit there would be read as part of it.
    m.call("PRNT", {num(2), num(2), str("\x80t\x82"), num(0x1F)});
    const std::string text = screenText(m.screen(), Charset::Ascii);
    const std::vector<std::string> golden{
        "                ",
        " +----+   +====+",
        " |Cte |   |####|",
        " +----+   +====+",
    };
    // A line of the text is 80 characters and a newline, so row r starts at 81 * r, row 2 at 162.
    // Sixteen characters reach just to the right edge of the second box in column 15.
    for (size_t r = 0; r < golden.size(); ++r) EXPECT_EQ(text.substr(r * 81, 16), golden[r]) << "row " << r;
    EXPECT_EQ(screenText(m.screen(), Charset::Utf8), screenText(m.screen()));
}

// Blue and red change places between bit 0 and bit 2, while green and the bright bit stay: 14 is
// 1110 in binary and becomes 1011, which is 11. Swapping twice restores the number, so both
// directions are checked with the same pairs.
TEST(Palette, AnsiNumbersTheColoursInTheOtherBitOrder) {
    struct Case {
        uint8_t vga, ansi;
    };
    // blue, green, cyan, red, magenta, brown/yellow, and their bright forms.
    const Case cases[] = {{0, 0}, {1, 4}, {2, 2}, {3, 6}, {4, 1}, {5, 5}, {6, 3}, {7, 7},
                          {8, 8}, {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(ansiColourOf(c.vga), c.ansi) << int(c.vga);
        EXPECT_EQ(vgaColourOf(c.ansi), c.vga) << int(c.ansi);
    }
    // Colour 6 breaks the pattern of the bits: red and green both at AAh would be a dark yellow,
    // but its green is 55h. A palette computed from the bits alone would fail here.
    EXPECT_EQ(vgaPalette[6], (Rgb{0xAA, 0x55, 0x00}));  // brown
    // The result is read through data() as a C string, so it has to end in a zero.
    EXPECT_EQ(std::string(cssColour(vgaPalette[14]).data()), "#FFFF55");
}

// One attribute byte under one mode and one meaning of bit 7. The tables fill the members by
// position, so their order here is part of every row; expected lists character, foreground,
// background and flags.
struct CellCase {
    uint8_t mode, attr;
    Bit7 bit7;
    Cell expected;  // ch is 'x'
};

// Being parameterised, it makes each row of the tables a test of its own, so one failing row does
// not hide those after it.
class CellMeaning : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellMeaning, ReadsTheAttributeAsTheAdapterDoes) {
    const CellCase& c = GetParam();
    // The casts to int make the message show numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(cellOf('x', c.attr, c.mode, c.bit7), c.expected) << "mode " << int(c.mode) << " attr " << int(c.attr);
}

// "mode_3_attr_8F_bright_background"
std::string cellCaseName(const ::testing::TestParamInfo<CellCase>& info) {
    const CellCase& c = info.param;
    char buf[64];
    // Names have to be unique within a suite, and bit 7 is part of the name because 8Fh and F0h
    // occur under both meanings in mode 3.
    std::snprintf(buf, sizeof buf, "mode %X attr %02X%s", c.mode, c.attr,
                  c.bit7 == Bit7::BrightBackground ? " bright background" : "");
    return test::testName(buf);
}

constexpr auto B = Bit7::Blink;
constexpr auto H = Bit7::BrightBackground;
constexpr uint8_t k = Cell::blink, u = Cell::underline;

// The low four bits are the foreground and bits 4 to 6 the background: 1Eh is 14 on 1. Bit 7
// either blinks or adds 8 to the background, so 8Fh is a blinking 15 on 0 or a steady 15 on 8.
// Mode 83h is mode 3 with the BIOS flag for keeping the screen contents, so 71h has to be 1 on 7
// there and not the underline of mode 7.
INSTANTIATE_TEST_SUITE_P(Colour, CellMeaning,
                         ::testing::Values(CellCase{3, 0x1E, B, {'x', 14, 1, 0}}, CellCase{3, 0x07, B, {'x', 7, 0, 0}},
                                           CellCase{3, 0x8F, B, {'x', 15, 0, k}}, CellCase{3, 0x8F, H, {'x', 15, 8, 0}},
                                           CellCase{3, 0xF0, B, {'x', 0, 7, k}}, CellCase{3, 0xF0, H, {'x', 0, 15, 0}},
                                           CellCase{2, 0x4E, B, {'x', 14, 4, 0}}, CellCase{0x83, 0x71, B, {'x', 1, 7, 0}}),
                         cellCaseName);

// Mode 7 does not read the attribute as two colours. Low three bits of 1 underline, even in 71h;
// 70h, 78h and F0h are reversed; 00h, 08h and 88h show nothing. The other rows are 7 on 0, or 15
// on 0 when bit 3 is set, whatever the background bits say, as with 1Fh and 2Ah. Bit 7 blinks or,
// on reversed text, lifts the background from 7 to 15.
INSTANTIATE_TEST_SUITE_P(Monochrome, CellMeaning,
                         ::testing::Values(CellCase{7, 0x07, B, {'x', 7, 0, 0}}, CellCase{7, 0x0F, B, {'x', 15, 0, 0}},
                                           CellCase{7, 0x01, B, {'x', 7, 0, u}}, CellCase{7, 0x09, B, {'x', 15, 0, u}},
                                           CellCase{7, 0x71, B, {'x', 7, 0, u}}, CellCase{7, 0x70, B, {'x', 0, 7, 0}},
                                           CellCase{7, 0x78, B, {'x', 0, 7, 0}}, CellCase{7, 0xF0, B, {'x', 0, 7, k}},
                                           CellCase{7, 0xF0, H, {'x', 0, 15, 0}}, CellCase{7, 0x00, B, {'x', 0, 0, 0}},
                                           CellCase{7, 0x08, B, {'x', 0, 0, 0}}, CellCase{7, 0x88, H, {'x', 0, 0, 0}},
                                           CellCase{7, 0x87, B, {'x', 7, 0, k}}, CellCase{7, 0x1F, B, {'x', 15, 0, 0}},
                                           CellCase{7, 0x2A, B, {'x', 15, 0, 0}}, CellCase{7, 0x89, B, {'x', 15, 0, k | u}}),
                         cellCaseName);

// Text written in mode 7 must leave the text of mode 3 alone, and the switch back must not clear
// it: the first word is still found at the end.
TEST(Snapshot, TakesTheSegmentTheModeSelects) {
    Machine m;
    m.call("PRNT", {num(0), num(0), str("colour"), num(0x1E)});
    m.pc.setMode(7);
    m.call("PRNT", {num(0), num(0), str("mono"), num(0x70)});
    // Taken before the mode goes back to 3, because the mode at the time of the call picks the
    // segment. The snapshot keeps its own bytes, so it can still be compared after the switch.
    const Snapshot mono = Snapshot::of(m.pc);
    EXPECT_EQ(mono.mode, 7);
    EXPECT_EQ(mono.ch(0), 'm');
    EXPECT_EQ(mono.attr(0), 0x70);
    m.pc.setMode(3);
    const Snapshot colour = Snapshot::of(m.pc);
    EXPECT_EQ(colour.ch(0), 'c');
    EXPECT_EQ(colour.attr(5), 0x1E);
    EXPECT_EQ(Snapshot::of(m.screen(), 3), colour);
    // Indices count cells, not bytes: cell 5 is the last letter of "colour", and 1Eh makes it 14
    // on 1.
    EXPECT_EQ(cellsOf(colour, B)[5], (Cell{'r', 14, 1, 0}));
    EXPECT_EQ(cellsOf(mono, B)[3], (Cell{'o', 0, 7, 0}));
}

// A null pointer stands for a variable that is not set and "" for one set to nothing; the two are
// separate cases.
struct EnvCase {
    const char *lcAll, *lcCtype, *lang, *colorterm, *noColor;
    Charset charset;
    ColourDepth colour;
};

// The first of lcAll, lcCtype and lang that is neither null nor empty decides the charset, so "C"
// in lcAll beats a UTF-8 lang, while two empty strings let "C.utf8" through. A modifier such as
// @euro does no harm. For the depth, "truecolor" and "24bit" count and "yes" does not; any text in
// noColor, even "0", gives Mono and beats "truecolor", but an empty one is ignored.
TEST(TerminalEnvironment, LocaleChoosesTheCharsetAndColourVariablesTheDepth) {
    using C = Charset;
    using D = ColourDepth;
    const EnvCase cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, C::Ascii, D::Ansi16},
        {nullptr, nullptr, "en_US.UTF-8", nullptr, nullptr, C::Utf8, D::Ansi16},
        {"", "", "C.utf8", "truecolor", nullptr, C::Utf8, D::TrueColour},
        {"C", nullptr, "en_US.UTF-8", "24bit", nullptr, C::Ascii, D::TrueColour},
        {nullptr, "de_DE.UTF-8@euro", "C", "yes", "", C::Utf8, D::Ansi16},
        {nullptr, nullptr, "en_GB.ISO-8859-1", "truecolor", "1", C::Ascii, D::Mono},
        {"POSIX", nullptr, nullptr, nullptr, "0", C::Ascii, D::Mono},
        {"en_US", nullptr, nullptr, "", nullptr, C::Ascii, D::Ansi16},
    };
    for (const EnvCase& c : cases) {
        const TerminalEnvironment env{c.lcAll, c.lcCtype, c.lang, c.colorterm, c.noColor};
        // A null pointer cannot be made into a string, so an unset variable is shown as a dash,
        // which also tells it from an empty one.
        const std::string what = std::string(c.lcAll ? c.lcAll : "-") + "/" + (c.lcCtype ? c.lcCtype : "-") + "/" +
                                 (c.lang ? c.lang : "-") + "/" + (c.colorterm ? c.colorterm : "-") + "/" +
                                 (c.noColor ? c.noColor : "-");
        EXPECT_EQ(charsetOf(env), c.charset) << what;
        EXPECT_EQ(colourDepthOf(env), c.colour) << what;
    }
}

// A name of screen, alone or with a suffix, means no erasing in the current colour, unless it ends
// in -bce. An unset name counts as erasing in colour.
TEST(TerminalEnvironment, OnlyGnuScreensOwnTypesEraseInTheDefaultColours) {
    const struct {
        const char* term;
        bool erasesInColour;
    } cases[] = {
        {nullptr, true},          {"xterm-256color", true},         {"tmux-256color", true},
        {"linux", true},          {"screen", false},                {"screen-256color", false},
        {"screen.xterm-256color", false}, {"screen-256color-bce", true}, {"screen.xterm-bce", true},
    };
    for (const auto& c : cases) {
        TerminalEnvironment env;
        env.term = c.term;
        EXPECT_EQ(erasesInColour(env), c.erasesInColour) << (c.term ? c.term : "unset");
    }
}

// A compiled terminal description with the given string capabilities (index, value), in the
// legacy format or the one with 32-bit numbers.
std::string compiledEntry(const char* names, std::vector<std::pair<size_t, std::string>> strings, bool wideNumbers) {
    // The offset table reaches to the highest index given: rep at 121 needs 122 slots, while a
    // sole entry at 10 makes a table that ends long before rep.
    size_t count = 0;
    for (const auto& [index, value] : strings) count = std::max(count, index + 1);
    std::string table;
    // An offset of -1 marks a capability as absent, which is what fills the gaps between the given
    // indices.
    std::vector<int16_t> offsets(count, -1);
    for (const auto& [index, value] : strings) {
        // Taken before the value is appended, so it is where the value starts. In rep-legacy the
        // first value has three characters and a zero, so rep gets offset 4.
        offsets[index] = static_cast<int16_t>(table.size());
        table += value;
        table += '\0';
    }
    std::string out;
    // Terminfo files are little-endian on every machine, so the bytes are written one by one; -1
    // becomes FFh FFh.
    const auto put16 = [&out](int v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    const int bools = 3, numbers = 2;
    // Six header fields in the order the format fixes: magic number, length of the names with
    // their zero, then the counts of booleans, numbers and string offsets, and the size of the
    // string table.
    put16(wideNumbers ? 01036 : 0432);
    put16(static_cast<int>(std::strlen(names) + 1));
    put16(bools);
    put16(numbers);
    put16(static_cast<int>(count));
    put16(static_cast<int>(table.size()));
    out += names;
    out += '\0';
    out.append(bools, '\1');
    // The numbers have to start at an even position. For rep-hex, 12 bytes of header, 8 of name
    // and 3 of booleans make 23, so one zero is added; rep-legacy comes to 26 and needs none.
    if (out.size() % 2 != 0) out += '\0';
    // Two numbers take 4 bytes in the legacy format and 8 in the wide one. A reader that skips 4
    // in a wide entry would take this filler for offsets.
    out.append(static_cast<size_t>(numbers) * (wideNumbers ? 4 : 2), '\x50');
    for (const int16_t o : offsets) put16(o);
    return out + table;
}

// rep is string capability 121; the form that is CSI n b, and others that are not.
TEST(TerminalEnvironment, RepeatsCharactersWhereTheTerminfoEntryGivesRep) {
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("boxkit-terminfo-" + std::to_string(::getpid()));
    // CSI n b repeats the character just printed, so the count is lowered by one: five copies are
    // the character itself and ESC [ 4 b.
    const std::string ecma = "%p1%c\x1b[%p2%{1}%-%db";
    // The folder is the name's first letter or, for rep-hex, that letter's code in hex. The entry
    // no-rep fills indices 120 and 122 but not 121, so reading a neighbouring slot would show up.
    const struct Entry {
        const char* name;
        const char* sub;  // the folder it is filed in
        std::vector<std::pair<size_t, std::string>> strings;
        bool wideNumbers;
        bool repeats;
    } entries[] = {
        {"rep-legacy", "r", {{0, "\x1b[Z"}, {121, ecma}, {130, "x"}}, false, true},
        {"rep-wide", "r", {{121, ecma}}, true, true},
        {"rep-hex", "72", {{121, ecma}}, false, true},
        {"no-rep", "n", {{0, "\x1b[Z"}, {120, "a"}, {122, "b"}}, false, false},
        {"short-table", "s", {{10, "\x1b[H"}}, false, false},
        {"other-rep", "o", {{121, "%p1%c%p2%d"}}, false, false},
    };
    for (const Entry& e : entries) {
        std::filesystem::create_directories(dir / e.sub);
        std::ofstream(dir / e.sub / e.name, std::ios::binary) << compiledEntry(e.name, e.strings, e.wideNumbers);
    }
    std::filesystem::create_directories(dir / "t");
    // Thirty bytes are the header (12), the name with its zero (10), the booleans (3), one byte of
    // padding and the numbers (4). The file ends exactly where the offsets should begin.
    std::ofstream(dir / "t" / "truncated", std::ios::binary) << compiledEntry("truncated", {{121, ecma}}, false).substr(0, 30);
    // The cases hold bare pointers from c_str(), so folder and list are named variables that
    // outlive them.
    const std::string folder = dir.string();
    const std::string list = "/nonexistent:" + folder;
    const struct Case {
        const char* term;
        const char* terminfo;
        const char* terminfoDirs;
        const char* home;
        bool repeats;
    } cases[] = {
        {"rep-legacy", folder.c_str(), nullptr, nullptr, true},
        {"rep-wide", folder.c_str(), nullptr, nullptr, true},
        {"rep-hex", folder.c_str(), nullptr, nullptr, true},
        {"no-rep", folder.c_str(), nullptr, nullptr, false},
        {"short-table", folder.c_str(), nullptr, nullptr, false},
        {"other-rep", folder.c_str(), nullptr, nullptr, false},
        {"truncated", folder.c_str(), nullptr, nullptr, false},
        {"rep-wide", nullptr, list.c_str(), nullptr, true},
        {"no-such-terminal", folder.c_str(), nullptr, nullptr, false},
        {"../r/rep-legacy", folder.c_str(), nullptr, nullptr, false},
        {"", folder.c_str(), nullptr, nullptr, false},
        {nullptr, folder.c_str(), nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        TerminalEnvironment env;
        env.term = c.term;
        env.terminfo = c.terminfo;
        env.terminfoDirs = c.terminfoDirs;
        env.home = c.home;
        EXPECT_EQ(repeatsCharacters(env), c.repeats) << (c.term ? c.term : "unset");
    }
    // The home folder's own descriptions.
    std::filesystem::create_directories(dir / "home" / ".terminfo");
    // Moving the folder leaves rep-legacy only below the home folder, so finding it proves that
    // path is searched. It has to follow the loop above, which still needs the entries in their
    // first place.
    std::filesystem::rename(dir / "r", dir / "home" / ".terminfo" / "r");
    TerminalEnvironment home;
    home.term = "rep-legacy";
    const std::string homeFolder = (dir / "home").string();
    home.home = homeFolder.c_str();
    EXPECT_TRUE(repeatsCharacters(home));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace boxkit
