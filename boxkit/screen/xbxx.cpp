#include <boxkit/screen/paint.hpp>
#include <boxkit/screen/textscreen.hpp>

namespace boxkit {

uint32_t ringTurns(double pace) noexcept {
    // The counter is 16 bits wide and widened to 32 bits for each comparison, as the pause
    // counts; a pace within 0..32767 ends below 32772, so the counter never wraps. The guard
    // keeps an out-of-range pace from looping forever.
    uint16_t counter = 0;
    uint32_t turns = 0;
    while (static_cast<double>(static_cast<int32_t>(counter)) < pace) {
        const auto next = static_cast<uint16_t>(counter + 5);
        if (next < counter) break;
        counter = next;
        ++turns;
    }
    return turns;
}

void GROWBOX(CallResult& result, Pc& pc, int16_t top, int16_t left, int16_t bottom, int16_t right,
             int16_t attr, double pace, const Frame& frame) noexcept {
    // The fill byte as a signed byte widened to 16 bits: 0 paints attributes only.
    const uint8_t fillByte = frame.pos[8];
    const auto fill = static_cast<int16_t>(fillByte < 0x80 ? fillByte : fillByte - 0x100);
    const int t = top, l = left, b = bottom, r = right;
    const int rc = t + (b - t) / 2;
    const int cc = l + (r - l) / 2;
    const int hr = rc - t;
    const int hc = cc - l;
    int r1 = rc, r2 = rc, c1 = cc, c2 = cc;

    RegionPainter painter(pc);
    const auto paint = [&](int pt, int pl, int pb, int pr) noexcept {
        painter.fill(result, toInt16(pt), toInt16(pl), toInt16(pb), toInt16(pr), attr, fill);
    };

    // Line phase: along the longer half-extent until both half-extents left are equal.
    for (int k = hr; k < hc; ++k) {
        --c1;
        ++c2;
        paint(r1, c1, r2, c1);
        paint(r1, c2, r2, c2);
    }
    for (int k = hc; k < hr; ++k) {
        --r1;
        ++r2;
        paint(r1, c1, r1, c2);
        paint(r2, c1, r2, c2);
    }

    // Ring phase: every ring pauses the same number of turns, so count them once.
    const uint32_t turns = ringTurns(pace);
    for (;;) {
        paint(r1, c1, r1, c2);
        paint(r1, c1, r2, c1);
        paint(r2, c1, r2, c2);
        paint(r1, c2, r2, c2);
        if (r1 == t && c1 == l && r2 == b && c2 == r) return;
        if (r1 > t) --r1;
        if (r2 < b) ++r2;
        if (c1 > l) --c1;
        if (c2 < r) ++c2;
        pause(pc, WaitKind::Ring, turns);
    }
}

// XBXX(top, left, bottom, right, attribute, shadow position, shadow attribute, frame, pace):
// the box repaired onto the screen, opened by GROWBOX, then its frame characters (each
// position in its own role) and its shadow.
void XBXX(const ArgList& args, CallResult& result, Pc& pc) noexcept {
    TextScreen screen(pc, VIDMODE(result, pc));
    int16_t t = args.argInt(1);
    int16_t l = args.argInt(2);
    int16_t b = args.argInt(3);
    int16_t r = args.argInt(4);
    const int16_t attr = args.argInt(5);
    const int16_t shadow = args.argInt(6);
    int16_t shadowAttr = args.argInt(7);
    const uint8_t* frameBytes = args.argStr(8);
    const uint16_t frameLen = args.argLen(8);
    double pace = args.argInt(9);

    // Unsigned comparisons: a negative coordinate counts as past the screen.
    if (asUnsigned(t) > screenRows - 1) t = 0;
    if (asUnsigned(l) > screenCols - 1) l = 0;
    if (asUnsigned(b) > screenRows - 1 || asUnsigned(b) < asUnsigned(t)) b = screenRows - 1;
    if (asUnsigned(r) > screenCols - 1 || asUnsigned(r) < asUnsigned(l)) r = screenCols - 1;
    if (shadowAttr < 0) shadowAttr = 7;
    const Frame f = frameOf(frameBytes, frameLen);
    if (pace < 0) pace = 0;

    GROWBOX(result, pc, t, l, b, r, attr, pace, f);

    // Only the character bytes: the rings gave every cell the box attribute.
    screen.putChar(t, l, f.pos[0]);
    if (r - l >= 2) screen.fillRowChar(t, l + 1, r - 1, f.pos[1]);
    screen.putChar(t, r, f.pos[2]);
    screen.putChar(b, l, f.pos[6]);
    if (r - l >= 2) screen.fillRowChar(b, l + 1, r - 1, f.pos[5]);
    screen.putChar(b, r, f.pos[4]);
    if (b - t >= 2)
        for (int row = t + 1; row <= b - 1; ++row) {
            screen.putChar(row, l, f.pos[7]);
            screen.putChar(row, r, f.pos[3]);
        }

    paintShadow(result, pc, t, l, b, r, shadow, shadowAttr);
}

}  // namespace boxkit
