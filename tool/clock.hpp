// The virtual clock that animations run on: each busy-wait of the simulated PC advances it by its
// turns times the duration of a turn of its kind, and a frame is due whenever it crosses a frame
// boundary. Pure arithmetic, so that the choice of frames can be checked without waiting.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include <boxkit/pc/pacing.hpp>
#include <boxkit/pc/pc.hpp>

namespace boxkit::tool {

// Nanoseconds of one turn of each kind of busy-wait.
struct TurnDurations {
    uint64_t ring = 0;
    uint64_t cell = 0;
    uint64_t of(WaitKind kind) const noexcept { return kind == WaitKind::Ring ? ring : cell; }
    friend bool operator==(const TurnDurations&, const TurnDurations&) = default;
};

// Durations that make the animations run about as fast as on an XT-class PC of the period: a ring
// turn is one floating-point comparison done by library routines (no coprocessor), a cell turn
// one step of a 16-bit counting loop.
inline constexpr TurnDurations periodTurns{5'000'000, 10'000};

class VirtualClock {
public:
    // Frames every framePeriodNs nanoseconds of virtual time (at least 1).
    explicit VirtualClock(uint64_t framePeriodNs) noexcept : period_(framePeriodNs == 0 ? 1 : framePeriodNs) {}

    // Advances by ns; true when that crossed at least one frame boundary. Saturates rather than
    // wrapping.
    bool advance(uint64_t ns) noexcept {
        const uint64_t before = now_ / period_;
        now_ = addNs(now_, ns);
        return now_ / period_ != before;
    }
    bool wait(const TurnDurations& turns, WaitKind kind, uint32_t count) noexcept {
        return advance(turnsNs(turns.of(kind), count));
    }

    uint64_t now() const noexcept { return now_; }
    uint64_t period() const noexcept { return period_; }

private:
    uint64_t period_;
    uint64_t now_ = 0;
};

// Parses "ring=N,cell=N" (either or both, any order, each once) over the defaults in `turns`;
// false when the text is not of that form.
bool parseTurnDurations(const char* text, TurnDurations& turns) noexcept;

}  // namespace boxkit::tool
