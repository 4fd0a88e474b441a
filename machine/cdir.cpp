#include <cstring>

#include "machine/machine.hpp"

namespace boxkit {

namespace {

// Room for the longest CHARACTER value and its terminating zero, so that no path is ever cut
// short here: whether a path is too long is the directory service's answer to give.
constexpr size_t pathBufferBytes = 65536;

}  // namespace

// The path is copied into a buffer of the routine's own, cut at the first blank or zero byte
// and zero-terminated there, so that argument 1 stays as the caller holds it.
void CDIR(const ArgList& args, CallResult& result, Pc& pc) noexcept {
    const uint8_t* bytes = args.argStr(1);
    if (bytes == nullptr) {
        result.retLogical(0);
        return;
    }
    const uint16_t len = args.argLen(1);
    uint16_t cut = 0;
    while (cut < len && bytes[cut] != 0x20 && bytes[cut] != 0x00) ++cut;

    char path[pathBufferBytes];
    std::memcpy(path, bytes, cut);
    path[cut] = '\0';
    result.retLogical(pc.changeDirectory(path, cut) ? 1 : 0);
}

}  // namespace boxkit
