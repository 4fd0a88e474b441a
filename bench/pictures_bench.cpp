// The picture formats against the best that can be done otherwise: the rasterizer against a
// hand-tuned one of identical pixels, PNG against libpng writing the same pixels directly, GIF
// against giflib encoding the same frames directly (into the same bytes), and what the demo's GIF
// costs beyond the run itself.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include <boxkit/pc/directory.hpp>
#include <boxkit/pc/simpc.hpp>
#include <boxkit/render/gif.hpp>
#include <boxkit/render/palette.hpp>
#include <boxkit/render/png.hpp>
#include <boxkit/render/raster.hpp>
#include <boxkit/script/script.hpp>
#include "tool/clock.hpp"
#include "tool/demo_script.hpp"
#include "tool/display.hpp"

namespace boxkit::bench {
namespace {

// The font is looked up on the first call and the reference kept, so every benchmark here draws
// with the same glyphs.
const Font& font() {
    static const Font& f = builtInFont();
    return f;
}

// A busy screen: every character in many attributes, blinking and line-drawing ones among them.
Snapshot busyScreen() {
    Snapshot s;
    for (int i = 0; i < screenCells; ++i) {
        // Both factors are odd, so the products run through all 256 byte values before they
        // repeat, the cast keeping the low eight bits. Cell 37 gets character 259 - 256 = 3 and
        // attribute 1369 - 1280 = 89.
        s.bytes[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(i * 7);
        s.bytes[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(i * 37);
    }
    return s;
}

// ---- The rasterizer --------------------------------------------------------------------------

void BM_raster(benchmark::State& state) {
    const Snapshot screen = busyScreen();
    const RasterOptions o{Bit7::Blink, static_cast<int>(state.range(0)), false};
    for (auto _ : state) {
        IndexedImage img = rasterize(screen, font(), o);
        benchmark::DoNotOptimize(img.pixels.data());
    }
}
// The arguments become part of the benchmark names, as in BM_raster/1, and the goal table in main
// finds them by that spelling.
BENCHMARK(BM_raster)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// The fastest rasterizer found for scale 1, kept here as the measure: each cell's sixteen rows
// of nine columns worked out first (ninth column and underline folded in), then each scan line
// drawn with one 16-byte mask, and, xor and store a cell, the next cell's store overwriting the
// seven bytes past the ninth. Only what the default options need (the shown blink phase).
using V16 = uint8_t __attribute__((vector_size(16)));

// One mask for each nine-bit row pattern, 0xFF where the foreground shows. Bytes 9 to 15 of a mask
// stay zero, so the part of a store past the cell carries plain background.
struct NineMasks {
    V16 m[512];
};
const NineMasks& nineMasks() {
    // Built on the first call. BM_raster_best makes that call in its pixel check, before the timed
    // loop, so filling the table is not measured.
    static const NineMasks t = [] {
        NineMasks n{};
        // Bit 8 is the leftmost column and bit 0 the ninth: pattern 0x101 sets bytes 0 and 8 and
        // leaves the seven between them zero.
        for (unsigned bits = 0; bits < 512; ++bits)
            for (unsigned x = 0; x < 9; ++x)
                if ((bits >> (8 - x)) & 1) n.m[bits][x] = 0xFF;
        return n;
    }();
    return t;
}

// Writes one palette index per pixel, with no scaling. The caller must provide screenCols *
// cellWidth * screenRows * cellHeight bytes at out, since nothing here checks the size.
void bestRaster(const Cells& cells, const Font& f, uint8_t* out) {
    const NineMasks& t = nineMasks();
    constexpr size_t width = screenCols * cellWidth;
    for (int r = 0; r < screenRows; ++r) {
        // A scan line crosses every cell of its text row, so the whole row's patterns and colours
        // are prepared first and the drawing loop below just reads them.
        uint16_t rows[screenCols][cellHeight];
        V16 bg[screenCols], delta[screenCols];
        for (int c = 0; c < screenCols; ++c) {
            const Cell& cell = cells[static_cast<size_t>(r * screenCols + c)];
            const auto& g = f.glyphs[cell.ch];
            // For characters 0xC0 to 0xDF the ninth column repeats the eighth, so that horizontal
            // lines join between cells. As 1 or 0 this doubles as the mask for the glyph's lowest
            // bit: a row of 0xFF becomes 0x1FF with it and 0x1FE without.
            const unsigned lg = cell.ch >= 0xC0 && cell.ch <= 0xDF ? 1 : 0;
            for (int y = 0; y < cellHeight; ++y)
                rows[c][y] = static_cast<uint16_t>((g[static_cast<size_t>(y)] << 1) | (g[static_cast<size_t>(y)] & lg));
            // Has to follow the loop above, which would otherwise overwrite the full-width
            // underline with the glyph's own row.
            if (cell.effects & Cell::underline) rows[c][underlineRow] = 0x1FF;
            // Adding a scalar to a zero vector copies it into all sixteen bytes.
            bg[c] = V16{} + cell.bg;
            // Background xor delta gives the foreground, so masking delta picks the colour without
            // a branch. With fg 15 and bg 1 delta is 14: where the mask is 0xFF the pixel is 1 ^
            // 14 = 15, where it is 0 it stays 1.
            delta[c] = V16{} + static_cast<uint8_t>(cell.fg ^ cell.bg);
        }
        for (int y = 0; y < cellHeight; ++y) {
            uint8_t* line = out + static_cast<size_t>(r * cellHeight + y) * width;
            // Cells must be drawn left to right: each 16-byte store spills seven bytes into the
            // next cell, which that cell's own store then replaces. The last cell has no right
            // neighbour and is left to the code after the loop.
            for (int c = 0; c + 1 < screenCols; ++c) {
                const V16 v = bg[c] ^ (t.m[rows[c][y]] & delta[c]);
                std::memcpy(line + c * cellWidth, &v, sizeof v);
            }
            const V16 v = bg[screenCols - 1] ^ (t.m[rows[screenCols - 1][y]] & delta[screenCols - 1]);
            // Copies nine bytes instead of sixteen. On the bottom scan line a full store would
            // write seven bytes past the end of the image.
            std::memcpy(line + (screenCols - 1) * cellWidth, &v, cellWidth);
        }
    }
}

void BM_raster_best(benchmark::State& state) {
    const Snapshot screen = busyScreen();
    IndexedImage img;
    img.width = screenCols * cellWidth;
    img.height = screenRows * cellHeight;
    img.pixels.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
    bestRaster(cellsOf(screen, Bit7::Blink), font(), img.pixels.data());
    // The comparison uses rasterize's default options, so a change to those defaults can end this
    // benchmark with an error. Checking before the timed loop keeps a fast but wrong rasterizer
    // from serving as the baseline.
    if (img != rasterize(screen, font())) {
        state.SkipWithError("the hand-tuned rasterizer's pixels differ");
        return;
    }
    for (auto _ : state) {
        // A fresh image each time, as the library makes one.
        std::vector<uint8_t> px(img.pixels.size());
        // Decoding the snapshot into cells is timed too, because rasterize also starts from the
        // snapshot.
        bestRaster(cellsOf(screen, Bit7::Blink), font(), px.data());
        benchmark::DoNotOptimize(px.data());
    }
}
BENCHMARK(BM_raster_best)->Unit(benchmark::kMicrosecond);

// The rasterizer as it was: each pixel decided bit by bit and stored scale x scale times.
void BM_raster_bitByBit(benchmark::State& state) {
    const Snapshot screen = busyScreen();
    for (auto _ : state) {
        const Cells cells = cellsOf(screen, Bit7::Blink);
        std::vector<uint8_t> px(static_cast<size_t>(screenCols * cellWidth * screenRows * cellHeight));
        for (int r = 0; r < screenRows; ++r)
            for (int c = 0; c < screenCols; ++c) {
                const Cell& cell = cells[static_cast<size_t>(r * screenCols + c)];
                const auto& glyph = font().glyphs[cell.ch];
                const bool lg = cell.ch >= 0xC0 && cell.ch <= 0xDF;
                for (int y = 0; y < cellHeight; ++y) {
                    unsigned bits = glyph[static_cast<size_t>(y)];
                    // Widens the eight glyph bits to nine; the new lowest bit copies the eighth
                    // column for line-drawing characters and is background for the others.
                    bits = (bits << 1) | (lg ? (bits & 1) : 0);
                    if ((cell.effects & Cell::underline) && y == underlineRow) bits = 0x1FF;
                    for (int x = 0; x < cellWidth; ++x)
                        px[static_cast<size_t>((r * cellHeight + y) * screenCols * cellWidth + c * cellWidth + x)] =
                            (bits >> (8 - x)) & 1 ? cell.fg : cell.bg;
                }
            }
        benchmark::DoNotOptimize(px.data());
    }
}
BENCHMARK(BM_raster_bitByBit)->Unit(benchmark::kMicrosecond);

// ---- PNG -------------------------------------------------------------------------------------

bool libpngDirect(const IndexedImage& img, struct PngSink& sink, png_bytepp rows);
// Declared ahead of its definition because BM_png needs libpng's size for the same pixels.
std::vector<uint8_t> libpngOf(const IndexedImage& img);

// Times rasterizing and encoding together, while BM_png_libpngDirect times encoding alone. The
// goal comparing the two therefore has to absorb the cost of drawing the pixels.
void BM_png(benchmark::State& state) {
    const Snapshot screen = busyScreen();
    const RasterOptions o{Bit7::Blink, static_cast<int>(state.range(0)), false};
    // No larger than libpng makes the same pixels.
    const size_t libpngBytes = libpngOf(rasterize(screen, font(), o)).size();
    if (pngOf(screen, font(), o).size() > libpngBytes) {
        state.SkipWithError("the PNG is larger than libpng's");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> png = pngOf(screen, font(), o);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["libpng_bytes"] = static_cast<double>(libpngBytes);
}
BENCHMARK(BM_png)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// libpng given the rasterized pixels: a 4-bit palette image, libpng packing the rows, into memory.
struct PngSink {
    // Grows with each block libpng writes and is never cleared, so each image needs a sink of its
    // own.
    std::vector<uint8_t> out;
};
// libpng hands back the pointer given to png_set_write_fn, which must therefore be a PngSink that
// outlives the writing.
void pngAppend(png_structp png, png_bytep data, size_t n) {
    auto* s = static_cast<PngSink*>(png_get_io_ptr(png));
    s->out.insert(s->out.end(), data, data + n);
}
// There is nothing to flush in memory, but a null here would make libpng use its default flush,
// which expects a stdio file.
void pngFlush(png_structp) {}

bool libpngDirect(const IndexedImage& img, PngSink& sink, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error jumps back here with a nonzero value, and the sink may then hold part of a
    // file. Both pointers are set before setjmp and left unchanged until they are destroyed, so
    // they can still be read after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, pngAppend, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    // The palette keeps vgaPalette's order, so the image's pixel values serve as PNG palette
    // indexes unchanged.
    for (size_t i = 0; i < 16; ++i) colours[i] = {vgaPalette[i].r, vgaPalette[i].g, vgaPalette[i].b};
    png_set_PLTE(png, info, colours, 16);
    png_write_info(png, info);
    // The rows hold one pixel per byte while the image is declared with four bits each. Packing
    // joins two pixels in a byte, so 3 and 10 become 0x3A; without it libpng would take the bytes
    // as already packed.
    png_set_packing(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::vector<uint8_t> libpngOf(const IndexedImage& img) {
    // These point into img's own pixels, one pointer per scan line, so img must stay alive and
    // unresized while they are used.
    std::vector<png_bytep> rows;
    for (int y = 0; y < img.height; ++y)
        rows.push_back(const_cast<png_bytep>(&img.pixels[static_cast<size_t>(y) * static_cast<size_t>(img.width)]));
    PngSink sink;
    libpngDirect(img, sink, rows.data());
    return sink.out;
}

void BM_png_libpngDirect(benchmark::State& state) {
    const IndexedImage img = rasterize(busyScreen(), font(), {Bit7::Blink, static_cast<int>(state.range(0)), false});
    std::vector<png_bytep> rows;
    for (int y = 0; y < img.height; ++y)
        rows.push_back(const_cast<png_bytep>(&img.pixels[static_cast<size_t>(y) * static_cast<size_t>(img.width)]));
    size_t bytes = 0;
    for (auto _ : state) {
        PngSink sink;
        if (!libpngDirect(img, sink, rows.data())) {
            state.SkipWithError("libpng failed");
            return;
        }
        bytes = sink.out.size();
        benchmark::DoNotOptimize(sink.out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
// The encoder alone, given the same rasterized pixels as libpng above.
void BM_encodePng(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const IndexedImage img = rasterize(busyScreen(), font(), {Bit7::Blink, scale, false});
    const size_t libpngBytes = libpngOf(img).size();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> png = encodePng(img, scale);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    // Checked after the loop with the size of the last encoding, so a PNG that is too large marks
    // the whole benchmark as failed, however fast it was.
    if (bytes > libpngBytes) state.SkipWithError("the PNG is larger than libpng's");
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_encodePng)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_png_libpngDirect)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// ---- GIF -------------------------------------------------------------------------------------

void prepareDemoPc(SimPc& pc) {
    // Capturing the frames and both demo-run benchmarks prepare their machines here, so the script
    // meets the same printers and directory in each.
    pc.setPrinters({0x90, 0x10});
    auto dir = std::make_shared<MemoryDirectory>();
    dir->add("/tmp");
    pc.setDirectory(dir);
}

struct Frame {
    Snapshot screen;
    // Hundredths of a second, the unit of a GIF's delay field.
    unsigned delayCs;
};

// The demo's screens as the tool's GIF output takes them: on the virtual clock's 20 ms frames,
// each with the hundredths of a second it shows for, the final one held three seconds.
const std::vector<Frame>& demoFrames() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> out;
        SimPc pc;
        prepareDemoPc(pc);
        tool::VirtualClock clock(tool::gifFramePeriodNs);
        Snapshot shown = Snapshot::of(pc);
        // When the shown screen appeared, in nanoseconds rounded down to a whole hundredth of a
        // second.
        uint64_t since = 0;
        pc.setWaitHandler([&](WaitKind kind, uint32_t turns) {
            // Read before the wait moves the clock on: the script had already drawn the screen
            // when it began to wait, so a change is dated to this moment.
            const uint64_t before = clock.now();
            if (!clock.wait(tool::periodTurns, kind, turns)) return;
            const Snapshot now = Snapshot::of(pc);
            if (now == shown) return;
            // Both times are cut to hundredths before subtracting, so rounding errors do not add
            // up over the frames. With since at 20,000,000 and before at 75,000,000 the delay is 7
            // - 2 = 5, and since then moves to 70,000,000.
            const auto delay = static_cast<unsigned>(before / 10'000'000 - since / 10'000'000);
            // A screen replaced within the same hundredth gets no frame, and no time is lost by
            // dropping it.
            if (delay > 0) out.push_back({shown, delay});
            shown = now;
            since = before - before % 10'000'000;
        });
        script::Interpreter(pc).run(script::parse(tool::demoScript));
        // The handler refers to local variables of this lambda, so it is removed before they go
        // out of scope.
        pc.setWaitHandler(nullptr);
        out.push_back({Snapshot::of(pc), tool::gifFinalHoldCs});
        return out;
    }();
    return frames;
}

void BM_gif_demo(benchmark::State& state) {
    // Fetched before the timed loop, so running the script to capture the screens is not measured.
    const std::vector<Frame>& frames = demoFrames();
    const RasterOptions o{Bit7::Blink, static_cast<int>(state.range(0)), false};
    size_t bytes = 0, stored = 0;
    for (auto _ : state) {
        GifAnimation gif(font(), o);
        for (const Frame& f : frames) gif.add(f.screen, f.delayCs);
        stored = gif.frameCount();
        const std::vector<uint8_t> out = gif.finish();
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames"] = static_cast<double>(stored);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_gif_demo)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// giflib given every frame's pixels and changed rectangle, worked out beforehand: what is left is
// the encoding alone, the frames written from the images' own rows.
struct GifImage {
    // Not owned: points to the full frame in GiflibFrames::pixels, and is null until giflibFrames
    // fills it in at its end.
    const IndexedImage* image;
    int left, top, width, height;
    unsigned delayCs;
};

// giflib takes a returned count other than len as a write error, so the full length is reported
// once the bytes are appended.
int gifAppend(GifFileType* gif, const GifByteType* data, int len) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + len);
    return len;
}

// Appends a whole animation to out and returns true if every step succeeded, closing included. The
// width is also the row stride of each image, so all of them must be full frames of that size.
bool giflibDirect(const std::vector<GifImage>& images, int width, int height, std::vector<uint8_t>& out) {
    int err = 0;
    GifFileType* gif = EGifOpen(&out, gifAppend, &err);
    if (!gif) return false;
    // Must come before the screen descriptor, because giflib writes the version in the header at
    // that point.
    EGifSetGifVersion(gif, true);
    GifColorType colours[16];
    for (size_t i = 0; i < 16; ++i) colours[i] = {vgaPalette[i].r, vgaPalette[i].g, vgaPalette[i].b};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    bool ok = EGifPutScreenDesc(gif, width, height, 4, 0, map) != GIF_ERROR;
    // giflib keeps its own copy of the colour map, so this one can be freed whether or not the
    // descriptor was written.
    GifFreeMapObject(map);
    static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType loop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
         EGifPutExtensionBlock(gif, sizeof app, app) != GIF_ERROR && EGifPutExtensionBlock(gif, sizeof loop, loop) != GIF_ERROR &&
         EGifPutExtensionTrailer(gif) != GIF_ERROR;
    for (const GifImage& im : images) {
        if (!ok) break;
        GraphicsControlBlock gcb{};
        // Each picture stays on screen under the next one. Later images hold just their changed
        // rectangle and rely on the earlier pixels around it.
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = static_cast<int>(im.delayCs);
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) != GIF_ERROR &&
             EGifPutImageDesc(gif, im.left, im.top, im.width, im.height, false, nullptr) != GIF_ERROR;
        // Rows are counted in the full frame. With a width of 720, a rectangle at left 9 and top 2
        // starts at pixel 2 * 720 + 9 = 1449.
        for (int y = im.top; ok && y < im.top + im.height; ++y) {
            auto* line = const_cast<GifPixelType*>(&im.image->pixels[static_cast<size_t>(y) * static_cast<size_t>(width) +
                                                                     static_cast<size_t>(im.left)]);
            ok = EGifPutLine(gif, line, im.width) != GIF_ERROR;
        }
    }
    // The close stands first in the condition so that it also runs after a failure; it releases
    // what EGifOpen allocated.
    return EGifCloseFile(gif, &err) != GIF_ERROR && ok;
}

// The demo's frames as giflib is given them: pixels, a frame that looks like the one before merged
// into it, and each later one's bounding rectangle of changed pixels.
struct GiflibFrames {
    // Entry i belongs to images[i], which points into this vector. Moving the struct keeps those
    // pointers good, but the images of a copy would still point into the original.
    std::vector<IndexedImage> pixels;
    std::vector<GifImage> images;
};

GiflibFrames giflibFrames(int scale) {
    GiflibFrames g;
    for (const Frame& f : demoFrames()) {
        IndexedImage next = rasterize(f.screen, font(), {Bit7::Blink, scale, false});
        if (g.pixels.empty()) {
            g.pixels.push_back(std::move(next));
            // The size is read from the stored image because next has just been moved from. The
            // first frame covers the whole picture, having nothing before it to differ from.
            g.images.push_back({nullptr, 0, 0, g.pixels.back().width, g.pixels.back().height, f.delayCs});
            continue;
        }
        const IndexedImage& last = g.pixels.back();
        // An inside-out box: the first differing pixel sets all four edges, and x1 still at -1
        // after the scan means that no pixel differs.
        int x0 = next.width, y0 = next.height, x1 = -1, y1 = -1;
        for (int y = 0; y < next.height; ++y)
            for (int x = 0; x < next.width; ++x)
                if (next.at(x, y) != last.at(x, y)) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        if (x1 < 0) {
            // Two different snapshots can draw the same pixels. The earlier image is then shown
            // for the time of both, keeping the animation's length.
            g.images.back().delayCs += f.delayCs;
            continue;
        }
        g.pixels.push_back(std::move(next));
        // Both edges are inclusive, hence the added one: changes in columns 9 to 17 and rows 16 to
        // 31 give a rectangle 9 wide and 16 high.
        g.images.push_back({nullptr, x0, y0, x1 - x0 + 1, y1 - y0 + 1, f.delayCs});
    }
    // Set last, because the vector may move its elements while it grows and pointers taken earlier
    // would dangle.
    for (size_t i = 0; i < g.images.size(); ++i) g.images[i].image = &g.pixels[i];
    return g;
}

void BM_gif_demo_giflibDirect(benchmark::State& state) {
    const GiflibFrames g = giflibFrames(static_cast<int>(state.range(0)));
    // The same file as GifAnimation's, byte for byte: the same frames, rectangles and codes.
    std::vector<uint8_t> theirs;
    GifAnimation gif(font(), {Bit7::Blink, static_cast<int>(state.range(0)), false});
    for (const Frame& f : demoFrames()) gif.add(f.screen, f.delayCs);
    // pixels[0] always exists, since demoFrames ends by adding the final screen and the first
    // frame is stored whole.
    if (!giflibDirect(g.images, g.pixels[0].width, g.pixels[0].height, theirs) || theirs != gif.finish()) {
        state.SkipWithError("giflib's file is not GifAnimation's");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        // A new buffer each time, because giflibDirect appends to what it is given.
        std::vector<uint8_t> out;
        if (!giflibDirect(g.images, g.pixels[0].width, g.pixels[0].height, out)) {
            state.SkipWithError("giflib failed");
            return;
        }
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames"] = static_cast<double>(g.images.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_gif_demo_giflibDirect)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// The demo run as `boxkit run --format gif` runs it, and the same run with no output at all.
void BM_demoRun(benchmark::State& state) {
    // Parsed once outside the loop, so the time is that of running the script.
    const script::Program program = script::parse(tool::demoScript);
    for (auto _ : state) {
        // Each turn starts from a new machine, because the run leaves its changes in the one it
        // used.
        SimPc pc;
        prepareDemoPc(pc);
        script::Interpreter(pc).run(program);
        benchmark::DoNotOptimize(pc.mode());
    }
}
BENCHMARK(BM_demoRun)->Unit(benchmark::kMillisecond);

void BM_demoRun_gif(benchmark::State& state) {
    const script::Program program = script::parse(tool::demoScript);
    tool::DisplayOptions options;
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "boxkit-bench-demo.gif";
    options.out = out.string();
    const tool::Display display = tool::resolveDisplay(options, "gif");
    for (auto _ : state) {
        SimPc pc;
        prepareDemoPc(pc);
        // Created before the script runs and finished after it, so the timed part covers the run,
        // the session and the writing of the file.
        tool::ScreenSession session(display, pc);
        script::Interpreter(pc).run(program);
        if (session.finish({}) != 0) {
            state.SkipWithError("the GIF was not written");
            // Leaves the loop instead of returning, so that the temporary file is still removed
            // below.
            break;
        }
    }
    std::filesystem::remove(out);
}
BENCHMARK(BM_demoRun_gif)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace boxkit::bench

int main(int argc, char** argv) {
    using boxkit::bench::Goal;
    // Names must match the registered ones, argument suffix included. A plain number bounds the
    // time ratio: 0.5 asks encodePng to take at most half of libpng's time. The last goal allows
    // 40e6 ns, or 40 ms, on top of the bare run, so a 10 ms run may take 50 ms with its GIF.
    return boxkit::bench::runWithGoals(argc, argv,
                                       {
                                           {"BM_raster/1", "BM_raster_best", 2},
                                           {"BM_raster_bitByBit", "BM_raster_best", 0, Goal::Kind::Report},
                                           {"BM_encodePng/1", "BM_png_libpngDirect/1", 0.5},
                                           {"BM_encodePng/8", "BM_png_libpngDirect/8", 0.5},
                                           {"BM_png/1", "BM_png_libpngDirect/1", 1.3},
                                           {"BM_png/8", "BM_png_libpngDirect/8", 1.3},
                                           {"BM_gif_demo/1", "BM_gif_demo_giflibDirect/1", 1.3},
                                           {"BM_gif_demo/8", "BM_gif_demo_giflibDirect/8", 1.3},
                                           {"BM_demoRun_gif", "BM_demoRun", 40e6, Goal::Kind::ExtraNs},
                                       });
}
