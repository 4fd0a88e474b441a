// The Linux host's own printers and directory service.
#include <boxkit/pc/linux/cupsprinters.hpp>
#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/pc/linux/lpprinters.hpp>

namespace boxkit {

std::unique_ptr<Printers> hostPrinters(PrinterSource source) {
    if (source == PrinterSource::Lp) return std::make_unique<LpPrinters>();
    return std::make_unique<CupsPrinters>();
}

std::shared_ptr<DirectoryService> systemDirectory() { return std::make_shared<HostDirectory>(); }

// A Linux terminal is no cell screen of its own: the screen stays simulated, and the tool's
// live view shows it.
void attachHostScreen(HostPc&) {}

}  // namespace boxkit
