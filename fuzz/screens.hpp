// Arbitrary bytes as screens for the renderer fuzz targets: the first byte chooses the options,
// the rest are the frames, 4000 bytes at a time, each laid over the frame before (a blank
// screen at first), so that a short input changes a few cells of a screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <boxkit/render/cell.hpp>

namespace boxkit::fuzz {

// For the checking loops over every cell or pixel: they are the oracle, not code under search,
// and their comparisons traced for the fuzzer would cost more than the renderers they check.
#define BOXKIT_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))

struct ScreenInput {
    uint8_t flags = 0;
    std::vector<Snapshot> frames;  // at least one
};

// At most maxFrames frames; every frame in mode 7 when flags bit 4 is set, else mode 3.
inline ScreenInput screensOf(const uint8_t* data, size_t size, size_t maxFrames) {
    ScreenInput in;
    if (size > 0) {
        in.flags = data[0];
        ++data;
        --size;
    }
    Snapshot screen = Snapshot::blank(in.flags & 16 ? 7 : 3);
    for (size_t at = 0; in.frames.empty() || (at < size && in.frames.size() < maxFrames); at += screenBytes) {
        for (size_t i = 0; i < screenBytes && at + i < size; ++i) screen.bytes[i] = data[at + i];
        in.frames.push_back(screen);
    }
    return in;
}

[[noreturn]] inline void fail(const char* what, int row = -1, int col = -1) {
    if (row >= 0)
        std::fprintf(stderr, "%s at (%d, %d)\n", what, row, col);
    else
        std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The code points of a UTF-8 string; false when it is not well formed.
BOXKIT_FUZZ_UNTRACED inline bool decodeUtf8(const char* s, size_t n, std::vector<uint32_t>& out) {
    for (size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        uint32_t cp = len == 1 ? b : len == 2 ? b & 0x1Fu : len == 3 ? b & 0x0Fu : b & 0x07u;
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3Fu);
        }
        out.push_back(cp);
        i += len;
    }
    return true;
}

}  // namespace boxkit::fuzz
