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
        // elemLen is 0 for an element that is not CHARACTER, which never becomes the greatest;
        // so is a length of 32768 or more, which reads as negative. No branch on the type.
        const int16_t len = toInt16(int32_t{args.elemLen(1, static_cast<int16_t>(i))});
        greatest = len > greatest ? len : greatest;
    }
    result.retInt(greatest);
}

}  // namespace boxkit
