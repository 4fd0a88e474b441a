// Type codes, the by-reference flag and the 16-bit conversions of the call interface.
#pragma once

#include <cstdint>
#include <cstring>

namespace boxkit {

// Type codes as argType and elemType report them. Every code but NIL's is one bit.
inline constexpr uint16_t NIL = 0x000;
inline constexpr uint16_t CHARACTER = 0x001;
inline constexpr uint16_t NUMERIC = 0x002;
inline constexpr uint16_t LOGICAL = 0x004;
inline constexpr uint16_t DATE = 0x008;
inline constexpr uint16_t ARRAY = 0x200;
// Added by argType to the code of an argument passed by reference.
inline constexpr uint16_t BYREF = 0x020;

// The low 16 bits of v as a two's-complement number.
constexpr int16_t toInt16(int32_t v) noexcept {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu));
}

// The same 16 bits read as an unsigned number, for the comparisons made unsigned.
constexpr uint16_t asUnsigned(int16_t v) noexcept { return static_cast<uint16_t>(v); }

// A double truncated toward zero, reduced modulo 65536 into -32768..32767. Exact for any
// magnitude (a whole number of 2^16 or more keeps its low 16 bits); NaN and infinities give 0.
// Works on the bits of the double, so it needs no floating-point library.
inline int16_t toInt16(double x) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    if (exponent < 0 || exponent == 1024) return 0;  // |x| < 1, or not finite
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    uint16_t low;
    if (exponent <= 52) {
        low = static_cast<uint16_t>((mantissa >> (52 - exponent)) & 0xFFFFu);
    } else if (exponent - 52 < 16) {
        low = static_cast<uint16_t>((mantissa << (exponent - 52)) & 0xFFFFu);
    } else {
        low = 0;  // a multiple of 2^16
    }
    if (negative) low = static_cast<uint16_t>(0u - low);
    return static_cast<int16_t>(low);
}

}  // namespace boxkit
