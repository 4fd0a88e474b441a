#include <boxkit/pc/linux/lpprinters.hpp>

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace boxkit {

LpPrinters::LpPrinters(std::vector<std::string> devices) : devices_(std::move(devices)) {}

std::vector<std::string> LpPrinters::present() const {
    std::vector<std::string> out;
    for (const std::string& d : devices_) {
        struct stat st {};
        if (out.size() < 3 && ::stat(d.c_str(), &st) == 0) out.push_back(d);
    }
    return out;
}

uint16_t LpPrinters::count() noexcept {
    try {
        return static_cast<uint16_t>(present().size());
    } catch (...) {
        return 0;
    }
}

uint8_t LpPrinters::status(uint16_t n) noexcept {
    try {
        const auto ports = present();
        if (n >= ports.size()) return prnTimeout;
        // Non-blocking, so that the driver does not refuse the open of a port whose
        // printer is off or out of paper: the status is what is asked for.
        const int fd = ::open(ports[n].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return prnTimeout;
        int raw = 0;
        const int rc = ::ioctl(fd, LPGETSTATUS, &raw);
        ::close(fd);
        return rc == 0 ? lpStatusByte(raw) : prnTimeout;
    } catch (...) {
        return prnTimeout;
    }
}

}  // namespace boxkit
