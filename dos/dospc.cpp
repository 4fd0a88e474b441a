/*
 * Answers the routines' requests to the PC with BIOS and DOS interrupts, and reaches video memory
 * and the keyboard byte directly. The base taken from DS at construction turns a linear address
 * into a near pointer.
 */
#include "dos/dospc.hpp"

#include <string.h>

#include "dos/bios.hpp"

namespace boxkit::dos {

namespace {
constexpr uint16_t biosDataSegment = 0x0040;
constexpr uint16_t keyboardFlagsOffset = 0x0017;
}  // namespace

DosPc::DosPc() noexcept : base_(uint32_t{dataSegment()} << 4) {}

uint8_t DosPc::videoMode() noexcept {
    Regs r;
    r.ax = 0x0F00;
    interrupt<0x10>(r);
    return static_cast<uint8_t>(r.ax);
}

uint8_t* DosPc::videoMemory(Segment seg) noexcept {
    const uint32_t linear = seg == Segment::B000 ? 0xB0000u : 0xB8000u;
    // With DS at 1000h the base is 10000h, so B800:0000 becomes offset A8000h.
    return reinterpret_cast<uint8_t*>(linear - base_);
}

void DosPc::keyboardFlagsOr(uint8_t bits) noexcept { orByte(biosDataSegment, keyboardFlagsOffset, bits); }

uint8_t DosPc::keyboardFlags() noexcept { return peekByte(biosDataSegment, keyboardFlagsOffset); }

uint16_t DosPc::equipmentList() noexcept {
    Regs r;
    interrupt<0x11>(r);
    return r.ax;
}

uint8_t DosPc::printerStatus(uint16_t n) noexcept {
    Regs r;
    r.ax = 0x0200;
    r.dx = n;
    interrupt<0x17>(r);
    // The service returns the status in AH.
    return static_cast<uint8_t>(r.ax >> 8);
}

bool DosPc::changeDirectory(const char* path, uint16_t len) noexcept {
    if (len > maxPathBytes) return false;
    // The copy adds the zero DOS needs, and lies on the stack, within the 64 KB segment that DX
    // can address, wherever path points.
    char copy[maxPathBytes + 1];
    memcpy(copy, path, len);
    copy[len] = '\0';
    Regs r;
    r.ax = 0x3B00;
    r.dx = nearOffset(copy);
    return !interrupt<0x21>(r);
}

void DosPc::busyWait(WaitKind kind, uint32_t turns) noexcept {
    Waits& w = waits_[kind == WaitKind::Ring ? 0 : 1];
    ++w.count;
    w.turns += turns;
    // One turn is one pass of an empty loop that the compiler must keep.
    for (uint32_t k = 0; k < turns; ++k) asm volatile("" : : "r"(k) : "memory");
}

}  // namespace boxkit::dos
