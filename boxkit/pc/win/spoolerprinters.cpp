/*
 * Takes a snapshot of the spooler's printers and turns a printer's status and attribute bits into
 * a BIOS status byte. The count and status queries each build a new snapshot, so an index may mean
 * another printer once the spooler's list changes. In both, a failure becomes zero printers or a
 * timeout, not an exception.
 */
#include <boxkit/pc/win/spoolerprinters.hpp>

#include <windows.h>
#include <winspool.h>

#include <memory>

#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/pc/win/wide.hpp>

namespace boxkit {

uint8_t spoolerStatusByte(const SpoolerPrinter& p) noexcept {
    const uint32_t s = p.status;
    if ((p.attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0 ||
        (s & (PRINTER_STATUS_OFFLINE | PRINTER_STATUS_NOT_AVAILABLE | PRINTER_STATUS_SERVER_UNKNOWN)) != 0)
        return prnTimeout;
    constexpr uint32_t errors = PRINTER_STATUS_ERROR | PRINTER_STATUS_PAUSED | PRINTER_STATUS_PENDING_DELETION |
                                PRINTER_STATUS_USER_INTERVENTION | PRINTER_STATUS_DOOR_OPEN |
                                PRINTER_STATUS_NO_TONER | PRINTER_STATUS_OUTPUT_BIN_FULL |
                                PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_PAPER_PROBLEM | PRINTER_STATUS_PAPER_OUT;
    constexpr uint32_t busy = PRINTER_STATUS_BUSY | PRINTER_STATUS_PRINTING | PRINTER_STATUS_PROCESSING |
                              PRINTER_STATUS_INITIALIZING | PRINTER_STATUS_WARMING_UP | PRINTER_STATUS_WAITING |
                              PRINTER_STATUS_IO_ACTIVE | PRINTER_STATUS_MANUAL_FEED | PRINTER_STATUS_POWER_SAVE;
    // Errors outrank busy bits: PRINTING with PAPER_JAM gives 08h, not 10h.
    uint8_t status = (s & errors) != 0 ? prnIoError : (s & busy) != 0 ? prnSelected : prnReady;
    if ((s & PRINTER_STATUS_PAPER_OUT) != 0) status = static_cast<uint8_t>(status | prnOutOfPaper);
    return status;
}

std::vector<SpoolerPrinter> SpoolerPrinters::list() {
    std::vector<SpoolerPrinter> out;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD need = 0;
    DWORD count = 0;
    // Without a buffer this call only reports the bytes needed. If the list outgrows that size
    // before the second call, that call fails and the result is empty.
    EnumPrintersW(flags, nullptr, 2, nullptr, 0, &need, &count);
    if (need == 0) return out;
    std::unique_ptr<BYTE[]> buf(new BYTE[need]);
    if (!EnumPrintersW(flags, nullptr, 2, buf.get(), need, &need, &count)) return out;
    // The records' string pointers lead into buf, so it must outlive the loop that copies the
    // names.
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.get());

    std::wstring fallback;
    DWORD len = 0;
    GetDefaultPrinterW(nullptr, &len);
    std::wstring defaultName(len, L'\0');
    // The length includes the terminating null; left in, it would make the comparison with each
    // printer's name fail.
    if (len == 0 || !GetDefaultPrinterW(defaultName.data(), &len)) defaultName.clear();
    else defaultName.resize(len - 1);

    std::vector<SpoolerPrinter> rest;
    for (DWORD i = 0; i < count; ++i) {
        SpoolerPrinter p{narrow(info[i].pPrinterName ? info[i].pPrinterName : L""), info[i].Status,
                         info[i].Attributes};
        if (!defaultName.empty() && info[i].pPrinterName != nullptr && defaultName == info[i].pPrinterName)
            out.push_back(std::move(p));
        else
            rest.push_back(std::move(p));
    }
    for (auto& p : rest) out.push_back(std::move(p));
    // Cut only after the default printer has moved to the front, so it stays even when the spooler
    // lists it fifth.
    if (out.size() > 3) out.resize(3);
    return out;
}

uint16_t SpoolerPrinters::count() noexcept {
    try {
        return static_cast<uint16_t>(list().size());
    } catch (...) {
        return 0;
    }
}

uint8_t SpoolerPrinters::status(uint16_t n) noexcept {
    try {
        const auto printers = list();
        // Indexes start at 0: with two printers, n = 2 already reads as a timeout.
        return n < printers.size() ? spoolerStatusByte(printers[n]) : prnTimeout;
    } catch (...) {
        return prnTimeout;
    }
}

std::unique_ptr<Printers> hostPrinters(PrinterSource) { return std::make_unique<SpoolerPrinters>(); }

}  // namespace boxkit
