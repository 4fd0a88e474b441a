// The host keyboard's lock states, set through the BIOS keyboard status byte's bits.
#pragma once

#include <cstdint>
#include <memory>

namespace boxkit {

// BIOS keyboard status byte lock bits.
inline constexpr uint8_t kbScrollLock = 0x10;
inline constexpr uint8_t kbNumLock = 0x20;
inline constexpr uint8_t kbCapsLock = 0x40;

class LockKeys {
public:
    virtual ~LockKeys() = default;
    // The BIOS bits this keyboard carries (some of 40h, 20h and 10h).
    virtual uint8_t handles() const noexcept = 0;
    // Turns on the locks among bits that it handles, leaving every other lock as it is.
    virtual void set(uint8_t bits) noexcept = 0;
    // The locks that are on now, as BIOS bits.
    virtual uint8_t locks() noexcept = 0;

protected:
    LockKeys() = default;
    LockKeys(const LockKeys&) = default;
    LockKeys& operator=(const LockKeys&) = default;
};

// The keyboard of the terminal this process runs on, looked for when a lock is first wanted: its
// virtual console where it is one, else the X display, else none (it then handles no bit, and
// the caller keeps the locks simulated).
std::unique_ptr<LockKeys> detectLockKeys();

}  // namespace boxkit
