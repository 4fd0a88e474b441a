// Sequences of screens as an animated GIF: the same pixels as the PNG images, each frame shown
// for its own delay, looping forever, kept in memory or written out as it is made.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boxkit/io/sink.hpp>
#include <boxkit/render/raster.hpp>

namespace boxkit {

class GifAnimation {
public:
    // The longest one frame of the file shows: a screen shown longer is held by further frames of
    // one unchanged pixel, each at most this long.
    static constexpr unsigned maxFrameDelayCs = 65535;
    // The longest a screen is shown: 30 days, far beyond any pause a script asks for; a longer
    // one (turn durations too long to wait for) shows this long, in about 4000 frames.
    static constexpr uint64_t maxShowingCs = uint64_t{30} * 24 * 3600 * 100;

    // Every frame drawn with this font (copied) and these options; the file is kept in memory
    // and given by finish().
    explicit GifAnimation(const Font& font, RasterOptions options = {});
    // The same, written into out as the frames are made (finish() then gives nothing), so that
    // memory stays flat in the number of frames. out must outlive the animation.
    GifAnimation(const Font& font, RasterOptions options, Sink& out);
    ~GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;

    // Adds a screen shown for delayCs hundredths of a second (browsers show delays under 2 as
    // slower; a delay beyond maxFrameDelayCs is held by further frames, and one beyond maxShowingCs
    // is that). A screen that looks the
    // same as the one before lengthens that frame instead; a changed one is stored as the
    // rectangle of pixels that changed. The work a frame takes grows with the cells that changed
    // and the area of that rectangle, not with the screen.
    void add(const Snapshot& screen, uint64_t delayCs);

    // Screens stored so far, the one still open included (frames that only hold one longer are
    // not counted).
    size_t frameCount() const noexcept { return written_ + (pending_ ? 1 : 0); }

    // Ends the file: in memory, its bytes; written into a sink, nothing more. Throws RenderError
    // when no frame was added or encoding fails. The animation takes no frames after this.
    std::vector<uint8_t> finish();

private:
    struct Rect {
        int left, top, width, height;
    };
    struct Encoder;
    void writePending();

    Font font_;
    RasterOptions options_;
    std::unique_ptr<StringSink> memory_;  // the file, when it is kept in memory
    Sink& out_;
    std::unique_ptr<Encoder> enc_;
    Cells open_{};                 // the open frame's cells
    Rect rect_{};                  // the open frame's changed rectangle, in pixels at scale 1
    std::vector<uint8_t> before_;  // scratch: the changed cells drawn as they were, and as they are
    std::vector<uint8_t> after_;
    std::vector<uint8_t> pixels_;  // scratch: the rectangle's cells drawn at the scale
    uint64_t delay_ = 0;
    bool pending_ = false;
    size_t written_ = 0;
    bool finished_ = false;
};

}  // namespace boxkit
