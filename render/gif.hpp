// Sequences of screens as an animated GIF: the same pixels as the PNG images, each frame shown
// for its own delay, looping forever.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boxkit/render/raster.hpp>

namespace boxkit {

class GifAnimation {
public:
    // Every frame drawn with this font (copied) and these options.
    explicit GifAnimation(const Font& font, RasterOptions options = {});
    ~GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;

    // Adds a screen shown for delayCs hundredths of a second (at most 65535; browsers show delays
    // under 2 as slower). A screen that looks the same as the one before lengthens that frame
    // instead; a changed one is stored as the rectangle of pixels that changed. The work a frame
    // takes grows with the cells that changed and the area of that rectangle, not with the screen.
    void add(const Snapshot& screen, unsigned delayCs);

    // Frames stored so far, the one still open included.
    size_t frameCount() const noexcept { return written_ + (pending_ ? 1 : 0); }

    // The finished file. Throws RenderError when no frame was added or encoding fails. The
    // animation takes no frames after this.
    std::vector<uint8_t> finish();

private:
    struct Rect {
        int left, top, width, height;
    };
    struct Encoder;
    void writePending();

    Font font_;
    RasterOptions options_;
    std::unique_ptr<Encoder> enc_;
    Cells open_{};                 // the open frame's cells
    Rect rect_{};                  // the open frame's changed rectangle, in pixels at scale 1
    std::vector<uint8_t> before_;  // scratch: the changed cells drawn as they were, and as they are
    std::vector<uint8_t> after_;
    std::vector<uint8_t> pixels_;  // scratch: the rectangle's cells drawn at the scale
    unsigned delay_ = 0;
    bool pending_ = false;
    size_t written_ = 0;
    bool finished_ = false;
};

}  // namespace boxkit
