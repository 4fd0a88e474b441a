#include <boxkit/screen/textscreen.hpp>

namespace boxkit {

// PRNT(row, column, text, attribute): the text's bytes in one attribute from linear index
// 80 x row + column onward; the length counts, so zero bytes are written like any other.
void PRNT(const ArgList& args, CallResult& result, Pc& pc) noexcept {
    TextScreen screen(pc, VIDMODE(result, pc));
    const uint8_t* text = args.argStr(3);
    const int row = args.argInt(1);
    const int col = args.argInt(2);
    const auto attr = static_cast<uint8_t>(args.argInt(4));
    const uint16_t len = args.argLen(3);
    if (len != 0) screen.writeText(row * screenCols + col, text, len, attr);
}

}  // namespace boxkit
