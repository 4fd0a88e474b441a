// The HTML renderer over arbitrary screens: a finished page whose <pre> holds 25 lines of runs,
// each run a span whose classes are the colours and effects of every cell in it and whose text,
// entities decoded, is those cells' glyphs; together the text format's lines.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/screens.hpp"
#include <boxkit/render/html.hpp>
#include <boxkit/render/text.hpp>

using namespace boxkit;
using boxkit::fuzz::fail;

namespace {

// The classes of a cell's look, each worked out once.
BOXKIT_FUZZ_UNTRACED const std::string& classesOf(const Cell& c) {
    static std::vector<std::string> looks(16 * 16 * 4);
    std::string& s = looks[(static_cast<size_t>(c.fg & 15) * 16 + (c.bg & 15)) * 4 + (c.effects & 3)];
    if (s.empty()) {
        s = "f" + std::to_string(c.fg) + " b" + std::to_string(c.bg);
        if (c.effects & Cell::blink) s += " k";
        if (c.effects & Cell::underline) s += " u";
    }
    return s;
}

// The text of a span with its three entities decoded, into out; fails on any other markup in it.
BOXKIT_FUZZ_UNTRACED void decode(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<' || s[i] == '>') fail("markup inside a span's text");
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const size_t end = s.find(';', i);
        if (end == std::string_view::npos) fail("an unfinished entity");
        const std::string_view e = s.substr(i, end - i + 1);
        out += e == "&lt;" ? "<" : e == "&gt;" ? ">" : e == "&amp;" ? "&" : (fail("an unknown entity"), "");
        i = end;
    }
}

// The <pre>'s lines, run by run, against the cells and the text format.
BOXKIT_FUZZ_UNTRACED void checkScreen(std::string_view body, const Cells& cells, const std::string& text) {
    std::string shown, glyphs;
    std::vector<uint32_t> cps;
    shown.reserve(text.size());
    int row = 0, col = 0;
    for (size_t at = 0; at < body.size();) {
        if (body[at] == '\n') {
            if (col != screenCols) fail("a line of other than 80 cells", row, col);
            shown += '\n';
            ++row;
            col = 0;
            ++at;
            continue;
        }
        if (row >= screenRows) fail("more lines than the screen's", row, col);
        if (body.substr(at, 13) != "<span class=\"") fail("text outside a span", row, col);
        const size_t q = body.find('"', at + 13);
        const size_t endText = body.find("</span>", q);
        if (q == std::string_view::npos || endText == std::string_view::npos || body[q + 1] != '>') fail("a broken span");
        const std::string_view classes = body.substr(at + 13, q - at - 13);
        // Runs are as long as they can be: the next cell of a line starts a new look.
        if (col > 0 && classes == classesOf(cells[static_cast<size_t>(row * screenCols + col - 1)]))
            fail("two spans of one look side by side", row, col);
        decode(body.substr(q + 2, endText - q - 2), glyphs);
        cps.clear();
        if (!fuzz::decodeUtf8(glyphs.data(), glyphs.size(), cps) || cps.empty()) fail("a span of no glyphs", row, col);
        for (size_t k = 0; k < cps.size(); ++k, ++col) {
            if (row >= screenRows || col >= screenCols) fail("more cells than the screen's", row, col);
            if (classes != classesOf(cells[static_cast<size_t>(row * screenCols + col)]))
                fail("a cell in a span of another look", row, col);
        }
        shown += glyphs;
        at = endText + 7;
    }
    if (row != screenRows || col != 0) fail("a screen of other than 25 lines", row, col);
    if (shown != text) fail("text that differs from the text format");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ScreenInput in = fuzz::screensOf(data, size, 1);
    const Snapshot& screen = in.frames.front();
    const Bit7 bit7 = in.flags & 8 ? Bit7::BrightBackground : Bit7::Blink;
    const std::string page = htmlPage(screen, {bit7, in.flags & 1 ? "a<b&c>" : "boxkit screen"});
    if (page.find("</html>") == std::string::npos) fail("an unfinished page");
    const size_t open = page.find("<pre class=\"screen\">");
    const size_t close = page.find("</pre>");
    if (open == std::string::npos || close == std::string::npos || close < open) fail("no screen in the page");
    const std::string_view body = std::string_view(page).substr(open + 20, close - open - 20);

    checkScreen(body, cellsOf(screen, bit7), screenText(screen.bytes.data()));
    return 0;
}
