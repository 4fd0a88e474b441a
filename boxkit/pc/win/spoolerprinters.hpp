// The Windows print spooler's printers as the PC's printers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boxkit/pc/host/printers.hpp>

namespace boxkit {

// One printer as the spooler reports it (PRINTER_INFO_2).
struct SpoolerPrinter {
    std::string name;         // UTF-8
    uint32_t status = 0;      // PRINTER_STATUS_* bits
    uint32_t attributes = 0;  // PRINTER_ATTRIBUTE_* bits

    bool operator==(const SpoolerPrinter&) const = default;
};

// The BIOS status byte for what the spooler reports:
//   attribute WORK_OFFLINE, or status OFFLINE, NOT_AVAILABLE or SERVER_UNKNOWN      01h
//   status ERROR, PAUSED, PENDING_DELETION, USER_INTERVENTION, DOOR_OPEN, NO_TONER,
//     OUTPUT_BIN_FULL, PAPER_JAM or PAPER_PROBLEM                                  08h
//   status BUSY, PRINTING, PROCESSING, INITIALIZING, WARMING_UP, WAITING,
//     IO_ACTIVE, MANUAL_FEED or POWER_SAVE                                         10h
//   none of these (status 0, or only TONER_LOW or PAGE_PUNT)                       90h
//   PAPER_OUT adds 20h to the above (and alone gives 28h: out of paper is an error)
// so that only a printer with nothing to report is ready, as 90h means "not busy, selected".
uint8_t spoolerStatusByte(const SpoolerPrinter& printer) noexcept;

class SpoolerPrinters final : public Printers {
public:
    // The first three printers, the default printer first and then in the spooler's order,
    // each with its state at the time of the call; empty when the spooler lists none.
    static std::vector<SpoolerPrinter> list();

    // Both ask the spooler afresh on every call.
    uint16_t count() noexcept override;
    uint8_t status(uint16_t n) noexcept override;
};

}  // namespace boxkit
