// Parallel ports of the host as the PC's printers.
#pragma once

#include <string>
#include <vector>

#include <boxkit/pc/host/printers.hpp>

namespace boxkit {

// The BIOS status byte for the raw status register that LPGETSTATUS returns: the BIOS
// inverts the acknowledge and error lines, and reserved bits 0-2 stay clear.
constexpr uint8_t lpStatusByte(int raw) noexcept {
    return static_cast<uint8_t>((raw & 0xF8) ^ 0x48);
}

class LpPrinters final : public Printers {
public:
    // The ports to look for, in printer order; at most three count.
    explicit LpPrinters(std::vector<std::string> devices = {"/dev/lp0", "/dev/lp1", "/dev/lp2"});

    // The ports that exist now, in order.
    std::vector<std::string> present() const;

    uint16_t count() noexcept override;
    // 01h where the port cannot be opened or the status ioctl fails.
    uint8_t status(uint16_t n) noexcept override;

private:
    std::vector<std::string> devices_;
};

}  // namespace boxkit
