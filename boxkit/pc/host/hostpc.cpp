#include <boxkit/pc/host/hostpc.hpp>

#include <cstdio>
#include <string>

#include <boxkit/pc/ascii.hpp>
#include <boxkit/pc/hostname.hpp>

namespace boxkit {

HostPc::HostPc() : dir_(systemDirectory()) {
    notice_ = [](std::string_view text) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    };
}

void HostPc::keyboardFlagsOr(uint8_t bits) noexcept {
    if (Recorder* r = recorder()) r->record({.op = EventOp::Kbor, .bits = bits});
    uint8_t real = keys_ ? static_cast<uint8_t>(bits & keys_->handles()) : uint8_t{0};
    if (real != 0) {
        keys_->set(real);
        // Keys lost while they were set (a display gone) leave those bits to the simulated byte.
        real = static_cast<uint8_t>(real & keys_->handles());
    }
    const uint8_t simulated = static_cast<uint8_t>(bits & ~real);
    if (simulated == 0) return;
    sim_.keyboardFlags().fetch_or(simulated, std::memory_order_acq_rel);
    if ((simulated & kbCapsLock) != 0 && !noticed_) {
        noticed_ = true;
        if (notice_) {
            try {
                notice_("boxkit: caps lock is simulated on this terminal; the keyboard's own is left alone");
            } catch (...) {
            }
        }
    }
}

uint16_t HostPc::equipmentList() noexcept {
    if (Recorder* r = recorder()) r->record({.op = EventOp::Equip});
    const size_t n = printers_ ? printers_->count() : sim_.printers().size();
    return static_cast<uint16_t>((n > 3 ? 3 : n) << 14);
}

uint8_t HostPc::printerStatus(uint16_t n) noexcept {
    if (Recorder* r = recorder()) r->record({.op = EventOp::Prnstat, .n = n});
    if (printers_) return printers_->status(n);
    const auto& list = sim_.printers();
    return n < list.size() ? list[n] : prnTimeout;
}

bool HostPc::changeDirectory(const char* path, uint16_t len) noexcept {
    if (Recorder* r = recorder()) r->record({.op = EventOp::Chdir, .text = path, .len = len});
    if (!dir_) return false;
    try {
        return dir_->change(hostName(std::string_view(path, len)).c_str());
    } catch (...) {
        return false;
    }
}

std::optional<std::pair<char, std::string>> parseDrive(std::string_view text) {
    if (text.size() < 3 || text[1] != '=') return std::nullopt;
    const char l = text[0];
    if (!((l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z'))) return std::nullopt;
    return std::pair(asciiUpper(l), std::string(text.substr(2)));
}

}  // namespace boxkit
