// The Linux keyboards whose locks a host PC sets: a virtual console's and an X server's.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boxkit/pc/host/lockkeys.hpp>

namespace boxkit {

// A Linux virtual console's keyboard flags (not only its lights).
class ConsoleLocks final : public LockKeys {
public:
    // The console behind path, when it is a virtual console whose flags this process may
    // set; null otherwise.
    static std::unique_ptr<ConsoleLocks> open(const std::string& path);
    ~ConsoleLocks() override;
    ConsoleLocks(const ConsoleLocks&) = delete;
    ConsoleLocks& operator=(const ConsoleLocks&) = delete;

    uint8_t handles() const noexcept override { return kbCapsLock | kbNumLock | kbScrollLock; }
    // Reads the flags and writes them back with the bits added and the default flags as
    // they were; a key pressed between the two ioctls can be lost, as the kernel offers
    // no single step for it.
    void set(uint8_t bits) noexcept override;
    uint8_t locks() noexcept override;

private:
    explicit ConsoleLocks(int fd) : fd_(fd) {}
    int fd_;
};

// The kernel's keyboard flag bits (K_CAPSLOCK 04h, K_NUMLOCK 02h, K_SCROLLLOCK 01h) and the
// BIOS bits, both ways; other bits are dropped.
constexpr uint8_t kernelLedsFromBios(uint8_t bios) noexcept {
    return static_cast<uint8_t>(((bios & kbCapsLock) ? 0x04 : 0) | ((bios & kbNumLock) ? 0x02 : 0) |
                                ((bios & kbScrollLock) ? 0x01 : 0));
}
constexpr uint8_t biosFromKernelLeds(uint8_t leds) noexcept {
    return static_cast<uint8_t>(((leds & 0x04) ? kbCapsLock : 0) | ((leds & 0x02) ? kbNumLock : 0) |
                                ((leds & 0x01) ? kbScrollLock : 0));
}

// Bounds on the exchanges with an X server, so that one that takes the connection and never
// answers holds up a caller no longer than the print system's bounds do: opening the display
// (the connection and the keyboard extension's answer), then each later request.
struct X11Limits {
    std::chrono::milliseconds openMs{750};
    std::chrono::milliseconds answerMs{500};
};

// An X server's keyboard: caps lock is the Lock modifier; num lock and scroll lock are the
// modifiers their keys are bound to, where they are bound.
class X11Locks final : public LockKeys {
public:
    // The display named (or $DISPLAY when empty), when it answers within the limits and has the
    // keyboard extension; null otherwise.
    static std::unique_ptr<X11Locks> open(const std::string& display = {}, X11Limits limits = {});
    ~X11Locks() override;
    X11Locks(const X11Locks&) = delete;
    X11Locks& operator=(const X11Locks&) = delete;

    // None once a request went unanswered: the display counts as lost from then on.
    uint8_t handles() const noexcept override;
    // One request to the server, which changes the named locks alone.
    void set(uint8_t bits) noexcept override;
    uint8_t locks() noexcept override;

private:
    struct Connection;  // the Xlib display, kept out of this header
    X11Locks(std::unique_ptr<Connection> x, X11Limits limits);
    unsigned maskOf(uint8_t bits) const noexcept;
    void giveUp() noexcept;
    std::unique_ptr<Connection> x_;  // null once lost
    X11Limits limits_;
};

}  // namespace boxkit
