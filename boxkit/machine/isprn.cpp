#include <boxkit/machine/machine.hpp>

namespace boxkit {

namespace {
constexpr uint16_t printerCountMask = 0xC000;
constexpr int printerCountShift = 14;
constexpr uint8_t readyStatus = 0x90;  // not busy and selected, every other bit clear
}  // namespace

// The number is tested against the installed count before the printer service is asked, so
// that a port with no printer behind it is never asked for a status.
void ISPRN(const ArgList& args, CallResult& result, Pc& pc) noexcept {
    const int16_t n = args.argInt(1);
    const int count = (pc.equipmentList() & printerCountMask) >> printerCountShift;
    if (n < 0 || n >= count) {
        result.retLogical(0);
        return;
    }
    result.retLogical(pc.printerStatus(asUnsigned(n)) == readyStatus ? 1 : 0);
}

}  // namespace boxkit
