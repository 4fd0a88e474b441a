// The three C library functions that the routines and the driver need, for real mode.
//
// Addresses are 32-bit offsets from DS that may lie past the first 64 KB (video memory, the
// call's data), so the string instructions carry the address-size prefix and use ESI, EDI
// and ECX. ES equals DS throughout the program.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* dest, const void* src, size_t n) {
    void* d = dest;
    asm volatile("addr32 rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dest;
}

void* memset(void* dest, int c, size_t n) {
    void* d = dest;
    asm volatile("addr32 rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dest;
}

void* memchr(const void* s, int c, size_t n) {
    const auto* p = static_cast<const unsigned char*>(s);
    const auto byte = static_cast<unsigned char>(c);
    for (; n != 0; --n, ++p)
        if (*p == byte) return const_cast<unsigned char*>(p);
    return nullptr;
}

}
