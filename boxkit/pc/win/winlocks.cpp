// The Windows keyboard's lock keys: read from the system's key state, turned on by a key press
// sent to the system (a lock already on is never pressed, so nothing toggles it off).
#include <windows.h>

#include <boxkit/pc/host/lockkeys.hpp>
#include <boxkit/pc/win/winlocks.hpp>

namespace boxkit {

namespace {

struct Lock {
    uint8_t bios;
    WORD key;
};
constexpr Lock lockTable[] = {{kbCapsLock, VK_CAPITAL}, {kbNumLock, VK_NUMLOCK}, {kbScrollLock, VK_SCROLL}};

bool isOn(WORD key) noexcept { return (GetKeyState(key) & 1) != 0; }

}  // namespace

void WindowsLocks::set(uint8_t bits) noexcept {
    INPUT presses[2 * std::size(lockTable)] = {};
    UINT n = 0;
    for (const Lock& l : lockTable) {
        if ((bits & l.bios) == 0 || isOn(l.key)) continue;
        presses[n].type = INPUT_KEYBOARD;
        presses[n++].ki.wVk = l.key;
        presses[n].type = INPUT_KEYBOARD;
        presses[n].ki.wVk = l.key;
        presses[n++].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    if (n != 0) SendInput(n, presses, sizeof(INPUT));
}

uint8_t WindowsLocks::locks() noexcept {
    uint8_t out = 0;
    for (const Lock& l : lockTable)
        if (isOn(l.key)) out = static_cast<uint8_t>(out | l.bios);
    return out;
}

std::unique_ptr<LockKeys> detectLockKeys() { return std::make_unique<WindowsLocks>(); }

}  // namespace boxkit
