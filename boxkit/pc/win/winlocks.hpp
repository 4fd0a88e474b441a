// The Windows keyboard's lock keys, through the system's keyboard state.
#pragma once

#include <boxkit/pc/host/lockkeys.hpp>

namespace boxkit {

class WindowsLocks final : public LockKeys {
public:
    uint8_t handles() const noexcept override { return kbCapsLock | kbNumLock | kbScrollLock; }
    // One key press (down and up) for each named lock that is off; GetKeyState reads the
    // state the system has for this thread, which the presses update.
    void set(uint8_t bits) noexcept override;
    uint8_t locks() noexcept override;
};

}  // namespace boxkit
