// Machine services: the caps lock flag, the current directory and the printers, reached
// through the Pc alone.
#pragma once

#include <boxkit/callif/arglist.hpp>
#include <boxkit/pc/pc.hpp>

namespace boxkit {

// CAPSLOCK(): sets caps lock (bit 40h of the keyboard status byte) in one indivisible step;
// arguments are ignored and no result is set, so the caller receives NIL.
void CAPSLOCK(const ArgList& args, CallResult& result, Pc& pc) noexcept;

// CDIR(path): makes the path current, the path being argument 1 up to its first blank or
// zero byte; logical result, the directory service's answer. False without asking the
// service when argument 1 is missing or not CHARACTER. Argument 1 is never changed.
void CDIR(const ArgList& args, CallResult& result, Pc& pc) noexcept;

// ISPRN(n): true when printer n (from 0) is installed and its status byte is exactly 90h.
void ISPRN(const ArgList& args, CallResult& result, Pc& pc) noexcept;

}  // namespace boxkit
