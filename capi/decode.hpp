// The C interface's arguments turned into the views the routines read, and back.
//
// A whole argument list is checked first against the machine context's limits and laid out
// only then, in storage that the decoder keeps and reuses from call to call, so that a call
// allocates nothing once the storage has grown to its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boxkit/callif/arglist.hpp>
#include <boxkit/context/values.hpp>
#include "capi/boxkit.h"

namespace boxkit::capi {

class ArgDecoder {
public:
    // Checks and lays out the arguments. On failure returns the status and sets message
    // ("argument 2, element 3: ...") and the decoder holds no arguments.
    int decode(const boxkit_arg* args, size_t nargs, std::string& message);

    // The arguments as the routines read them; valid until the next decode.
    const Arg* views() noexcept { return layout_.args(); }
    uint16_t count() const noexcept { return layout_.count(); }

    // Argument index as a boxkit_value again, when it was passed by reference; null otherwise.
    // Points into the decoder's storage; valid until the next decode. Throws std::bad_alloc.
    const boxkit_value* reference(size_t index);

private:
    bool measure(const boxkit_value& v, int depth);
    void fill(const boxkit_value& v, Arg& out);
    void encode(const Arg& a, int32_t type, boxkit_value& out);

    ValueCheck check_;
    ArgLayout layout_;
    std::vector<int32_t> types_;        // the C type code of each view, by its place in the layout
    std::vector<boxkit_value> values_;  // the views encoded again, built when first asked for
    size_t used_ = 0;                   // views of the current call
    bool encoded_ = false;
};

}  // namespace boxkit::capi
