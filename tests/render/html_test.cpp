// The HTML page: its text is the text format's, its colours the VGA palette's.
#include <gtest/gtest.h>

#include <regex>

#include <boxkit/render/html.hpp>
#include <boxkit/render/palette.hpp>
#include "support/calls.hpp"

namespace boxkit {
namespace {

using namespace test;

// The text inside <pre>, tags removed and entities decoded, as a browser's textContent gives it.
std::string preText(const std::string& page) {
    // The search for the bracket starts at the pre tag, because that tag may carry attributes and
    // other tags come before it.
    const size_t open = page.find('>', page.find("<pre"));
    const size_t close = page.find("</pre>");
    std::string out;
    for (size_t i = open + 1; i < close; ++i) {
        if (page[i] == '<') {
            // Leaves i on the closing bracket, and the loop's own step moves past it.
            i = page.find('>', i);
        } else if (page[i] == '&') {
            const size_t semi = page.find(';', i);
            const std::string entity = page.substr(i, semi - i + 1);
            // An entity other than these three becomes a question mark, so a page that wrote the
            // quotes of menuScreen as entities would fail the comparison.
            out += entity == "&lt;" ? "<" : entity == "&gt;" ? ">" : entity == "&amp;" ? "&" : "?";
            i = semi;
        } else {
            out += page[i];
        }
    }
    return out;
}

// The lines of the <pre>, markup kept.
std::vector<std::string> preLines(const std::string& page) {
    const size_t open = page.find('>', page.find("<pre")) + 1;
    std::vector<std::string> lines;
    std::string body = page.substr(open, page.find("</pre>") - open);
    // Takes only lines that end in a newline, so the count of 25 holds only if the last row has
    // one too.
    for (size_t start = 0, nl; (nl = body.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(body.substr(start, nl - start));
    return lines;
}

Snapshot menuScreen() {
    Machine m;
    m.call("ATT", {num(0), num(0), num(24), num(79), num(0x17), str("\xB1")});
    // Drawn after the background and before the texts, since each call overwrites the cells it
    // covers.
    m.call("BXX", {num(3), num(10), num(12), num(50), num(0x1F), num(3), num(0x08), str("")});
    // The length is given because the text holds a zero byte, where a plain C string would end
    // after 15 characters.
    m.call("PRNT", {num(4), num(12), str(std::string_view("<a&b> \"quoted\" \x00\xFF\x01\x7F", 19)), num(0x1E)});
    m.call("PRNT", {num(6), num(12), str("Blinking"), num(0x8E)});
    m.call("PRNT", {num(0), num(0), str(" Menu "), num(0x70)});
    return Snapshot::of(m.pc);
}

TEST(HtmlPage, TextIsTheTextFormat) {
    const Snapshot screen = menuScreen();
    const std::string page = htmlPage(screen);
    EXPECT_EQ(preText(page), screenText(screen.bytes.data()));
    EXPECT_EQ(page.find("<a&b>"), std::string::npos);
    EXPECT_EQ(page.substr(0, 15), "<!DOCTYPE html>");
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
}

TEST(HtmlPage, RunsOfOneColourAreOneSpanAndColoursAreThePalette) {
    const std::string page = htmlPage(menuScreen());
    const std::vector<std::string> lines = preLines(page);
    ASSERT_EQ(lines.size(), 25u);
    // Lists the class of each span in a line from left to right: f and b with a colour number, and
    // k for blinking.
    const auto spans = [](const std::string& line) {
        std::vector<std::string> out;
        static const std::regex span("<span class=\"([^\"]*)\">");
        for (std::sregex_iterator it(line.begin(), line.end(), span), end; it != end; ++it) out.push_back((*it)[1]);
        return out;
    };
    // The title's 70h is 0 on 7 and the background's 17h is 7 on 1, so the 80 cells need just two
    // spans.
    EXPECT_EQ(spans(lines[0]), (std::vector<std::string>{"f0 b7", "f7 b1"}));
    EXPECT_EQ(spans(lines[1]), (std::vector<std::string>{"f7 b1"}));
    // Box, text, box, shadow, background.
    EXPECT_EQ(spans(lines[4]), (std::vector<std::string>{"f7 b1", "f15 b1", "f14 b1", "f15 b1", "f8 b0", "f7 b1"}));
    // 8Eh with bit 7 as blinking is 14 on 0 with k; the background must not become 8.
    EXPECT_EQ(spans(lines[6]), (std::vector<std::string>{"f7 b1", "f15 b1", "f14 b0 k", "f15 b1", "f8 b0", "f7 b1"}));
    for (int i = 0; i < 16; ++i) {
        const std::string css = cssColour(vgaPalette[static_cast<size_t>(i)]).data();
        // All sixteen numbers need both rules, whichever colours this screen uses, since
        // backgrounds 8 to 15 occur when bit 7 means brightness.
        EXPECT_NE(page.find(".f" + std::to_string(i) + " { color: " + css + "; }"), std::string::npos) << i;
        EXPECT_NE(page.find(".b" + std::to_string(i) + " { background: " + css + "; }"), std::string::npos) << i;
    }
    EXPECT_NE(page.find(".k { animation: blink"), std::string::npos);
}

TEST(HtmlPage, BitSevenAsBrightBackgroundAndTheMonochromeAdapter) {
    const std::string bright = htmlPage(menuScreen(), {Bit7::BrightBackground});
    EXPECT_EQ(preLines(bright)[6].find(" k\""), std::string::npos);
    // The same 8Eh now gives background 8 and no k.
    EXPECT_NE(preLines(bright)[6].find("<span class=\"f14 b8\">Blinking</span>"), std::string::npos);

    Machine m;
    m.pc.setMode(7);
    m.call("PRNT", {num(0), num(0), str("under"), num(0x01)});
    m.call("PRNT", {num(0), num(5), str("rev"), num(0x70)});
    const std::vector<std::string> lines = preLines(htmlPage(Snapshot::of(m.pc)));
    // In mode 7, 01h is an underlined 7 on 0 and 70h is 0 on 7. The blanks after them start a
    // third span, of which two are enough to show that the underline and the reversal have ended.
    const std::string start =
        "<span class=\"f7 b0 u\">under</span><span class=\"f0 b7\">rev</span><span class=\"f7 b0\">  ";
    EXPECT_EQ(lines[0].substr(0, start.size()), start);
}

TEST(HtmlPage, TitleIsEscaped) {
    const std::string page = htmlPage(Snapshot::blank(), {Bit7::Blink, "a<b>"});
    EXPECT_NE(page.find("<title>a&lt;b&gt;</title>"), std::string::npos);
}

}  // namespace
}  // namespace boxkit
