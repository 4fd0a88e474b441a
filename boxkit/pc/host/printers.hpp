// Where a host PC's printers come from: how many there are and the BIOS status byte of each.
#pragma once

#include <cstdint>

namespace boxkit {

class Printers {
public:
    virtual ~Printers() = default;
    // The number of installed printers, 0 to 3, as the equipment list counts them.
    virtual uint16_t count() noexcept = 0;
    // The BIOS status byte of printer n, counted from 0; 01h (time-out) when it is not there.
    virtual uint8_t status(uint16_t n) noexcept = 0;

protected:
    Printers() = default;
    Printers(const Printers&) = default;
    Printers& operator=(const Printers&) = default;
};

// Printer status bits as the BIOS defines them.
inline constexpr uint8_t prnTimeout = 0x01;
inline constexpr uint8_t prnIoError = 0x08;
inline constexpr uint8_t prnSelected = 0x10;
inline constexpr uint8_t prnOutOfPaper = 0x20;
inline constexpr uint8_t prnAcknowledge = 0x40;
inline constexpr uint8_t prnNotBusy = 0x80;
inline constexpr uint8_t prnReady = prnNotBusy | prnSelected;

}  // namespace boxkit
