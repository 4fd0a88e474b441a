// What each state the print spooler reports gives as the BIOS printer status byte, and so ISPRN:
// only a printer with nothing to report is ready (90h).
#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <boxkit/pc/win/spoolerprinters.hpp>

namespace boxkit {
namespace {

TEST(SpoolerStatus, EachStateAsTheBiosByte) {
    const struct {
        uint32_t status;
        // The attributes are a separate word from the status: a queue set to work offline reports
        // status 0 and must still time out.
        uint32_t attributes;
        uint8_t byte;
    } cases[] = {
        {0, 0, 0x90},
        {PRINTER_STATUS_TONER_LOW, 0, 0x90},
        {PRINTER_STATUS_PAGE_PUNT, 0, 0x90},
        {0, PRINTER_ATTRIBUTE_WORK_OFFLINE, 0x01},
        {PRINTER_STATUS_OFFLINE, 0, 0x01},
        {PRINTER_STATUS_NOT_AVAILABLE, 0, 0x01},
        {PRINTER_STATUS_SERVER_UNKNOWN, 0, 0x01},
        {PRINTER_STATUS_OFFLINE | PRINTER_STATUS_PAPER_OUT, 0, 0x01},
        {PRINTER_STATUS_ERROR, 0, 0x08},
        {PRINTER_STATUS_PAUSED, 0, 0x08},
        {PRINTER_STATUS_PENDING_DELETION, 0, 0x08},
        {PRINTER_STATUS_USER_INTERVENTION, 0, 0x08},
        {PRINTER_STATUS_DOOR_OPEN, 0, 0x08},
        {PRINTER_STATUS_NO_TONER, 0, 0x08},
        {PRINTER_STATUS_OUTPUT_BIN_FULL, 0, 0x08},
        {PRINTER_STATUS_PAPER_JAM, 0, 0x08},
        {PRINTER_STATUS_PAPER_PROBLEM, 0, 0x08},
        {PRINTER_STATUS_PAPER_OUT, 0, 0x28},
        {PRINTER_STATUS_BUSY, 0, 0x10},
        {PRINTER_STATUS_PRINTING, 0, 0x10},
        {PRINTER_STATUS_PROCESSING, 0, 0x10},
        {PRINTER_STATUS_INITIALIZING, 0, 0x10},
        {PRINTER_STATUS_WARMING_UP, 0, 0x10},
        {PRINTER_STATUS_WAITING, 0, 0x10},
        {PRINTER_STATUS_IO_ACTIVE, 0, 0x10},
        {PRINTER_STATUS_MANUAL_FEED, 0, 0x10},
        {PRINTER_STATUS_POWER_SAVE, 0, 0x10},
        {PRINTER_STATUS_PRINTING | PRINTER_STATUS_PAUSED, 0, 0x08},  // an error wins over busy
    };
    // Each row is turned into a whole SpoolerPrinter. The flags are printed in hexadecimal on
    // failure, which makes them easy to match with the constants above.
    for (const auto& c : cases)
        EXPECT_EQ(spoolerStatusByte(SpoolerPrinter{"p", c.status, c.attributes}), c.byte)
            << std::hex << c.status << " " << c.attributes;
}

}  // namespace
}  // namespace boxkit
