#include <boxkit/screen/paint.hpp>
#include <boxkit/screen/textscreen.hpp>

namespace boxkit {

void FILLATTR(CallResult& result, Pc& pc, int16_t top, int16_t left, int16_t bottom, int16_t right,
              int16_t attr, int16_t ch) noexcept {
    RegionPainter(pc).fill(result, top, left, bottom, right, attr, ch);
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
