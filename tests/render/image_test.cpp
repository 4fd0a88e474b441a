// Fonts from files, and the PNG and GIF images decoded again: the built-in font's exact pixels in
// the palette's exact colours, nine columns a cell.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <boxkit/render/gif.hpp>
#include <boxkit/render/palette.hpp>
#include <boxkit/render/png.hpp>
#include "support/calls.hpp"
#include "support/gif.hpp"
#include "support/psf.hpp"

namespace boxkit {
namespace {

using namespace test;

// The top bit of the byte is the leftmost pixel, so pixel x of the row is (row >> (7 - x)) & 1 for
// x from 0 to 7. A ninth column is not stored here; the tests that need it work it out themselves.
uint8_t fontRow(int ch, int y) { return builtInFont().glyphs[static_cast<size_t>(ch)][static_cast<size_t>(y)]; }

// The tests share one reference to the built-in font, so the pixels they expect through fontRow
// and the pixels they render come from the same glyphs.
class WithFont : public ::testing::Test {
protected:
    const Font& font = builtInFont();
};

// Three bytes a pixel, rows from the top with no padding between them. The default of 0 x 0 is
// what decodePng hands back for bytes it can't open, so the size checks after it fail before at()
// reads anything.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    Rgb at(int x, int y) const {
        // Nothing is range checked. In a 720 x 400 image the last pixel (719, 399) starts at 3 *
        // (399 * 720 + 719) = 863997, the last three of 864000 bytes.
        const size_t i = 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
        return {px[i], px[i + 1], px[i + 2]};
    }
};

// Decodes with libpng's simplified reader, independently of the encoder under test. Failures are
// recorded as test failures without throwing. The caller's colormapEntries gets the palette size,
// 0 for a PNG without a palette, and is left as it was when the header can't be read.
RgbImage decodePng(const std::vector<uint8_t>& bytes, unsigned* colormapEntries = nullptr) {
    png_image img;
    // libpng requires the structure zeroed and its version set before the read begins.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    RgbImage out;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "not a PNG: " << img.message;
        return out;
    }
    // This has to come before the format is overwritten below: until then img.format describes the
    // file, afterwards the output that is asked for.
    if (colormapEntries) *colormapEntries = (img.format & PNG_FORMAT_FLAG_COLORMAP) ? img.colormap_entries : 0;
    // Asking for RGB makes libpng turn palette indices into colours. PNG_IMAGE_SIZE depends on the
    // format, so the format is set before the buffer is sized: 720 * 400 * 3 = 864000 bytes for a
    // screen at scale 1.
    img.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.px.resize(PNG_IMAGE_SIZE(img));
    // The row stride of 0 means rows packed without gaps, which is the layout at() expects.
    if (!png_image_finish_read(&img, nullptr, out.px.data(), 0, nullptr)) ADD_FAILURE() << img.message;
    return out;
}

// Each entry is a cell index, a character and an attribute. The index counts along the rows of 80,
// so 0 to 4 are the first cells of the top row. Cells not listed stay as Snapshot::blank made
// them, and an index beyond the screen is not caught.
Snapshot snapshotWith(std::initializer_list<std::tuple<int, uint8_t, uint8_t>> cells, uint8_t mode = 3) {
    Snapshot s = Snapshot::blank(mode);
    for (auto [i, ch, attr] : cells) {
        s.bytes[static_cast<size_t>(2 * i)] = ch;
        s.bytes[static_cast<size_t>(2 * i + 1)] = attr;
    }
    return s;
}

TEST(Font, APsfFileOfTheBuiltInGlyphsLoadsTheSameFont) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("boxkit-psf-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> psf = psfOf(builtInFont());
    const auto plain = dir / "own.psf";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before loadFont opens it.
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(psf.data()), static_cast<std::streamsize>(psf.size()));
    EXPECT_EQ(loadFont(plain).glyphs, builtInFont().glyphs);
    // gzip-compressed, as the console's fonts are kept.
    const auto packed = dir / "own.psf.gz";
    gzFile f = gzopen(packed.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(gzwrite(f, psf.data(), static_cast<unsigned>(psf.size())), static_cast<int>(psf.size()));
    // Closing writes what zlib still buffers and the gzip trailer, so it must come before the file
    // is loaded.
    gzclose(f);
    EXPECT_EQ(loadFont(packed).glyphs, builtInFont().glyphs);
    std::filesystem::remove_all(dir);
}

TEST(Font, SaysClearlyWhatIsWrong) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // A four-byte header, then 16 bytes a glyph. With 0 as the third byte 256 glyphs are due: 4 +
    // 256 * 16 = 4100 bytes, of which one glyph's 16 are left out, giving the 4084 in the message.
    std::vector<uint8_t> truncated{0x36, 0x04, 0x00, 0x10};
    truncated.resize(4 + 255 * 16);
    // With 1 as the third byte 512 glyphs are due: 4 + 512 * 16 = 8196 bytes. The data stops after
    // 256 of them, at 4100, which would be enough for the smaller font.
    std::vector<uint8_t> short512{0x36, 0x04, 0x01, 0x10};
    short512.resize(4 + 256 * 16);
    const Case cases[] = {
        {"empty", {}, "f.psf: not a PSF1 console font"},
        {"other magic", {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0}, "f.psf: not a PSF1 console font"},
        {"8 x 8 glyphs", {0x36, 0x04, 0x00, 0x08, 0, 0}, "f.psf: glyphs are 8 x 8, an 8 x 16 font is needed"},
        {"one glyph short", truncated, "f.psf: truncated PSF1 font (4084 of 4100 bytes)"},
        {"512 glyphs promised", short512, "f.psf: truncated PSF1 font (4100 of 8196 bytes)"},
    };
    for (const Case& c : cases) {
        try {
            parsePsf1(c.bytes, "f.psf");
            // Reached when nothing was thrown. ADD_FAILURE records the failure without throwing a
            // RenderError, so the handler below doesn't swallow it.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const RenderError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

TEST(Font, FilesMissingCorruptOrPlain) {
    const auto dir = std::filesystem::temp_directory_path() / ("boxkit-font-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto missing = dir / "none.psf.gz";
    try {
        loadFont(missing);
        ADD_FAILURE() << "a missing font loaded";
    } catch (const RenderError& e) {
        // The end of the message is the system's own wording for a missing file, so this
        // comparison depends on that text as well as on loadFont's.
        EXPECT_EQ(std::string(e.what()), "cannot open font " + missing.string() + ": No such file or directory");
    }
    // A gzip header followed by rubbish.
    const auto corrupt = dir / "corrupt.psf.gz";
    // The length is given because the literal holds zero bytes: without it the string would end
    // after the first three. The 26 are 10 of header and 16 of rubbish, so the file is recognised
    // as gzip and fails while it is being unpacked.
    std::ofstream(corrupt, std::ios::binary) << std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage!garbage!", 26);
    try {
        loadFont(corrupt);
        ADD_FAILURE() << "a corrupt font loaded";
    } catch (const RenderError& e) {
        // rfind with position 0 tests for a prefix. The reason after the colon is left open, and
        // e.what() is printed if the prefix differs.
        EXPECT_EQ(std::string(e.what()).rfind("cannot read font " + corrupt.string() + ": ", 0), 0u) << e.what();
    }
    // The same font uncompressed reads the same.
    std::vector<uint8_t> psf{0x36, 0x04, 0x02, 0x10};
    // The factor 7 gives neighbouring rows different values, so a shifted read shows. The last
    // one, index 4095, is 28665, which is F9h in a byte.
    for (int i = 0; i < 256 * 16; ++i) psf.push_back(static_cast<uint8_t>(i * 7));
    const auto plain = dir / "plain.psf";
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(psf.data()), static_cast<std::streamsize>(psf.size()));
    const Font f = loadFont(plain);
    EXPECT_EQ(f.glyphs[255][15], static_cast<uint8_t>((255 * 16 + 15) * 7));
    // A font read before is kept; rewritten, the file is read again, whether its size or only
    // its time changed; a file no longer there is missing again.
    const auto rewrite = [&](uint8_t value, size_t extra, std::filesystem::file_time_type when) {
        std::vector<uint8_t> bytes = psf;
        bytes[4] = value;
        bytes.resize(bytes.size() + extra);
        std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Set after the stream has closed, since writing would change the time again.
        std::filesystem::last_write_time(plain, when);
    };
    const auto then = std::filesystem::last_write_time(plain);
    EXPECT_EQ(loadFont(plain).glyphs[0][0], psf[4]);
    // Only the time moves: the file is still 4100 bytes.
    rewrite(0xA5, 0, then + std::chrono::seconds(5));
    EXPECT_EQ(loadFont(plain).glyphs[0][0], 0xA5);
    // Only the size moves, to 4116 bytes under the same time. Comparing times alone would give the
    // old A5h here.
    rewrite(0x5A, 16, then + std::chrono::seconds(5));
    EXPECT_EQ(loadFont(plain).glyphs[0][0], 0x5A);
    // The size stays 4116 and the time moves on, so comparing sizes alone would give 5Ah. The load
    // after it is repeated with nothing changed and must agree.
    rewrite(0x3C, 16, then + std::chrono::seconds(9));
    EXPECT_EQ(loadFont(plain).glyphs[0][0], 0x3C);
    EXPECT_EQ(loadFont(plain).glyphs[0][0], 0x3C);
    // The copy kept from earlier loads must not stand in for a deleted file.
    std::filesystem::remove(plain);
    EXPECT_THROW(loadFont(plain), RenderError);
    std::filesystem::remove_all(dir);
}

// Every glyph in its own attribute: all 256 characters in cells 0-255, character c in attribute
// 37c mod 256, blinking ones in their shown phase.
TEST_F(WithFont, PngShowsTheFontsPixelsInThePalettesColours) {
    Snapshot screen = Snapshot::blank();
    for (int ch = 0; ch < 256; ++ch) {
        screen.bytes[static_cast<size_t>(2 * ch)] = static_cast<uint8_t>(ch);
        // 37 is odd, so the 256 products are all different modulo 256 and every attribute occurs
        // once. Character 7, for example, gets 259 - 256 = 3.
        screen.bytes[static_cast<size_t>(2 * ch + 1)] = static_cast<uint8_t>(37 * ch);
    }
    unsigned entries = 0;
    const RgbImage img = decodePng(pngOf(screen, font), &entries);
    // 80 columns of 9 pixels and 25 rows of 16.
    ASSERT_EQ(img.width, 720);
    ASSERT_EQ(img.height, 400);
    EXPECT_EQ(entries, 16u);
    for (int ch = 0; ch < 256; ++ch) {
        const uint8_t attr = static_cast<uint8_t>(37 * ch);
        // Bit 7 is left out of the background because it means blinking under the default options.
        // Character 4 has attribute 148 = 94h: colour 4 on colour 1, blinking.
        const Rgb fg = vgaPalette[attr & 15], bg = vgaPalette[(attr >> 4) & 7];
        // Character 200 is in column 40 of row 2, so its cell starts at pixel (360, 32).
        const int x0 = 9 * (ch % 80), y0 = 16 * (ch / 80);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 9; ++x) {
                // The ninth column repeats the eighth, bit 0 of the row, for C0h to DFh and is
                // background for all other characters.
                const int bit = x < 8 ? (fontRow(ch, y) >> (7 - x)) & 1 : (ch >= 0xC0 && ch <= 0xDF ? fontRow(ch, y) & 1 : 0);
                // ASSERT ends the test at the first wrong pixel; a systematic error would
                // otherwise report up to 256 * 144 of them.
                ASSERT_EQ(img.at(x0 + x, y0 + y), bit ? fg : bg) << "char " << ch << " at " << x << "," << y;
            }
    }
    // Blank cells in 07h: all black but nothing else.
    EXPECT_EQ(img.at(719, 399), vgaPalette[0]);
}

TEST_F(WithFont, NinthColumnJoinsLineDrawingOnly) {
    // ─ in C0h-DFh reaches the next cell; │ and ░ (B3h, B0h) and the full block's neighbour do not.
    const Snapshot screen = snapshotWith({{0, 0xC4, 0x1F}, {1, 0xC4, 0x1F}, {2, 0xB3, 0x1F}, {3, 0xDB, 0x1F}, {4, 0xB0, 0x1F}});
    const RgbImage img = decodePng(pngOf(screen, font));
    // Attribute 1Fh is colour 15 on colour 1.
    const Rgb white = vgaPalette[15], blue = vgaPalette[1];
    int lineRows = 0;
    for (int y = 0; y < 16; ++y) {
        // Rows where ─ has all eight bits set must run through both of its cells, 18 pixels,
        // including the ninth columns at x = 8 and x = 17.
        if (fontRow(0xC4, y) == 0xFF) {
            ++lineRows;
            for (int x = 0; x < 18; ++x) EXPECT_EQ(img.at(x, y), white) << "a joined line at " << x << "," << y;
        }
        EXPECT_EQ(img.at(2 * 9 + 8, y), blue) << "│ has a blank ninth column";
        for (int x = 27; x < 36; ++x) EXPECT_EQ(img.at(x, y), white) << "█ fills nine columns";
        EXPECT_EQ(img.at(4 * 9 + 8, y), blue) << "░ has a blank ninth column";
    }
    // Without this the test would pass on a font whose ─ has no full row, as the check inside the
    // loop would not run.
    EXPECT_GE(lineRows, 1);
}

TEST_F(WithFont, BitSevenBlinkPhasesAndTheMonochromeUnderline) {
    // 9Fh is bit 7, background 1 and foreground 15. When bit 7 means blinking the background is
    // colour 1; when it means brightness it becomes 1 + 8 = 9.
    const Snapshot colour = snapshotWith({{0, 'A', 0x9F}});
    const auto bgOf = [](const RgbImage& img) { return img.at(0, 0); };  // the top-left pixel of 'A' is blank
    EXPECT_EQ(bgOf(decodePng(pngOf(colour, font))), vgaPalette[1]);
    EXPECT_EQ(bgOf(decodePng(pngOf(colour, font, {Bit7::BrightBackground}))), vgaPalette[9]);
    // The last option asks for the phase in which blinking text is hidden: the whole cell must
    // then show its background. The same option must make no difference where bit 7 means
    // brightness.
    const RgbImage hidden = decodePng(pngOf(colour, font, {Bit7::Blink, 1, true}));
    const RgbImage hiddenBright = decodePng(pngOf(colour, font, {Bit7::BrightBackground, 1, true}));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(hidden.at(x, y), vgaPalette[1]) << "hidden blinking text";
            if (x < 8 && (fontRow('A', y) >> (7 - x)) & 1) {
                EXPECT_EQ(hiddenBright.at(x, y), vgaPalette[15]) << "bright background does not blink";
            }
        }

    // In mode 7 the attributes are not colour pairs: 01h is underlined grey rather than blue, 70h
    // is reverse and 00h is invisible.
    const Snapshot mono = snapshotWith({{0, 'g', 0x01}, {1, 'A', 0x70}, {2, 'A', 0x00}}, 7);
    const RgbImage img = decodePng(pngOf(mono, font));
    const Rgb grey = vgaPalette[7], black = vgaPalette[0];
    // The font leaves this row blank, so the grey comes from the underline and not from the g. It
    // covers the ninth column too, so that underlined neighbours join.
    for (int x = 0; x < 9; ++x) EXPECT_EQ(img.at(x, underlineRow), grey) << "underline at " << x;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool on = (fontRow('A', y) >> (7 - x)) & 1;
            EXPECT_EQ(img.at(9 + x, y), on ? black : grey) << "reverse";
            EXPECT_EQ(img.at(18 + x, y), black) << "invisible";
        }
}

// Images of any width, odd ones too (two 4-bit pixels a byte, the last byte half used), decode
// to the palette colours of their pixels.
TEST(Png, ImagesOfEveryWidthRoundTrip) {
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {1, 2}, {2, 2}, {3, 2}, {7, 2}, {8, 3}, {9, 1}, {719, 3}};
    for (const auto& size : sizes) {
        IndexedImage image{size.width, size.height, {}};
        // 7 and 16 share no factor, so any 16 pixels in a row use all 16 colours: 3, 10, 1, 8 and
        // so on.
        for (int i = 0; i < size.width * size.height; ++i) image.pixels.push_back(static_cast<uint8_t>((i * 7 + 3) % 16));
        const RgbImage back = decodePng(encodePng(image));
        ASSERT_EQ(back.width, size.width);
        ASSERT_EQ(back.height, size.height);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                EXPECT_EQ(back.at(x, y), vgaPalette[image.at(x, y)]) << size.width << "x" << size.height << " at " << x << "," << y;
    }
}

TEST_F(WithFont, ScaleRepeatsEachPixel) {
    Machine m;
    m.call("BXX", {num(2), num(2), num(10), num(30), num(0x4E), num(3), num(0x08), str("")});
    const Snapshot screen = Snapshot::of(m.pc);
    const RgbImage one = decodePng(pngOf(screen, font));
    const RgbImage three = decodePng(pngOf(screen, font, {Bit7::Blink, 3}));
    ASSERT_EQ(three.width, 2160);
    ASSERT_EQ(three.height, 1200);
    // Integer division maps each 3 x 3 block to one source pixel: x = 0, 1 and 2 all read x = 0 of
    // the unscaled image.
    for (int y = 0; y < three.height; ++y)
        for (int x = 0; x < three.width; ++x) ASSERT_EQ(three.at(x, y), one.at(x / 3, y / 3)) << x << "," << y;
    // The scale is refused just below and just above its range, and when negative.
    for (int bad : {0, -1, maxScale + 1}) EXPECT_THROW(rasterize(screen, font, {Bit7::Blink, bad}), RenderError) << bad;
}

TEST_F(WithFont, GifHoldsTheChangedFramesWithTheirDelays) {
    Machine m;
    std::vector<Snapshot> screens;
    m.call("PRNT", {num(0), num(0), str(" boxkit "), num(0x70)});
    screens.push_back(Snapshot::of(m.pc));
    m.call("BXX", {num(5), num(10), num(9), num(40), num(0x1F), num(3), num(0x08), str("")});
    screens.push_back(Snapshot::of(m.pc));
    screens.push_back(Snapshot::of(m.pc));  // unchanged: lengthens the frame before
    m.call("ATT", {num(7), num(12), num(7), num(20), num(0x4E)});
    screens.push_back(Snapshot::of(m.pc));

    GifAnimation gif(font);
    const unsigned delays[] = {10, 5, 7, 20};
    // The third screen equals the second, so the count stays at 2, and its 7 is added to the 5
    // before it: the file's delays are 10, 12 and 20.
    const size_t counts[] = {1, 2, 2, 3};
    for (size_t i = 0; i < screens.size(); ++i) {
        gif.add(screens[i], delays[i]);
        EXPECT_EQ(gif.frameCount(), counts[i]);
    }
    const std::vector<uint8_t> bytes = gif.finish();
    const DecodedGif d = decodeGif(bytes);
    EXPECT_EQ(d.width, 720);
    EXPECT_EQ(d.height, 400);
    EXPECT_EQ(d.delays, (std::vector<int>{10, 12, 20}));
    ASSERT_EQ(d.frames.size(), 3u);
    EXPECT_EQ(d.frames[0], rasterize(screens[0], font));
    EXPECT_EQ(d.frames[1], rasterize(screens[1], font));
    // The third frame is the fourth screen, as the third one was merged. The decoder gives whole
    // pictures, so it compares with a full raster although the stored image is just a part.
    EXPECT_EQ(d.frames[2], rasterize(screens[3], font));
    EXPECT_EQ(d.imageWidths[0], 720);
    // ATT recoloured columns 12 to 20, nine cells of nine pixels each.
    EXPECT_EQ(d.imageWidths[2], 9 * 9) << "only the recoloured cells";
    EXPECT_EQ(d.colours, std::vector<Rgb>(vgaPalette.begin(), vgaPalette.end()));
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("NETSCAPE2.0"), std::string::npos) << "loops";

    // Once finished, the animation takes no more screens; one without any screen can't be
    // finished.
    EXPECT_THROW(gif.add(screens[0], 1), RenderError);
    GifAnimation empty(font);
    EXPECT_THROW(empty.finish(), RenderError);
}

// A screen shown longer than one frame's longest delay is held by frames of one unchanged
// pixel whose delays add up to the time; written into a sink, the file is the same bytes.
TEST_F(WithFont, GifHoldsALongShowingAndStreamsTheSameBytes) {
    const Snapshot a = snapshotWith({{0, 'A', 0x1E}});
    const Snapshot b = snapshotWith({{1, 'B', 0x4F}});
    // A GIF stores a frame's delay in 16 bits, so 65535 is the most one frame can hold. The last
    // case is split as 5 * 65535 = 327675 with 32325 left over.
    const uint64_t longest = GifAnimation::maxFrameDelayCs;
    const struct {
        uint64_t delay;
        std::vector<int> delays;  // of a's frames
    } cases[] = {
        {longest, {65535}},
        {longest + 1, {65535, 1}},
        {3 * longest + 7, {65535, 65535, 65535, 7}},
        {360000, {65535, 65535, 65535, 65535, 65535, 32325}},
    };
    for (const auto& c : cases) {
        GifAnimation memory(font);
        StringSink sink;
        // The sink is declared before the animation that refers to it and so outlives it.
        GifAnimation streamed(font, {}, sink);
        for (GifAnimation* gif : {&memory, &streamed}) {
            gif->add(a, c.delay);
            gif->add(b, 5);
            EXPECT_EQ(gif->frameCount(), 2u) << "hold frames are no screens of their own";
        }
        const std::vector<uint8_t> bytes = memory.finish();
        // The streamed animation has passed its bytes to the sink, so nothing is left to return.
        EXPECT_TRUE(streamed.finish().empty());
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), sink.text()) << c.delay;
        const DecodedGif d = decodeGif(bytes);
        std::vector<int> expected = c.delays;
        expected.push_back(5);
        EXPECT_EQ(d.delays, expected) << c.delay;
        // Every frame but the last must look like a: a hold frame repaints one pixel in the colour
        // it already had.
        for (size_t f = 0; f + 1 < d.frames.size(); ++f) EXPECT_EQ(d.frames[f], rasterize(a, font)) << c.delay << " " << f;
        EXPECT_EQ(d.frames.back(), rasterize(b, font));
        // Starts at 1 because the first image paints the whole screen, and stops before the last,
        // which is b. With a single frame for a there is nothing to check.
        for (size_t f = 1; f + 1 < d.imageWidths.size(); ++f) EXPECT_EQ(d.imageWidths[f], 1) << "one pixel";
    }
    // A showing too long to hold whole lasts the longest a screen is shown.
    GifAnimation gif(font);
    // Two of the largest possible delays for one screen: their sum must be capped at maxShowingCs.
    // Here the decoder is asked to report a's hold frames together, as one delay.
    gif.add(a, UINT64_MAX);
    gif.add(a, UINT64_MAX);
    gif.add(b, 1);
    EXPECT_EQ(decodeGif(gif.finish(), true).delays, (std::vector<int>{static_cast<int>(GifAnimation::maxShowingCs), 1}));
}

// Every PNG decodes to the pixels it was given, each in its palette colour: busy screens at
// several scales and blink settings, and images of odd widths whose last byte of a row holds
// one pixel.
TEST_F(WithFont, PngDecodesToTheImagesPixels) {
    Snapshot busy = Snapshot::blank();
    for (int i = 0; i < screenCells; ++i) {
        // Characters and attributes step by different odd factors, so neighbouring cells differ in
        // both and there are few long runs of one colour.
        busy.bytes[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(i * 7 + 3);
        busy.bytes[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(i * 37);
    }
    std::vector<IndexedImage> images;
    for (const RasterOptions& o : {RasterOptions{Bit7::Blink, 1}, RasterOptions{Bit7::BrightBackground, 2},
                                   RasterOptions{Bit7::Blink, 3, true}})
        images.push_back(rasterize(busy, font, o));
    images.push_back(rasterize(Snapshot::blank(), font, {}));
    uint32_t state = 7;
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{33, 17}, std::pair{1001, 2}}) {
        IndexedImage odd{width, height, {}};
        for (int i = 0; i < width * height; ++i) {
            // A generator with a fixed seed, so each run tests the same images. The product wraps
            // in 32 bits, and the pixel is taken from bits 16 to 19 because the low bits of such a
            // generator repeat after a short cycle.
            state = state * 1103515245u + 12345u;
            odd.pixels.push_back(static_cast<uint8_t>((state >> 16) & 15));
        }
        images.push_back(odd);
    }
    // Two rows alike one above the other.
    images.push_back(images.back());
    images.back().pixels.insert(images.back().pixels.end(), images.back().pixels.begin(), images.back().pixels.begin() + 1001);
    images.back().height = 3;
    for (const IndexedImage& image : images)
        for (const int repeatAcross : {1, 2, 3}) {
        // The second argument of encodePng must not change the picture: the size and pixels are
        // the same for 1, 2 and 3, even for images whose pixels do not repeat that way.
        SCOPED_TRACE(testing::Message() << image.width << " x " << image.height << ", " << repeatAcross << " across");
        const RgbImage decoded = decodePng(encodePng(image, repeatAcross));
        ASSERT_EQ(decoded.width, image.width);
        ASSERT_EQ(decoded.height, image.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                ASSERT_EQ(decoded.at(x, y), vgaPalette[image.at(x, y)]) << x << "," << y;
        }
}

// Frames busy enough that the GIF's code table fills and is cleared many times over, and a frame
// whose rectangle is a single pixel column; each decodes to the rasterizer's pixels.
TEST_F(WithFont, GifOfBusyScreensDecodesToTheirPixels) {
    std::vector<Snapshot> screens(3, Snapshot::blank());
    // The first and third screens follow unrelated patterns, so going from one to the other
    // changes cells all over the screen.
    for (int i = 0; i < screenCells; ++i) {
        screens[0].bytes[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(i * 7);
        screens[0].bytes[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(i * 37);
        screens[2].bytes[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(i * 13 + 5);
        screens[2].bytes[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(i * 11 + 3);
    }
    // One cell's character changed: the rectangle stays within that cell.
    screens[1] = screens[0];
    // Cell 1000 is column 40 of row 12. Its character goes from 7000 mod 256 = 88 to 89; the
    // attribute is untouched.
    screens[1].bytes[2 * 1000] = static_cast<uint8_t>(screens[1].bytes[2 * 1000] + 1);
    for (const int scale : {1, 2}) {
        GifAnimation gif(font, {Bit7::Blink, scale});
        for (const Snapshot& s : screens) gif.add(s, 10);
        const std::vector<uint8_t> bytes = gif.finish();
        const DecodedGif d = decodeGif(bytes);
        ASSERT_EQ(d.frames.size(), 3u) << "scale " << scale;
        for (size_t f = 0; f < 3; ++f) EXPECT_EQ(d.frames[f], rasterize(screens[f], font, {Bit7::Blink, scale})) << scale << " " << f;
        // An upper bound, because the two glyphs may differ in fewer columns than the cell has.
        EXPECT_LE(d.imageWidths[1], 9 * scale) << "one cell's change";
    }
}

TEST_F(WithFont, GifAtAScale) {
    GifAnimation gif(font, {Bit7::BrightBackground, 2});
    // CEh with bright backgrounds is colour 14 on colour 12; read as blinking, the background
    // would be colour 4.
    const Snapshot screen = snapshotWith({{0, 'A', 0xCE}});
    gif.add(screen, 100);
    const DecodedGif d = decodeGif(gif.finish());
    EXPECT_EQ(d.width, 1440);
    EXPECT_EQ(d.height, 800);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0], rasterize(screen, font, {Bit7::BrightBackground, 2}));
    EXPECT_EQ(d.delays, std::vector<int>{100});
}

}  // namespace
}  // namespace boxkit
