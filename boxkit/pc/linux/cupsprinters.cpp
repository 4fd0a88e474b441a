#include <boxkit/pc/linux/cupsprinters.hpp>

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <boxkit/pc/linux/dynlib.hpp>

namespace boxkit {

// The print system's library, loaded when printers are first asked for: a run that never asks
// does not pay for loading it and the many libraries it needs.
struct CupsLibrary {
    bool loaded = false;
    decltype(&::cupsServer) cupsServer = nullptr;
    decltype(&::ippPort) ippPort = nullptr;
    decltype(&::httpConnect2) httpConnect2 = nullptr;
    decltype(&::cupsEncryption) cupsEncryption = nullptr;
    decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
    decltype(&::ippNewRequest) ippNewRequest = nullptr;
    decltype(&::ippAddStrings) ippAddStrings = nullptr;
    decltype(&::cupsDoRequest) cupsDoRequest = nullptr;
    decltype(&::cupsLastError) cupsLastError = nullptr;
    decltype(&::ippFirstAttribute) ippFirstAttribute = nullptr;
    decltype(&::ippNextAttribute) ippNextAttribute = nullptr;
    decltype(&::ippGetGroupTag) ippGetGroupTag = nullptr;
    decltype(&::ippGetName) ippGetName = nullptr;
    decltype(&::ippGetString) ippGetString = nullptr;
    decltype(&::ippGetInteger) ippGetInteger = nullptr;
    decltype(&::ippGetBoolean) ippGetBoolean = nullptr;
    decltype(&::ippGetCount) ippGetCount = nullptr;
    decltype(&::cupsGetDefault2) cupsGetDefault2 = nullptr;
    decltype(&::httpClose) httpClose = nullptr;
    decltype(&::ippDelete) ippDelete = nullptr;
};

namespace {

CupsLibrary loadCups() {
    CupsLibrary c;
    DynamicLibrary lib("libcups.so.2");
    lib.bind("cupsServer", c.cupsServer);
    lib.bind("ippPort", c.ippPort);
    lib.bind("httpConnect2", c.httpConnect2);
    lib.bind("cupsEncryption", c.cupsEncryption);
    lib.bind("httpSetTimeout", c.httpSetTimeout);
    lib.bind("ippNewRequest", c.ippNewRequest);
    lib.bind("ippAddStrings", c.ippAddStrings);
    lib.bind("cupsDoRequest", c.cupsDoRequest);
    lib.bind("cupsLastError", c.cupsLastError);
    lib.bind("ippFirstAttribute", c.ippFirstAttribute);
    lib.bind("ippNextAttribute", c.ippNextAttribute);
    lib.bind("ippGetGroupTag", c.ippGetGroupTag);
    lib.bind("ippGetName", c.ippGetName);
    lib.bind("ippGetString", c.ippGetString);
    lib.bind("ippGetInteger", c.ippGetInteger);
    lib.bind("ippGetBoolean", c.ippGetBoolean);
    lib.bind("ippGetCount", c.ippGetCount);
    lib.bind("cupsGetDefault2", c.cupsGetDefault2);
    lib.bind("httpClose", c.httpClose);
    lib.bind("ippDelete", c.ippDelete);
    c.loaded = lib.complete();
    return c;
}

// The library's functions; null when it cannot be loaded, as if no scheduler answered.
const CupsLibrary* cups() {
    static const CupsLibrary loaded = loadCups();
    return loaded.loaded ? &loaded : nullptr;
}

bool isKeyword(std::string_view reason, std::string_view keyword) {
    return reason.substr(0, keyword.size()) == keyword &&
           (reason.size() == keyword.size() || reason[keyword.size()] == '-');
}

bool hasReason(const CupsPrinter& p, std::string_view keyword) {
    return std::any_of(p.reasons.begin(), p.reasons.end(),
                       [&](const std::string& r) { return isKeyword(r, keyword); });
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Destination names compare without regard to case, as the scheduler matches them.
bool nameLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

bool nameEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

struct HttpClose {
    void operator()(http_t* h) const { cups()->httpClose(h); }
};
struct IppDelete {
    void operator()(ipp_t* i) const { cups()->ippDelete(i); }
};

// Gives up on a request as soon as the answer is late.
int giveUp(http_t*, void*) { return 0; }

}  // namespace

uint8_t cupsStatusByte(const CupsPrinter& p) noexcept {
    if (hasReason(p, "offline") || hasReason(p, "timed-out")) return prnTimeout;
    uint8_t status;
    if (p.state == IPP_PSTATE_STOPPED || !p.accepting) {
        status = prnIoError;
    } else if (p.state == IPP_PSTATE_PROCESSING) {
        status = prnSelected;
    } else if (p.state == IPP_PSTATE_IDLE) {
        const bool otherError = std::any_of(p.reasons.begin(), p.reasons.end(), [](const std::string& r) {
            return endsWith(r, "-error") && !isKeyword(r, "media-empty") && !isKeyword(r, "media-needed");
        });
        status = otherError ? prnIoError : prnReady;
    } else {
        return prnTimeout;
    }
    if (hasReason(p, "media-empty") || hasReason(p, "media-needed")) status |= prnOutOfPaper;
    return status;
}

CupsPrinters::CupsPrinters(std::string server, CupsLimits limits) : server_(std::move(server)), limits_(limits) {}

// The host and port asked, once the library is there to say which are the defaults.
void CupsPrinters::resolve(const CupsLibrary& c) const {
    if (resolved_) return;
    resolved_ = true;
    std::string server = server_;
    if (server.empty()) {
        host_ = c.cupsServer();
        port_ = c.ippPort();
        return;
    }
    port_ = c.ippPort();
    const auto colon = server.rfind(':');
    if (server[0] != '/' && colon != std::string::npos && colon + 1 < server.size() &&
        server.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
        (server.find(':') == colon || server[colon - 1] == ']')) {
        port_ = std::atoi(server.c_str() + colon + 1);
        server.resize(colon);
    }
    if (server.size() >= 2 && server.front() == '[' && server.back() == ']') server = server.substr(1, server.size() - 2);
    host_ = std::move(server);
}

std::optional<std::vector<CupsPrinter>> CupsPrinters::list() const {
    const CupsLibrary* lib = cups();
    if (lib == nullptr) return std::nullopt;
    const CupsLibrary& c = *lib;
    resolve(c);
    std::unique_ptr<http_t, HttpClose> http(c.httpConnect2(host_.c_str(), port_, nullptr, AF_UNSPEC, c.cupsEncryption(),
                                                           1, limits_.connectMs, nullptr));
    if (!http) return std::nullopt;
    c.httpSetTimeout(http.get(), limits_.answerSeconds, giveUp, nullptr);

    ipp_t* request = c.ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char* const wanted[] = {"printer-name", "printer-state", "printer-is-accepting-jobs",
                                         "printer-state-reasons"};
    c.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    std::unique_ptr<ipp_t, IppDelete> answer(c.cupsDoRequest(http.get(), request, "/"));
    const ipp_status_t st = c.cupsLastError();
    std::vector<CupsPrinter> printers;
    if (st == IPP_STATUS_ERROR_NOT_FOUND) return printers;  // a scheduler with no queues
    if (!answer || st > IPP_STATUS_OK_EVENTS_COMPLETE) return std::nullopt;

    for (ipp_attribute_t* a = c.ippFirstAttribute(answer.get()); a != nullptr;) {
        while (a != nullptr && c.ippGetGroupTag(a) != IPP_TAG_PRINTER) a = c.ippNextAttribute(answer.get());
        if (a == nullptr) break;
        CupsPrinter p;
        for (; a != nullptr && c.ippGetGroupTag(a) == IPP_TAG_PRINTER; a = c.ippNextAttribute(answer.get())) {
            const char* name = c.ippGetName(a);
            if (name == nullptr) continue;
            const std::string_view n(name);
            if (n == "printer-name") {
                if (const char* v = c.ippGetString(a, 0, nullptr)) p.name = v;
            } else if (n == "printer-state") {
                p.state = c.ippGetInteger(a, 0);
            } else if (n == "printer-is-accepting-jobs") {
                p.accepting = c.ippGetBoolean(a, 0) != 0;
            } else if (n == "printer-state-reasons") {
                for (int i = 0; i < c.ippGetCount(a); ++i) {
                    const char* v = c.ippGetString(a, i, nullptr);
                    if (v != nullptr && std::string_view(v) != "none") p.reasons.emplace_back(v);
                }
            }
        }
        if (!p.name.empty()) printers.push_back(std::move(p));
    }

    // The user's default (LPDEST, PRINTER, lpoptions) or else the scheduler's; an
    // instance name "queue/instance" stands for its queue.
    std::string dflt;
    if (const char* d = c.cupsGetDefault2(http.get())) dflt = d;
    if (const auto slash = dflt.find('/'); slash != std::string::npos) dflt.resize(slash);

    std::sort(printers.begin(), printers.end(),
              [](const CupsPrinter& a, const CupsPrinter& b) { return nameLess(a.name, b.name); });
    const auto d = std::find_if(printers.begin(), printers.end(),
                                [&](const CupsPrinter& p) { return nameEqual(p.name, dflt); });
    if (d != printers.end()) std::rotate(printers.begin(), d, d + 1);
    if (printers.size() > 3) printers.resize(3);
    return printers;
}

uint16_t CupsPrinters::count() noexcept {
    try {
        const auto printers = list();
        return printers ? static_cast<uint16_t>(printers->size()) : 0;
    } catch (...) {
        return 0;
    }
}

uint8_t CupsPrinters::status(uint16_t n) noexcept {
    try {
        const auto printers = list();
        if (!printers || n >= printers->size()) return prnTimeout;
        return cupsStatusByte((*printers)[n]);
    } catch (...) {
        return prnTimeout;
    }
}

}  // namespace boxkit
