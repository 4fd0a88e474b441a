#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "pc/host/lockkeys.hpp"

namespace boxkit {

struct X11Locks::Connection {
    explicit Connection(::Display* d) : dpy(d) {}
    ~Connection() { XCloseDisplay(dpy); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ::Display* dpy;
};

X11Locks::X11Locks(std::unique_ptr<Connection> x, unsigned num, unsigned scroll)
    : x_(std::move(x)), numMask_(num), scrollMask_(scroll) {}

std::unique_ptr<X11Locks> X11Locks::open(const std::string& display) {
    int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
    ::Display* dpy = XkbOpenDisplay(display.empty() ? nullptr : display.c_str(), nullptr, nullptr, &major, &minor,
                                    &reason);
    if (dpy == nullptr) return nullptr;
    auto x = std::make_unique<Connection>(dpy);
    const unsigned num = XkbKeysymToModifiers(dpy, XK_Num_Lock);
    const unsigned scroll = XkbKeysymToModifiers(dpy, XK_Scroll_Lock);
    return std::unique_ptr<X11Locks>(new X11Locks(std::move(x), num, scroll));
}

X11Locks::~X11Locks() = default;

unsigned X11Locks::maskOf(uint8_t bits) const noexcept {
    return ((bits & kbCapsLock) ? unsigned{LockMask} : 0u) | ((bits & kbNumLock) ? numMask_ : 0u) |
           ((bits & kbScrollLock) ? scrollMask_ : 0u);
}

uint8_t X11Locks::handles() const noexcept {
    return static_cast<uint8_t>(kbCapsLock | (numMask_ != 0 ? kbNumLock : 0) | (scrollMask_ != 0 ? kbScrollLock : 0));
}

void X11Locks::set(uint8_t bits) noexcept {
    const unsigned mask = maskOf(bits);
    if (mask == 0) return;
    XkbLockModifiers(x_->dpy, XkbUseCoreKbd, mask, mask);
    XSync(x_->dpy, False);
}

uint8_t X11Locks::locks() noexcept {
    XkbStateRec st{};
    if (XkbGetState(x_->dpy, XkbUseCoreKbd, &st) != Success) return 0;
    const unsigned locked = st.locked_mods;
    return static_cast<uint8_t>(((locked & LockMask) ? kbCapsLock : 0) |
                                ((numMask_ != 0 && (locked & numMask_) == numMask_) ? kbNumLock : 0) |
                                ((scrollMask_ != 0 && (locked & scrollMask_) == scrollMask_) ? kbScrollLock : 0));
}

std::unique_ptr<LockKeys> detectLockKeys() {
    if (auto console = ConsoleLocks::open("/dev/tty")) return console;
    if (auto x = X11Locks::open()) return x;
    return nullptr;
}

}  // namespace boxkit
