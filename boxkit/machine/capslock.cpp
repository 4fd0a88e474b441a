#include <boxkit/machine/machine.hpp>

namespace boxkit {

namespace {
constexpr uint8_t capsLockBit = 0x40;
}

// The Pc makes the read-modify-write one step, so the bits that another side changes
// meanwhile (the keyboard interrupt, on the host another thread) are never lost.
void CAPSLOCK(const ArgList&, CallResult& result, Pc& pc) noexcept {
    pc.keyboardFlagsOr(capsLockBit);
    result.retNil();
}

}  // namespace boxkit
