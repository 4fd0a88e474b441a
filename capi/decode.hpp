// The C interface's arguments turned into the views the routines read, and back.
//
// Decoding checks a whole argument list first (null pointers, type codes, dates, lengths,
// nesting, the total size) and only then lays it out: every view, string byte and array of
// elements in storage that the decoder owns and reuses from call to call, so that a call
// allocates nothing once the storage has grown to its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boxkit/callif/arglist.hpp>
#include "capi/boxkit.h"

namespace boxkit::capi {

// The most values (arguments and elements, counted at every level) and string bytes that one
// argument list may hold in all, so that a list whose arrays share elements cannot make the
// decoder walk or copy without end.
inline constexpr size_t maxTotalValues = BOXKIT_MAX_TOTAL_VALUES;
inline constexpr size_t maxTotalBytes = BOXKIT_MAX_TOTAL_BYTES;

class ArgDecoder {
public:
    // Checks and lays out the arguments. On failure returns the status and sets message
    // ("argument 2, element 3: ...") and the decoder holds no arguments.
    int decode(const boxkit_arg* args, size_t nargs, std::string& message);

    // The arguments as the routines read them; valid until the next decode.
    const Arg* views() const noexcept { return slots_.data(); }
    uint16_t count() const noexcept { return count_; }

    // Argument index as a boxkit_value again, when it was passed by reference; null otherwise.
    // Points into the decoder's storage; valid until the next decode. Throws std::bad_alloc.
    const boxkit_value* reference(size_t index);

private:
    struct Totals {
        size_t values = 0;
        size_t bytes = 0;
    };
    int measure(const boxkit_value& v, int depth, Totals& totals, std::string& message, std::vector<size_t>& path);
    void fill(const boxkit_value& v, size_t slot);
    void encodeAll();

    std::vector<Arg> slots_;           // the arguments first, then each array's elements together
    std::vector<int32_t> types_;       // the C type code of each slot
    std::vector<uint8_t> bytes_;       // each string's bytes and a zero
    std::vector<boxkit_value> values_; // slots_ encoded again, built when first asked for
    size_t nextSlot_ = 0;
    size_t nextByte_ = 0;
    uint16_t count_ = 0;
    bool encoded_ = false;
};

// The days of a month in the proleptic Gregorian calendar; 0 for a month outside 1 to 12.
int daysInMonth(int32_t year, int32_t month) noexcept;

}  // namespace boxkit::capi
