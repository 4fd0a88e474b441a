#include "screen/paint.hpp"
#include "screen/textscreen.hpp"

namespace boxkit {

void paintRect(TextScreen& screen, int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t attr,
               bool full, uint8_t ch) noexcept {
    // Both order tests are unsigned, so a negative top or left counts as past the screen.
    if (asUnsigned(top) > asUnsigned(bottom) || asUnsigned(left) > asUnsigned(right)) return;
    if (left == right) {
        // One column, as the sides of a ring and of a shadow are: a single run down it.
        const int r1 = top < 0 ? 0 : top;
        const int r2 = bottom > screenRows - 1 ? screenRows - 1 : bottom;
        if (full)
            screen.fillColumn(left, r1, r2, ch, attr);
        else
            screen.fillColumnAttr(left, r1, r2, attr);
        return;
    }
    screen.fillRect(top, left, bottom, right, full, ch, attr);
}

void FILLATTR(CallResult& result, Pc& pc, int16_t top, int16_t left, int16_t bottom, int16_t right,
              int16_t attr, int16_t ch) noexcept {
    TextScreen screen(pc, VIDMODE(result, pc));
    paintRect(screen, top, left, bottom, right, static_cast<uint8_t>(attr), ch != 0, static_cast<uint8_t>(ch));
}

// ATT(top, left, bottom, right, attribute [, fill]): with exactly six arguments, the sixth a
// string, the rectangle is filled with its first byte (0 for the empty string); otherwise
// only the attributes are painted.
void ATT(const ArgList& args, CallResult& result, Pc& pc) noexcept {
    TextScreen screen(pc, VIDMODE(result, pc));
    const int16_t top = args.argInt(1);
    const int16_t left = args.argInt(2);
    const int16_t bottom = args.argInt(3);
    const int16_t right = args.argInt(4);
    const auto attr = static_cast<uint8_t>(args.argInt(5));
    const bool full = args.argCount() == 6 && (args.argType(6) & CHARACTER) != 0;
    const uint8_t ch = full ? args.argStr(6)[0] : 0;
    paintRect(screen, top, left, bottom, right, attr, full, ch);
}

}  // namespace boxkit
