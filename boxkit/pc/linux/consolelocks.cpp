#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boxkit/pc/linux/locks.hpp>

namespace boxkit {

namespace {

// Bits 0-2: the current flags; bits 4-6: the flags a reset of the console goes back to.
bool readFlags(int fd, unsigned char& v) { return ::ioctl(fd, KDGKBLED, &v) == 0; }
bool writeFlags(int fd, unsigned char v) { return ::ioctl(fd, KDSKBLED, static_cast<unsigned long>(v)) == 0; }

}  // namespace

std::unique_ptr<ConsoleLocks> ConsoleLocks::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    char type = 0;
    unsigned char v = 0;
    // Writing back what was read changes nothing and tells whether a write is allowed.
    if (::ioctl(fd, KDGKBTYPE, &type) != 0 || !readFlags(fd, v) || !writeFlags(fd, v)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ConsoleLocks>(new ConsoleLocks(fd));
}

ConsoleLocks::~ConsoleLocks() { ::close(fd_); }

void ConsoleLocks::set(uint8_t bits) noexcept {
    unsigned char v = 0;
    if (!readFlags(fd_, v)) return;
    const auto add = kernelLedsFromBios(bits);
    if ((v & add) == add) return;
    writeFlags(fd_, static_cast<unsigned char>((v & 0x77) | add));
}

uint8_t ConsoleLocks::locks() noexcept {
    unsigned char v = 0;
    return readFlags(fd_, v) ? biosFromKernelLeds(v & 0x07) : 0;
}

}  // namespace boxkit
