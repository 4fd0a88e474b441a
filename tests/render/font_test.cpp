// The built-in font: every glyph drawn, text glyphs on one set of lines, and the line-drawing
// glyphs joining their neighbours across cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <set>
#include <string>
#include <vector>

#include <boxkit/render/font.hpp>
#include <boxkit/render/raster.hpp>

namespace boxkit {
namespace {

using Glyph = std::array<uint8_t, 16>;

const Glyph& glyph(int ch) { return builtInFont().glyphs[static_cast<size_t>(ch)]; }
bool ink(int ch, int x, int y) { return ((glyph(ch)[static_cast<size_t>(y)] >> (7 - x)) & 1) != 0; }

std::string hexOf(int ch) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[ch >> 4], digits[ch & 15], 'h'};
}

TEST(BuiltInFont, DrawsEveryGlyphButTheBlankOnes) {
    for (int ch = 0; ch < 256; ++ch) {
        bool any = false;
        for (uint8_t row : glyph(ch)) any = any || row != 0;
        EXPECT_EQ(any, ch != 0x00 && ch != 0x20 && ch != 0xFF) << hexOf(ch);
    }
}

TEST(BuiltInFont, NoTwoGlyphsAlike) {
    const auto blank = [](int ch) { return ch == 0x00 || ch == 0x20 || ch == 0xFF; };
    for (int a = 0; a < 256; ++a)
        for (int b = a + 1; b < 256; ++b)
            if (!blank(a) && !blank(b)) {
                EXPECT_NE(glyph(a), glyph(b)) << hexOf(a) << " and " << hexOf(b);
            }
}

// The first and last rows with ink.
std::pair<int, int> inkRows(int ch) {
    int top = 16, bottom = -1;
    for (int y = 0; y < 16; ++y)
        if (glyph(ch)[static_cast<size_t>(y)] != 0) {
            top = std::min(top, y);
            bottom = y;
        }
    return {top, bottom};
}

TEST(BuiltInFont, LettersAndDigitsStandOnOneBaselineInSevenColumns) {
    const struct {
        const char* what;
        std::string chars;
        int top, bottom;  // -1: any
    } families[] = {
        {"capitals", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 2, 11},
        {"digits", "0123456789", 2, 11},
        {"ascenders", "bdhkl", 2, 11},
        {"x-height", "acemnorsuvwxz", 5, 11},
        {"descenders", "gpqy", 5, 14},
        {"dotted", "ij", 3, -1},
    };
    for (const auto& f : families)
        for (char c : f.chars) {
            const auto [top, bottom] = inkRows(static_cast<uint8_t>(c));
            EXPECT_EQ(top, f.top) << f.what << ": " << c;
            if (f.bottom >= 0) {
                EXPECT_EQ(bottom, f.bottom) << f.what << ": " << c;
            }
        }
    // The eighth column stays blank for text (the ninth is blank as well), so that letters keep
    // apart; the underline's row is blank.
    for (int ch = 0x21; ch < 0xB0; ++ch) {
        if (ch == '_') continue;
        for (int y = 0; y < 16; ++y) EXPECT_FALSE(ink(ch, 7, y)) << hexOf(ch) << " row " << y;
        EXPECT_EQ(glyph(ch)[underlineRow], 0) << hexOf(ch);
    }
}

// The arms of each line-drawing glyph: 0 none, 1 single, 2 double.
struct Arms {
    int ch, up, down, left, right;
};
constexpr Arms boxes[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0}, {0xB7, 0, 2, 1, 0},
    {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0}, {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0},
    {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0}, {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1},
    {0xC2, 0, 1, 1, 1}, {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2}, {0xCB, 0, 2, 2, 2},
    {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2}, {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1},
    {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1}, {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2},
    {0xD6, 0, 2, 0, 1}, {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

// Where a glyph's ink meets one edge: the rows at its left or right column, the columns at its
// top or bottom row. The right edge is the cell's ninth column as the renderer draws it.
std::set<int> rowsAt(int ch, int x) {
    std::set<int> rows;
    for (int y = 0; y < 16; ++y) {
        const bool ninth = x == 8;
        if (ninth ? ink(ch, 7, y) && ch >= 0xC0 && ch <= 0xDF : ink(ch, x, y)) rows.insert(y);
    }
    return rows;
}
std::set<int> columnsAt(int ch, int y) {
    std::set<int> cols;
    for (int x = 0; x < 8; ++x)
        if (ink(ch, x, y)) cols.insert(x);
    return cols;
}

TEST(BuiltInFont, LineDrawingMeetsEveryEdgeOnTheSameLines) {
    // The lines as ─ ═ │ ║ draw them: one row or column for single, two apart for double.
    const std::set<int> hRows[3] = {{}, rowsAt(0xC4, 0), rowsAt(0xCD, 0)};
    const std::set<int> vCols[3] = {{}, columnsAt(0xB3, 0), columnsAt(0xBA, 0)};
    ASSERT_EQ(hRows[1].size(), 1u);
    ASSERT_EQ(vCols[1].size(), 1u);
    ASSERT_EQ(hRows[2].size(), 2u);
    ASSERT_EQ(vCols[2].size(), 2u);
    EXPECT_GT(*hRows[2].rbegin() - *hRows[2].begin(), 1) << "a double line is two lines";
    EXPECT_GT(*vCols[2].rbegin() - *vCols[2].begin(), 1) << "a double line is two lines";
    for (const Arms& a : boxes) {
        const std::string name = hexOf(a.ch);
        EXPECT_EQ(rowsAt(a.ch, 0), hRows[a.left]) << name << " at its left edge";
        EXPECT_EQ(rowsAt(a.ch, 8), hRows[a.right]) << name << " at its right edge, the ninth column";
        EXPECT_EQ(rowsAt(a.ch, 7), hRows[a.right]) << name << " at its eighth column";
        EXPECT_EQ(columnsAt(a.ch, 0), vCols[a.up]) << name << " at its top edge";
        EXPECT_EQ(columnsAt(a.ch, 15), vCols[a.down]) << name << " at its bottom edge";
    }
}

// Every stroke of a line-drawing glyph runs from one edge of the cell to another: each pixel of
// ink is joined (through ink, sideways or up and down) to two edges, so that no arm stops short
// and nothing stray is drawn.
TEST(BuiltInFont, LineDrawingStrokesRunFromEdgeToEdge) {
    for (const Arms& a : boxes) {
        // Label the ink's pieces.
        std::array<std::array<int, 8>, 16> piece{};
        int pieces = 0;
        for (int y0 = 0; y0 < 16; ++y0)
            for (int x0 = 0; x0 < 8; ++x0) {
                if (!ink(a.ch, x0, y0) || piece[static_cast<size_t>(y0)][static_cast<size_t>(x0)] != 0) continue;
                ++pieces;
                std::vector<std::pair<int, int>> todo{{x0, y0}};
                while (!todo.empty()) {
                    const auto [x, y] = todo.back();
                    todo.pop_back();
                    if (x < 0 || x > 7 || y < 0 || y > 15 || !ink(a.ch, x, y)) continue;
                    int& p = piece[static_cast<size_t>(y)][static_cast<size_t>(x)];
                    if (p != 0) continue;
                    p = pieces;
                    todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
                }
            }
        for (int p = 1; p <= pieces; ++p) {
            std::set<char> edges;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x) {
                    if (piece[static_cast<size_t>(y)][static_cast<size_t>(x)] != p) continue;
                    if (x == 0) edges.insert('L');
                    if (x == 7) edges.insert('R');
                    if (y == 0) edges.insert('U');
                    if (y == 15) edges.insert('D');
                }
            EXPECT_GE(edges.size(), 2u) << hexOf(a.ch) << ": a stroke that reaches " << edges.size() << " edge(s)";
        }
    }
}

TEST(BuiltInFont, BlocksAndShades) {
    for (int y = 0; y < 16; ++y) {
        const auto row = [y](int ch) { return glyph(ch)[static_cast<size_t>(y)]; };
        EXPECT_EQ(row(0xDB), 0xFF) << "full block";
        EXPECT_EQ(row(0xDC), y < 8 ? 0x00 : 0xFF) << "lower half";
        EXPECT_EQ(row(0xDF), y < 8 ? 0xFF : 0x00) << "upper half";
        EXPECT_EQ(row(0xDD), 0xF0) << "left half";
        EXPECT_EQ(row(0xDE), 0x0F) << "right half";
    }
    // Light, medium and dark shades: a quarter, half and three quarters of the cell.
    const int shades[] = {0xB0, 0xB1, 0xB2};
    for (int i = 0; i < 3; ++i) {
        int count = 0;
        for (uint8_t row : glyph(shades[i])) count += std::popcount(row);
        EXPECT_EQ(count, 32 * (i + 1)) << hexOf(shades[i]);
    }
}

}  // namespace
}  // namespace boxkit
