/*
 * Copies raw video bytes into a snapshot and resolves them cell by cell through cellOf, so later
 * drawing does not depend on the source memory.
 */
#include <boxkit/render/cell.hpp>

#include <cstring>

#include <boxkit/pc/simpc.hpp>

namespace boxkit {

Snapshot Snapshot::of(const SimPc& pc) { return of(pc.screen(segmentFor(pc.mode())), pc.mode()); }

// The caller must supply at least screenBytes readable bytes, since the copy has a fixed length.
Snapshot Snapshot::of(const uint8_t* screen, uint8_t mode) {
    Snapshot s;
    std::memcpy(s.bytes.data(), screen, screenBytes);
    s.mode = mode;
    return s;
}

Snapshot Snapshot::blank(uint8_t mode) {
    Snapshot s;
    for (size_t i = 0; i < screenBytes; i += 2) {
        s.bytes[i] = 0x20;
        s.bytes[i + 1] = 0x07;
    }
    s.mode = mode;
    return s;
}

Cells cellsOf(const Snapshot& screen, Bit7 bit7) noexcept {
    Cells cells;
    for (int i = 0; i < screenCells; ++i) cells[static_cast<size_t>(i)] = cellOf(screen.ch(i), screen.attr(i), screen.mode, bit7);
    return cells;
}

}  // namespace boxkit
