#include <boxkit/measure/measure.hpp>

namespace boxkit {

namespace {

// The element count as the signed 16-bit bound of the loops; 0 unless argument 1 has the
// ARRAY bit, whatever other bits argType reports beside it.
int16_t elementCount(const ArgList& args) noexcept {
    if ((args.argType(1) & ARRAY) == 0) return 0;
    return toInt16(int32_t{args.arrayLen(1)});
}

}  // namespace

// The loops count in int, not int16_t, so that the last element of a 32767-element array
// ends the loop instead of wrapping the counter round to -32768.

void ALENG(const ArgList& args, CallResult& result, Pc&) noexcept {
    const int16_t count = elementCount(args);
    int16_t held = 0;
    for (int i = 1; i <= count; ++i)
        if (args.elemType(1, static_cast<int16_t>(i)) != NIL) ++held;
    result.retInt(held);
}

void BIGELEM(const ArgList& args, CallResult& result, Pc&) noexcept {
    const int16_t count = elementCount(args);
    int16_t greatest = 0;
    for (int i = 1; i <= count; ++i) {
        const auto n = static_cast<int16_t>(i);
        if (args.elemType(1, n) != CHARACTER) continue;
        // A length of 32768 or more reads as negative and never becomes the greatest.
        const int16_t len = toInt16(int32_t{args.elemLen(1, n)});
        if (len > greatest) greatest = len;
    }
    result.retInt(greatest);
}

}  // namespace boxkit
