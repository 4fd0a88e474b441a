// The print system's destinations as the PC's printers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boxkit/pc/host/printers.hpp>

namespace boxkit {

// One destination's live state as the scheduler reports it.
struct CupsPrinter {
    std::string name;
    int state = 0;  // printer-state: 3 idle, 4 processing, 5 stopped
    bool accepting = false;
    std::vector<std::string> reasons;  // printer-state-reasons, without "none"

    bool operator==(const CupsPrinter&) const = default;
};

// The BIOS status byte for a destination's state:
//   offline or timed-out among the reasons          01h, whatever else holds
//   stopped, or not accepting jobs                  08h
//   processing                                      10h
//   idle and accepting, no other "-error" reason    90h (idle with another error: 08h)
//   media-empty or media-needed among the reasons   20h added to the above
// A reason matches a keyword when it is the keyword, or the keyword followed by a suffix
// such as "-error", "-warning" or "-report".
uint8_t cupsStatusByte(const CupsPrinter& printer) noexcept;

// Bounds on every request, so that a missing or stuck scheduler never holds up a caller.
// With no scheduler the answer comes at once; one that takes the connection and then says
// nothing costs about a second more than answerSeconds, which libcups spends waiting for an
// early reply after sending.
struct CupsLimits {
    int connectMs = 250;
    double answerSeconds = 0.5;
};

struct CupsLibrary;

class CupsPrinters final : public Printers {
public:
    // server: "host", "host:port" or the path of a local socket; empty for the scheduler
    // the client configuration names (CUPS_SERVER, client.conf, the built-in default). The
    // print system's library is loaded on the first question, not here; without it no
    // scheduler answers.
    explicit CupsPrinters(std::string server = {}, CupsLimits limits = {});

    // The first three destinations, the default destination first and then by name, each
    // with its state at the time of the call; nothing when the scheduler did not answer.
    std::optional<std::vector<CupsPrinter>> list() const;

    // Both ask the scheduler afresh on every call.
    uint16_t count() noexcept override;
    uint8_t status(uint16_t n) noexcept override;

private:
    void resolve(const CupsLibrary& c) const;

    std::string server_;
    CupsLimits limits_;
    mutable bool resolved_ = false;
    mutable std::string host_;
    mutable int port_ = 0;
};

}  // namespace boxkit
