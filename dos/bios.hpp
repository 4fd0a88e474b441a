// The BIOS and DOS services of the real-mode build, each one interrupt in inline assembly.
//
// The program's near pointers are 32-bit offsets from DS; a service that takes DS:DX gets the
// low 16 bits, so what it reads or writes must lie in the program's own 64 KB segment.
// Every general register is handed over and taken back, as a 16-bit service may change any
// of them; EBP is saved around the call.
#pragma once

#include <stdint.h>

namespace boxkit::dos {

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

// Interrupt n with the registers in r, which it leaves as the service left them; returns
// the carry flag.
template <uint8_t n>
inline bool interrupt(Regs& r) noexcept {
    bool carry;
    asm volatile("pushl %%ebp\n\tint %[n]\n\tpopl %%ebp"
                 : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
                 : [n] "i"(n)
                 : "memory");
    return carry;
}

// The low 16 bits of a near pointer, as a DS-relative offset for DX or SI.
inline uint16_t nearOffset(const void* p) noexcept {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// The program's segment (CS = DS = ES = SS in a .COM).
inline uint16_t dataSegment() noexcept {
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return ds;
}

// A byte of conventional memory at segment:offset, read through FS.
inline uint8_t peekByte(uint16_t segment, uint16_t offset) noexcept {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0" : "=q"(value) : "r"(segment), "r"(uint32_t{offset}) : "memory");
    return value;
}

// Sets bits of the byte at segment:offset with one OR instruction on memory, which an
// interrupt cannot split.
inline void orByte(uint16_t segment, uint16_t offset, uint8_t bits) noexcept {
    asm volatile("movw %w0, %%fs\n\torb %b1, %%fs:(%k2)" : : "r"(segment), "q"(bits), "r"(uint32_t{offset}) : "memory", "cc");
}

// n bytes between segment:0000 and dest or src in the program's data, through a segment
// register of their own, so that they do not depend on how the program's pointers reach
// that memory.
inline void copyFromSegment(uint16_t segment, void* dest, uint32_t n) noexcept {
    uint32_t from = 0;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\taddr32 rep movsb\n\tpopw %%ds"
                 : "+D"(dest), "+S"(from), "+c"(n)
                 : "r"(segment)
                 : "memory");
}

inline void copyToSegment(uint16_t segment, const void* src, uint32_t n) noexcept {
    uint32_t to = 0;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\taddr32 rep movsb\n\tpopw %%es"
                 : "+S"(src), "+D"(to), "+c"(n)
                 : "r"(segment)
                 : "memory");
}

}  // namespace boxkit::dos
