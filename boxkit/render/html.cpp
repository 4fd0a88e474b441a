/*
 * Turns a snapshot into one HTML page with its styles inline. The cells are resolved once, each
 * row is cut into runs of equal look, and each run becomes a span whose classes select rules
 * written in the head. The names classesOf builds must match those rules, so change both together.
 */
#include <boxkit/render/html.hpp>

#include <boxkit/pc/cp437.hpp>
#include <boxkit/render/palette.hpp>

namespace boxkit {

namespace {

// Quotes pass through unchanged, so the result suits element text, not attribute values.
void appendEscaped(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            default: out += c;
        }
    }
}

// The class list of a run: "fN bN" and "k" (blink) and "u" (underline).
std::string classesOf(const Cell& cell) {
    // In a colour mode with bit 7 as blink, attribute 9Eh has foreground 14 and background 1,
    // giving "f14 b1 k".
    std::string s = "f";
    s += std::to_string(cell.fg);
    s += " b";
    s += std::to_string(cell.bg);
    if (cell.effects & Cell::blink) s += " k";
    if (cell.effects & Cell::underline) s += " u";
    return s;
}

// The character is left out, so different glyphs can share a span.
bool sameLook(const Cell& a, const Cell& b) noexcept { return a.fg == b.fg && a.bg == b.bg && a.effects == b.effects; }

}  // namespace

std::string htmlPage(const Snapshot& screen, const HtmlOptions& options) {
    const Cells cells = cellsOf(screen, options.bit7);
    std::string out;
    out.reserve(64 * 1024);
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    appendEscaped(out, options.title);
    out += "</title>\n<style>\n"
           "body { margin: 0; padding: 16px; background: #000000; }\n"
           // Rows as tall as the font's own glyph boxes: descenders show whole, backgrounds meet
           // without covering the row above, and line-drawing glyphs join from row to row.
           "pre.screen { display: inline-block; margin: 0; font-family: monospace; font-size: 16px;\n"
           "  line-height: normal; font-variant-ligatures: none; }\n"
           ".u { text-decoration: underline; }\n"
           ".k { animation: blink 0.914s step-end infinite; }\n"
           "@keyframes blink { 50% { color: transparent; } }\n"
           "@media (prefers-reduced-motion: reduce) { .k { animation: none; } }\n";
    // Cell colours are palette indexes 0 to 15, so these rules cover each colour class a span can
    // name.
    for (int i = 0; i < 16; ++i) {
        const auto css = cssColour(vgaPalette[static_cast<size_t>(i)]);
        out += ".f" + std::to_string(i) + " { color: " + css.data() + "; }\n";
        out += ".b" + std::to_string(i) + " { background: " + css.data() + "; }\n";
    }
    out += "</style>\n</head>\n<body>\n<pre class=\"screen\">";
    for (int r = 0; r < screenRows; ++r) {
        if (r > 0) out += '\n';
        const Cell* row = &cells[static_cast<size_t>(r * screenCols)];
        for (int c = 0; c < screenCols;) {
            // Starting one past c gives each run at least one cell, so the loop advances. If
            // columns 0 to 4 look alike and 5 differs, end stops at 5 and the next run begins
            // there.
            int end = c + 1;
            while (end < screenCols && sameLook(row[end], row[c])) ++end;
            out += "<span class=\"" + classesOf(row[c]) + "\">";
            for (int g = c; g < end; ++g) appendEscaped(out, glyphOf(row[g].ch));
            out += "</span>";
            c = end;
        }
    }
    out += "\n</pre>\n</body>\n</html>\n";
    return out;
}

}  // namespace boxkit
