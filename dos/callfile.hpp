// The two files between `boxkit run --emit-dos` and BOXKIT.COM, laid out in docs/dos.md: the
// call file, which the tool writes and the driver reads, and the output file, which the driver
// writes and the tests read. Every side takes the format's constants from here. Freestanding:
// the real-mode driver builds with it. All numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include <boxkit/callif/arglist.hpp>
#include <boxkit/runtime/routines.hpp>

namespace boxkit::callfile {

// The first four bytes of each file.
inline constexpr char callMagic[4] = {'B', 'X', 'K', 'C'};
inline constexpr char outputMagic[4] = {'B', 'X', 'K', 'O'};
// Both files carry it after their magic; a reader refuses any other.
inline constexpr uint16_t version = 1;

// The call file's header: the magic, u16 version, u8 video mode of the run, u8 zero; the start
// screen (screenBytes) follows it.
inline constexpr size_t headerBytes = 8;
inline constexpr size_t headerVersionAt = 4;
inline constexpr size_t headerModeAt = 6;
inline constexpr size_t headerReservedAt = 7;  // a reader refuses any other value than 0
static_assert(headerVersionAt == sizeof callMagic && headerModeAt == headerVersionAt + 2 &&
              headerReservedAt == headerModeAt + 1 && headerBytes == headerReservedAt + 1);

// The byte that starts each record of the call file and each entry of the output file.
enum Record : uint8_t {
    recordCall = 'C',    // call file: u32 n, then the n bytes of a call; output: what a call did
    recordScreen = 'S',  // call file only: the screen to load before the next call
    recordEnd = 'E',     // the end; in the output the keyboard byte and the directory follow
};

// A value: u16 type code, u16 flags, u16 length, then its bytes (and a zero), elements or
// number. The type codes are the call interface's, whose numbers the format fixes.
static_assert(NIL == 0 && CHARACTER == 1 && NUMERIC == 2 && LOGICAL == 4 && DATE == 8 && ARRAY == 0x200,
              "the files' type codes are the call interface's");
// The flags a value may carry; by reference on arguments only, never on elements or results.
inline constexpr uint16_t valueFlags = BYREF | Arg::isDouble;
static_assert(BYREF == 0x20 && Arg::isDouble == 1, "the files' flags are the call interface's");

// Arrays nested deeper than this are refused by both sides: each level costs the driver's
// parser stack.
inline constexpr int maxDepth = 32;

// A call names its routine by one byte, its position in BOXKIT_ROUTINES.
static_assert(routineCount <= 256, "a routine code is one byte");

}  // namespace boxkit::callfile
