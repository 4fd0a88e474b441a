#include <boxkit/machine/machine.hpp>

namespace boxkit {

// The path is the argument's bytes up to the first blank or zero byte. The Pc makes its own
// zero-terminated copy of them, so argument 1 stays as the caller holds it and each platform
// holds as long a path as its directory service takes (the host any string, DOS its own limit).
void CDIR(const ArgList& args, CallResult& result, Pc& pc) noexcept {
    const uint8_t* bytes = args.argStr(1);
    if (bytes == nullptr) {
        result.retLogical(0);
        return;
    }
    const uint16_t len = args.argLen(1);
    uint16_t cut = 0;
    while (cut < len && bytes[cut] != 0x20 && bytes[cut] != 0x00) ++cut;
    result.retLogical(pc.changeDirectory(reinterpret_cast<const char*>(bytes), cut) ? 1 : 0);
}

}  // namespace boxkit
