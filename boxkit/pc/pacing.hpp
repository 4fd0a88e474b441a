// Time that busy-waits take, in nanoseconds: saturated at the top of the range rather than
// wrapped, so that a huge turn duration or count waits (nearly) forever instead of not at all.
#pragma once

#include <chrono>
#include <cstdint>

namespace boxkit {

// turns turns of perTurnNs nanoseconds each.
constexpr uint64_t turnsNs(uint64_t perTurnNs, uint32_t turns) noexcept {
    return turns != 0 && perTurnNs > UINT64_MAX / turns ? UINT64_MAX : perTurnNs * turns;
}

// ms milliseconds.
constexpr uint64_t millisecondsNs(uint64_t ms) noexcept { return ms > UINT64_MAX / 1'000'000 ? UINT64_MAX : ms * 1'000'000; }

// a + b.
constexpr uint64_t addNs(uint64_t a, uint64_t b) noexcept { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Nanoseconds as a real span to wait for: saturated at about 146 years, far beyond any wait, so
// that a saturated time stays in the future (never wrapping into the past, which would skip the
// pause) and a time point plus it cannot overflow.
constexpr std::chrono::nanoseconds realSpan(uint64_t ns) noexcept {
    constexpr uint64_t most = static_cast<uint64_t>(INT64_MAX / 2);
    return std::chrono::nanoseconds(static_cast<int64_t>(ns < most ? ns : most));
}

}  // namespace boxkit
