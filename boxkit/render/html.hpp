// A screen as one standalone HTML page.
#pragma once

#include <string>
#include <string_view>

#include <boxkit/render/cell.hpp>

namespace boxkit {

struct HtmlOptions {
    Bit7 bit7 = Bit7::Blink;
    std::string_view title = "boxkit screen";
};

// A page that shows the screen as a browser shows text: one <pre> of 25 lines joined by newlines,
// each line's runs of one colour and effect in a span, the VGA palette's exact colours, blinking
// text blinking (unless the reader asks for reduced motion). The text of the <pre> is exactly the
// text format's.
std::string htmlPage(const Snapshot& screen, const HtmlOptions& options = {});

}  // namespace boxkit
