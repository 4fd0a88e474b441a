/*
 * Draws a framed, filled box on the text screen and, for four shadow positions, an L-shaped shadow
 * along two of its sides. BXX writes the box through a TextScreen for the current video mode, then
 * passes the same corners to paintShadow, which paints through a RegionPainter. Both skip cells
 * off the screen, so a box may hang over its edges.
 */
#include <boxkit/screen/paint.hpp>
#include <boxkit/screen/textscreen.hpp>

namespace boxkit {

Frame frameOf(const uint8_t* bytes, uint16_t len) noexcept {
    Frame f = defaultFrame;
    // Positions past the end of the string keep their default, so three bytes replace only
    // positions 0 to 2.
    for (uint16_t k = 0; k < len && k < 9; ++k) f.pos[k] = bytes[k];
    return f;
}

void paintShadow(CallResult& result, Pc& pc, int top, int left, int bottom, int right, int s,
                 int16_t attr) noexcept {
    struct Rect {
        int t, l, b, r;
    };
    Rect first, second;
    switch (s) {
        case 1:
            first = {top + 1, left - 1, bottom + 1, left - 1};
            second = {bottom + 1, left, bottom + 1, right - 1};
            break;
        case 3:
            // For a box (5, 10, 8, 20) this is column 21 on rows 6 to 9, then row 9 on columns 11
            // to 21.
            first = {top + 1, right + 1, bottom + 1, right + 1};
            second = {bottom + 1, left + 1, bottom + 1, right + 1};
            break;
        case 7:
            first = {top - 1, left - 1, top - 1, right - 1};
            second = {top, left - 1, bottom - 1, left - 1};
            break;
        case 9:
            first = {top - 1, left + 1, top - 1, right + 1};
            second = {top, right + 1, bottom - 1, right + 1};
            break;
        default:
            return;
    }
    RegionPainter painter(pc);
    // Character 0 makes fill change attributes only, so the text under the shadow stays.
    painter.fill(result, toInt16(first.t), toInt16(first.l), toInt16(first.b), toInt16(first.r), attr, 0);
    painter.fill(result, toInt16(second.t), toInt16(second.l), toInt16(second.b), toInt16(second.r), attr, 0);
}

// BXX(top, left, bottom, right, attribute, shadow position, shadow attribute, frame): the
// corners, then the top and bottom edges from position 5, then each inner row from the left
// edge, right edge (both position 3) and fill; later writes replace earlier ones.
void BXX(const ArgList& args, CallResult& result, Pc& pc) noexcept {
    TextScreen screen(pc, VIDMODE(result, pc));
    const int t = args.argInt(1);
    const int l = args.argInt(2);
    const int b = args.argInt(3);
    const int r = args.argInt(4);
    const auto a = static_cast<uint8_t>(args.argInt(5));
    const int shadow = args.argInt(6);
    int16_t shadowAttr = args.argInt(7);
    if (shadowAttr < 0) shadowAttr = 7;
    const Frame f = frameOf(args.argStr(8), args.argLen(8));
    // An empty box still leaves the video mode in the result, as VIDMODE has already run.
    if (r < l || b < t) return;

    screen.putCell(t, l, f.pos[0], a);
    if (r - l >= 2) screen.fillRow(t, l + 1, r - 1, f.pos[5], a);
    screen.putCell(t, r, f.pos[2], a);
    screen.putCell(b, l, f.pos[6], a);
    if (r - l >= 2) screen.fillRow(b, l + 1, r - 1, f.pos[5], a);
    screen.putCell(b, r, f.pos[4], a);
    if (b - t >= 2) {
        // Clamped to spare a tall box its turns off the screen: top -5 and bottom 30 give rows 0
        // to 24.
        const int r1 = t + 1 < 0 ? 0 : t + 1;
        const int r2 = b - 1 > screenRows - 1 ? screenRows - 1 : b - 1;
        for (int row = r1; row <= r2; ++row) {
            screen.putCell(row, l, f.pos[3], a);
            screen.putCell(row, r, f.pos[3], a);
            // In a box one or two columns wide this range is empty and fillRow stores nothing.
            screen.fillRow(row, l + 1, r - 1, f.pos[8], a);
        }
    }
    paintShadow(result, pc, t, l, b, r, shadow, shadowAttr);
}

}  // namespace boxkit
