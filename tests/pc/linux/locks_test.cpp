// Caps lock on real keyboards: an X server of the test's own, and the virtual console where
// this machine has one.
#include <gtest/gtest.h>
#include <linux/kd.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/pc/linux/locks.hpp>
#include "support/calls.hpp"
#include "support/processes.hpp"
#include "support/silentx.hpp"
#include "support/xserver.hpp"

namespace boxkit {
namespace {

// Checks the lock-key code at three levels: plain bit translation between BIOS flags and kernel
// LED flags, X11Locks against a server started for the test, and ConsoleLocks against a virtual
// console. Results are mostly read back by another route than the one that set them: a second X
// client, or an ioctl on a separate descriptor. On both kinds of keyboard a HostPc is also handed
// the locks and CAPSLOCK is called by name, which must change the real state and leave the
// simulated flags at 0. The fixtures skip their tests where no X server or usable console exists.
TEST(KernelLeds, TranslateBothWays) {
    struct Case {
        uint8_t bios, kernel;
    };
    // Each BIOS flag sits four bits above its kernel flag: 0x50 (caps and scroll lock) becomes
    // 0x05, and back.
    const Case cases[] = {{0x40, 0x04}, {0x20, 0x02}, {0x10, 0x01}, {0x70, 0x07}, {0x50, 0x05}, {0x00, 0x00}};
    for (const Case& c : cases) {
        EXPECT_EQ(kernelLedsFromBios(c.bios), c.kernel) << int(c.bios);
        EXPECT_EQ(biosFromKernelLeds(c.kernel), c.bios) << int(c.kernel);
    }
    // 0x8F has bits 4-6 clear, so nothing is left to translate.
    EXPECT_EQ(kernelLedsFromBios(0x8F), 0x00) << "shift states and insert are no lock";
    EXPECT_EQ(biosFromKernelLeds(0xF8), 0x00) << "only the three flags count";
}

// An X server of the test's own.
class XServer : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp here, so no server is started and the test body does not
        // run.
        if (const std::string why = test::xserverMissing(); !why.empty()) GTEST_SKIP() << why;
        server_ = std::make_unique<test::XServer>();
        display_ = server_->display();
    }
    // Owned by the fixture, so the server outlives the clients, which are locals of the test
    // bodies.
    std::unique_ptr<test::XServer> server_;
    std::string display_;
};

TEST_F(XServer, CapsLockTurnsOnAndStaysOn) {
    auto keys = X11Locks::open(display_);
    ASSERT_NE(keys, nullptr);
    auto observer = X11Locks::open(display_);  // a second client sees the server's state
    ASSERT_NE(observer, nullptr);
    // Masked, because which other locks the server handles depends on its keymap.
    EXPECT_EQ(keys->handles() & kbCapsLock, kbCapsLock);
    EXPECT_EQ(observer->locks(), 0);
    keys->set(kbCapsLock);
    EXPECT_EQ(observer->locks(), kbCapsLock);
    keys->set(kbCapsLock);
    EXPECT_EQ(observer->locks(), kbCapsLock) << "setting it again does not toggle it";
}

TEST_F(XServer, OtherLocksKeepTheirStates) {
    auto keys = X11Locks::open(display_);
    ASSERT_NE(keys, nullptr);
    if ((keys->handles() & kbNumLock) == 0) GTEST_SKIP() << "this server's keymap binds num lock to no modifier";
    keys->set(kbNumLock);
    // Fatal, because the last check means something only if num lock was on before caps lock is
    // set.
    ASSERT_EQ(keys->locks(), kbNumLock);
    keys->set(kbCapsLock);
    EXPECT_EQ(keys->locks(), kbCapsLock | kbNumLock);
}

TEST_F(XServer, HostPcSetsTheServersCapsLock) {
    HostPc pc;
    std::vector<std::string> notices;
    pc.setNotice([&](std::string_view s) { notices.emplace_back(s); });
    // The pc takes over this client, so the state is read below through a second connection.
    pc.setLockKeys(X11Locks::open(display_));
    ASSERT_NE(pc.lockKeys(), nullptr);
    TraceRecorder trace;
    pc.attach(&trace);
    EXPECT_EQ(test::callByName(pc, "CAPSLOCK", {}), Value::nil());
    auto observer = X11Locks::open(display_);
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(observer->locks() & kbCapsLock, kbCapsLock);
    EXPECT_EQ(pc.sim().keyboardFlags().load(), 0) << "not simulated";
    EXPECT_TRUE(notices.empty());
    // The call is recorded as one Kbor event with the caps lock bit, even though a real keyboard
    // carried it out.
    EXPECT_EQ(trace.events(), (std::vector<Event>{{.op = Event::Op::Kbor, .i = kbCapsLock}}));
}

TEST(X11Locks, NoServerNoKeyboard) {
    test::ScratchDir dir;
    EXPECT_EQ(X11Locks::open(dir / "no-such-display:0"), nullptr);
}

TEST(X11Locks, AServerThatNeverAnswersIsNoKeyboard) {
    test::SilentDisplay silent;
    // The short time limits let open give up on a display that accepts the connection but sends
    // nothing. The connection count below shows that null came from the silence, not from a failed
    // connect.
    EXPECT_EQ(X11Locks::open(silent.display(), {std::chrono::milliseconds(50), std::chrono::milliseconds(50)}), nullptr);
    EXPECT_EQ(silent.connections(), 1) << "the display was reached";
}

// The first virtual console this process may set flags on, with the flags put back after.
class Console : public testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/dev/tty", "/dev/tty0", "/dev/tty1"}) {
            keys_ = ConsoleLocks::open(path);
            if (keys_) {
                path_ = path;
                break;
            }
        }
        if (!keys_) GTEST_SKIP() << "no virtual console here whose keyboard flags this process may set";
        // A descriptor separate from keys_, so the flags can still be read and restored after a
        // test moves keys_ away. O_NOCTTY keeps the open from giving the process a controlling
        // terminal.
        fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
        // Must come before any test changes the flags, since TearDown writes this value back.
        ASSERT_EQ(::ioctl(fd_, KDGKBLED, &saved_), 0);
    }
    void TearDown() override {
        // googletest runs TearDown after a skipped SetUp too; fd_ is then still -1 and there is
        // nothing to restore.
        if (fd_ >= 0) {
            ::ioctl(fd_, KDSKBLED, static_cast<unsigned long>(saved_));
            ::close(fd_);
        }
    }
    unsigned char raw() const {
        unsigned char v = 0;
        ::ioctl(fd_, KDGKBLED, &v);
        return v;
    }
    // KDSKBLED takes the flags by value, where KDGKBLED takes a pointer to store them in.
    void setRaw(unsigned char v) const { ASSERT_EQ(::ioctl(fd_, KDSKBLED, static_cast<unsigned long>(v)), 0); }

    std::unique_ptr<ConsoleLocks> keys_;
    std::string path_;
    int fd_ = -1;
    unsigned char saved_ = 0;
};

TEST_F(Console, CapsLockSetsTheKernelFlagAndKeepsTheRest) {
    struct Case {
        unsigned char before;  // defaults in bits 4-6, flags in bits 0-2
        unsigned char after;
    };
    const Case cases[] = {
        {0x00, 0x04},  // nothing on
        {0x02, 0x06},  // num lock stays on
        {0x01, 0x05},  // scroll lock stays on
        {0x04, 0x04},  // already on
        {0x52, 0x56},  // default flags written back as they were
    };
    for (const Case& c : cases) {
        setRaw(c.before);
        keys_->set(kbCapsLock);
        // From 0x52, the defaults 0x50 stay and the flags 0x02 gain 0x04, giving 0x56.
        EXPECT_EQ(raw(), c.after) << "from " << int(c.before);
        EXPECT_EQ(keys_->locks(), biosFromKernelLeds(c.after & 0x07));
    }
}

TEST_F(Console, HostPcSetsTheConsolesCapsLock) {
    // Keeps the default flags and clears the current ones, so caps lock is known to be off before
    // the call.
    setRaw(saved_ & 0x70);
    HostPc pc;
    // keys_ is empty from here on; raw() still works because it uses fd_.
    pc.setLockKeys(std::move(keys_));
    pc.setNotice([](std::string_view) { ADD_FAILURE() << "caps lock is real here"; });
    EXPECT_EQ(test::callByName(pc, "CAPSLOCK", {}), Value::nil());
    EXPECT_EQ(raw(), (saved_ & 0x70) | 0x04);
    EXPECT_EQ(pc.sim().keyboardFlags().load(), 0);
}

TEST(ConsoleLocks, NotAConsoleNoKeyboard) {
    // This path can be opened but is no console; the next one cannot be opened at all.
    EXPECT_EQ(ConsoleLocks::open("/dev/null"), nullptr);
    EXPECT_EQ(ConsoleLocks::open("/nonexistent/tty"), nullptr);
}

}  // namespace
}  // namespace boxkit
