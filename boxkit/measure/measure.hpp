// String and array measures: a delimited piece of a string, and two measures of an array.
//
// Pure functions of their arguments: they read through the ArgList, set one result, touch
// nothing of the Pc and allocate nothing.
#pragma once

#include <boxkit/callif/arglist.hpp>
#include <boxkit/pc/pc.hpp>

namespace boxkit {

// TAKEOUT(source, delimiter, n): piece n (from 1) of the source split at the first byte of
// the delimiter argument; always a CHARACTER result, empty for a piece that does not exist.
void TAKEOUT(const ArgList& args, CallResult& result, Pc& pc) noexcept;

// ALENG(array): the number of elements that are not NIL; 0 when argument 1 is not an array.
void ALENG(const ArgList& args, CallResult& result, Pc& pc) noexcept;

// BIGELEM(array): the greatest length among the CHARACTER elements, lengths compared as
// signed 16-bit numbers; 0 when argument 1 is not an array.
void BIGELEM(const ArgList& args, CallResult& result, Pc& pc) noexcept;

}  // namespace boxkit
