// The PC that BOXKIT.COM runs on: the real BIOS, DOS and video memory of a real-mode PC.
//
// Video memory is reached through plain pointers: with the segment limits raised at start-up
// a 32-bit offset from DS reaches B000:0000 and B800:0000. Busy-waits spin their turns and
// are counted by kind, for the driver's report.
#pragma once

#include <stdint.h>

#include <boxkit/pc/pc.hpp>

namespace boxkit::dos {

// The longest path handed to DOS's change of directory, without its zero: DOS's own buffer
// for a path is 128 bytes. A longer path is refused without asking DOS.
inline constexpr uint16_t maxPathBytes = 127;

class DosPc final : public Pc {
public:
    DosPc() noexcept;

    uint8_t videoMode() noexcept override;
    uint8_t* videoMemory(Segment seg) noexcept override;
    void keyboardFlagsOr(uint8_t bits) noexcept override;
    uint16_t equipmentList() noexcept override;
    uint8_t printerStatus(uint16_t n) noexcept override;
    bool changeDirectory(const char* path, uint16_t len) noexcept override;
    void busyWait(WaitKind kind, uint32_t turns) noexcept override;
    Recorder* recorder() noexcept override { return nullptr; }

    // The keyboard status byte at 0040:0017.
    uint8_t keyboardFlags() noexcept;

    // Busy-waits and their turns of one kind since the last reset.
    struct Waits {
        uint32_t count = 0;
        uint32_t turns = 0;
    };
    const Waits& waits(WaitKind kind) const noexcept { return waits_[kind == WaitKind::Ring ? 0 : 1]; }
    void resetWaits() noexcept { waits_[0] = waits_[1] = Waits{}; }

private:
    uint32_t base_;  // linear address of DS:0000
    Waits waits_[2];
};

}  // namespace boxkit::dos
