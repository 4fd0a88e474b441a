// Numbers as text, the same on every build: the shortest text that reads back as the same
// double, and the exact reading of decimal and hexadecimal digits. They give what the standard
// library's floating-point to_chars and from_chars give where it has them, and are here because
// not every standard library does. Neither depends on the process's locale.
#pragma once

#include <charconv>
#include <cstddef>

namespace boxkit {

// The longest text doubleChars writes: a sign, 17 digits, a point, "e-" and three digits, or a
// whole number up to 309 digits.
inline constexpr size_t maxDoubleChars = 330;

// Writes x as std::to_chars(first, last, x) does: the fewest significant digits that read back
// as x (of those, the nearest to x), in fixed or scientific form, whichever is shorter (fixed on
// a tie); a whole number in fixed form is written with its exact digits. "inf", "-inf", "nan",
// "-0". Fails with value_too_large (first unchanged) when [first, last) is too small.
std::to_chars_result doubleChars(char* first, char* last, double x) noexcept;

// Reads a double as std::from_chars(first, last, out, format) does, with format general
// (decimal digits, an optional point and an optional exponent) or hex (hexadecimal digits and an
// optional point, no prefix, an optional binary exponent 'p'). The nearest double, rounded to
// even; result_out_of_range (out unchanged) when the value overflows or underflows to zero;
// invalid_argument (ptr == first) when no number starts at first. No sign, no spaces, no
// "inf" or "nan" (the script's literals have neither).
std::from_chars_result charsDouble(const char* first, const char* last, double& out,
                                   std::chars_format format = std::chars_format::general) noexcept;

}  // namespace boxkit
