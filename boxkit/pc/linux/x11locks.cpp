#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boxkit/pc/linux/locks.hpp>
#include <boxkit/pc/linux/dynlib.hpp>

namespace boxkit {

namespace {

// The X library, loaded when a display is first asked for: a run that never reaches the
// keyboard's locks does not pay for loading it and the libraries it needs.
struct X11Library {
    bool loaded = false;
    decltype(&::XkbOpenDisplay) openDisplay = nullptr;
    decltype(&::XkbKeysymToModifiers) keysymToModifiers = nullptr;
    decltype(&::XkbLockModifiers) lockModifiers = nullptr;
    decltype(&::XkbGetState) getState = nullptr;
    decltype(&::XSync) sync = nullptr;
    decltype(&::XCloseDisplay) closeDisplay = nullptr;
    decltype(&::XSetIOErrorHandler) setIoErrorHandler = nullptr;
    decltype(&::XSetIOErrorExitHandler) setIoErrorExitHandler = nullptr;
};

X11Library loadX11() {
    X11Library x;
    DynamicLibrary lib("libX11.so.6");
    lib.bind("XkbOpenDisplay", x.openDisplay);
    lib.bind("XkbKeysymToModifiers", x.keysymToModifiers);
    lib.bind("XkbLockModifiers", x.lockModifiers);
    lib.bind("XkbGetState", x.getState);
    lib.bind("XSync", x.sync);
    lib.bind("XCloseDisplay", x.closeDisplay);
    lib.bind("XSetIOErrorHandler", x.setIoErrorHandler);
    lib.bind("XSetIOErrorExitHandler", x.setIoErrorExitHandler);
    x.loaded = lib.complete();
    return x;
}

// The library's functions; null when it cannot be loaded, as if no display answered.
const X11Library* x11() {
    static const X11Library loaded = loadX11();
    return loaded.loaded ? &loaded : nullptr;
}

}  // namespace

// Xlib waits without bound for a server that takes the connection and then says nothing, so each
// exchange with the server runs on a thread of its own and is given a deadline. A job that misses
// it is left to finish or to block on its own, and the connection it uses is given up to it: never
// touched or closed again. Jobs get the connection as a plain pointer, so that the owner alone
// closes it, once every job on it has finished.
namespace {

// Xlib's I/O error handler is one for the process: the one installed here keeps quiet for the
// connections of this file and hands every other connection's error to the handler before it.
std::mutex ownedMutex;
std::vector<::Display*> ownedDisplays;
XIOErrorHandler previousIoHandler = nullptr;

int onIoError(::Display* dpy) {
    {
        const std::lock_guard<std::mutex> lock(ownedMutex);
        if (std::find(ownedDisplays.begin(), ownedDisplays.end(), dpy) != ownedDisplays.end()) return 0;
    }
    return previousIoHandler != nullptr ? previousIoHandler(dpy) : 0;
}

void own(::Display* dpy) {
    static std::once_flag installed;
    std::call_once(installed, [] { previousIoHandler = x11()->setIoErrorHandler(onIoError); });
    const std::lock_guard<std::mutex> lock(ownedMutex);
    ownedDisplays.push_back(dpy);
}

void disown(::Display* dpy) {
    const std::lock_guard<std::mutex> lock(ownedMutex);
    ownedDisplays.erase(std::remove(ownedDisplays.begin(), ownedDisplays.end(), dpy), ownedDisplays.end());
}

}  // namespace

// A server that drops the connection in the middle of a request would make Xlib end the
// process; the connection's I/O error exit handler marks it lost instead, and the connection is
// given up as one that does not answer.
struct X11Locks::Connection {
    // Made only from a display that the loaded library opened.
    explicit Connection(::Display* d) : dpy(d) {
        own(dpy);
        x11()->setIoErrorExitHandler(dpy, onLost, this);
    }
    ~Connection() {
        x11()->closeDisplay(dpy);
        disown(dpy);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    static void onLost(::Display*, void* self) { static_cast<Connection*>(self)->lost.store(true); }
    ::Display* dpy;
    unsigned numMask = 0;
    unsigned scrollMask = 0;
    std::atomic<bool> lost{false};
};

namespace {

template <class R>
std::optional<R> within(std::chrono::milliseconds limit, std::function<R()> job) {
    try {
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
        std::future<R> result = task->get_future();
        std::thread([task] { (*task)(); }).detach();
        if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return result.get();
    } catch (...) {
        // No thread or no memory: as good as no answer.
        return std::nullopt;
    }
}

}  // namespace

X11Locks::X11Locks(std::unique_ptr<Connection> x, X11Limits limits) : x_(std::move(x)), limits_(limits) {}

std::unique_ptr<X11Locks> X11Locks::open(const std::string& display, X11Limits limits) {
    struct Opened {
        ::Display* dpy = nullptr;
        unsigned num = 0;
        unsigned scroll = 0;
    };
    const X11Library* lib = x11();
    if (lib == nullptr) return nullptr;
    const auto opened = within<Opened>(limits.openMs, [display, lib] {
        int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
        Opened o;
        o.dpy = lib->openDisplay(display.empty() ? nullptr : display.c_str(), nullptr, nullptr, &major, &minor, &reason);
        if (o.dpy != nullptr) {
            o.num = lib->keysymToModifiers(o.dpy, XK_Num_Lock);
            o.scroll = lib->keysymToModifiers(o.dpy, XK_Scroll_Lock);
        }
        return o;
    });
    if (!opened || opened->dpy == nullptr) return nullptr;
    auto x = std::make_unique<Connection>(opened->dpy);
    x->numMask = opened->num;
    x->scrollMask = opened->scroll;
    return std::unique_ptr<X11Locks>(new X11Locks(std::move(x), limits));
}

X11Locks::~X11Locks() = default;

void X11Locks::giveUp() noexcept {
    // The late job still uses the connection; it is left open for good.
    (void)x_.release();
}

unsigned X11Locks::maskOf(uint8_t bits) const noexcept {
    return ((bits & kbCapsLock) ? unsigned{LockMask} : 0u) | ((bits & kbNumLock) ? x_->numMask : 0u) |
           ((bits & kbScrollLock) ? x_->scrollMask : 0u);
}

uint8_t X11Locks::handles() const noexcept {
    if (!x_) return 0;
    return static_cast<uint8_t>(kbCapsLock | (x_->numMask != 0 ? kbNumLock : 0) | (x_->scrollMask != 0 ? kbScrollLock : 0));
}

void X11Locks::set(uint8_t bits) noexcept {
    if (!x_) return;
    const unsigned mask = maskOf(bits);
    if (mask == 0) return;
    const bool answered = within<bool>(limits_.answerMs, [x = x_.get(), mask] {
                              x11()->lockModifiers(x->dpy, XkbUseCoreKbd, mask, mask);
                              x11()->sync(x->dpy, False);
                              return true;
                          }).has_value();
    if (!answered || x_->lost.load()) giveUp();
}

uint8_t X11Locks::locks() noexcept {
    if (!x_) return 0;
    const std::optional<unsigned> locked = within<unsigned>(limits_.answerMs, [x = x_.get()] {
        XkbStateRec st{};
        return x11()->getState(x->dpy, XkbUseCoreKbd, &st) == Success ? unsigned{st.locked_mods} : 0u;
    });
    if (!locked || x_->lost.load()) {
        giveUp();
        return 0;
    }
    const unsigned num = x_->numMask;
    const unsigned scroll = x_->scrollMask;
    return static_cast<uint8_t>(((*locked & LockMask) ? kbCapsLock : 0) |
                                ((num != 0 && (*locked & num) == num) ? kbNumLock : 0) |
                                ((scroll != 0 && (*locked & scroll) == scroll) ? kbScrollLock : 0));
}

namespace {

// Looks for the keyboard the first time one of its locks is wanted, so that a run that never
// touches caps lock never reaches a console or a display.
class FirstUseLocks final : public LockKeys {
public:
    uint8_t handles() const noexcept override {
        LockKeys* k = keys();
        return k != nullptr ? k->handles() : 0;
    }
    void set(uint8_t bits) noexcept override {
        if (LockKeys* k = keys()) k->set(bits);
    }
    uint8_t locks() noexcept override {
        LockKeys* k = keys();
        return k != nullptr ? k->locks() : 0;
    }

private:
    LockKeys* keys() const noexcept {
        if (!looked_) {
            looked_ = true;
            try {
                if (auto console = ConsoleLocks::open("/dev/tty")) keys_ = std::move(console);
                else keys_ = X11Locks::open();
            } catch (...) {
                keys_.reset();
            }
        }
        return keys_.get();
    }
    mutable bool looked_ = false;
    mutable std::unique_ptr<LockKeys> keys_;
};

}  // namespace

std::unique_ptr<LockKeys> detectLockKeys() { return std::make_unique<FirstUseLocks>(); }

}  // namespace boxkit
