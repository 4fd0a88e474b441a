// The renderers over arbitrary screens and the font reader over arbitrary bytes: no crash, no
// error but the font reader's own, ASCII output that is ASCII, and nothing to write for a frame
// that did not change.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/ansi.hpp"
#include "render/gif.hpp"
#include "render/html.hpp"
#include "render/png.hpp"

namespace {

using namespace boxkit;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    ++data;
    --size;

    Font font;
    try {
        font = parsePsf1({data, size}, "input");
    } catch (const RenderError&) {
        // Not a font: draw with the blank one.
    }

    AnsiOptions options;
    options.charset = flags & 1 ? Charset::Ascii : Charset::Utf8;
    options.colour = static_cast<ColourDepth>((flags >> 1) % 3);
    options.bit7 = flags & 8 ? Bit7::BrightBackground : Bit7::Blink;
    const uint8_t mode = flags & 16 ? 7 : 3;
    // Pictures are slow to make: only for some inputs.
    const bool images = (flags & 64) != 0;

    // Consecutive 4000-byte pieces are the frames, on a blank screen.
    AnsiRenderer renderer(options);
    Snapshot screen = Snapshot::blank(mode);
    GifAnimation gif(font, {options.bit7, 1, (flags & 32) != 0});
    size_t frames = 0;
    for (size_t at = 0; at < size || frames == 0; at += screenBytes, ++frames) {
        for (size_t i = 0; i < screenBytes && at + i < size; ++i) screen.bytes[i] = data[at + i];
        const std::string out = renderer.update(screen);
        if (options.charset == Charset::Ascii)
            for (char c : out)
                if (static_cast<unsigned char>(c) >= 0x80) fail("a byte beyond ASCII in ASCII output");
        if (!renderer.update(screen).empty()) fail("bytes written for an unchanged frame");
        if (images && frames < 2) gif.add(screen, 5);
        if (at + screenBytes >= size) break;
    }
    const std::string text = ansiText(screen, options);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (lines != screenRows) fail("ANSI text of other than 25 lines");
    if (htmlPage(screen, {options.bit7}).find("</html>") == std::string::npos) fail("an unfinished page");
    if (images && encodePng(rasterize(screen, font)).empty()) fail("an empty PNG");
    if (images && gif.finish().empty()) fail("an empty GIF");
    return 0;
}
