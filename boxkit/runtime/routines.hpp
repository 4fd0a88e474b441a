// Every routine callable by name, once, in the order of their codes. The runtime's table of
// names, BOXKIT.COM's table of routines and the routine codes of `--emit-dos` are all made from
// this list: adding a routine is one line here, besides its declaration in its room's header.
//
// BOXKIT_ROUTINES(X) expands X(NAME) for each routine: NAME is both the function and its
// upper-case name. A routine's code in a call file is its position in the list, so routines are
// only ever added at the end. Freestanding: the real-mode build uses it too.
#pragma once

#include <cstddef>

#include <boxkit/machine/machine.hpp>
#include <boxkit/measure/measure.hpp>
#include <boxkit/screen/textscreen.hpp>

#define BOXKIT_ROUTINES(X) \
    X(PRNT)                \
    X(ATT)                 \
    X(BXX)                 \
    X(XBXX)                \
    X(IMBOX)               \
    X(TAKEOUT)             \
    X(ALENG)               \
    X(BIGELEM)             \
    X(CAPSLOCK)            \
    X(CDIR)                \
    X(ISPRN)

namespace boxkit {

#define BOXKIT_ROUTINE_ONE(name) +1
// How many routines the list holds.
inline constexpr size_t routineCount = 0 BOXKIT_ROUTINES(BOXKIT_ROUTINE_ONE);
#undef BOXKIT_ROUTINE_ONE

}  // namespace boxkit
