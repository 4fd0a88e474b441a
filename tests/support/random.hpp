// A seeded generator of the tests' own (SplitMix64), so that a seed draws the same cases under
// every standard library: the standard's distributions may differ from one library to another.
#pragma once

#include <cstdint>

namespace boxkit::test {

class Random {
public:
    explicit Random(uint64_t seed) noexcept : state_(seed) {}

    uint64_t next() noexcept {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A number from lo to hi, both included (lo <= hi), each equally likely: draws that would
    // favour the low numbers are thrown away.
    int between(int lo, int hi) noexcept {
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
        const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
        uint64_t v = next();
        while (v >= limit) v = next();
        return static_cast<int>(static_cast<int64_t>(lo) + static_cast<int64_t>(v % span));
    }

    uint8_t byte() noexcept { return static_cast<uint8_t>(between(0, 255)); }

private:
    uint64_t state_;
};

}  // namespace boxkit::test
