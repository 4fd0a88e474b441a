// Links every installed C++ library: a script run on the host PC's back ends, its JSON report
// and its screen as text. Exits 0 when the box and the text are where the script put them.
#include <iostream>
#include <string>

#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/render/text.hpp>
#include <boxkit/io/sink.hpp>
#include <boxkit/report/json.hpp>
#include <boxkit/script/script.hpp>

int main() {
    boxkit::HostPc host;
    boxkit::HostSetup setup;
    setup.printers = boxkit::HostSetup::PrinterSource::Simulated;
    setup.realLocks = false;
    boxkit::configure(host, setup);
    boxkit::script::Interpreter interpreter(host.sim(), host);
    interpreter.run(boxkit::script::parse("BXX(2, 10, 6, 30, 0x1F, 3, 8, \"\")\nPRNT(3, 12, \"Hello\", 0x1E)\n"));
    const std::string text = boxkit::screenText(host.sim().screen(boxkit::Segment::B800));
    boxkit::StringSink report;
    const boxkit::report::Splice none = [](boxkit::Sink&) {};
    boxkit::report::writeRunJson(report, host.sim(), {host.sim().keyboardFlags().load(), "/"}, none, nullptr);
    std::cout << text.substr(81 * 2, 81 * 2);
    return text.substr(81 * 3, 81).find("│ Hello") != std::string::npos &&
                   report.text().starts_with(R"({"format":1,"mode":3,"results":[],)")
               ? 0
               : 1;
}
