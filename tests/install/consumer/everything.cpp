// Links every installed C++ library: a script run by the machine context on the host PC's back
// ends, its JSON report and its screen as text. Exits 0 when the box and the text are where the
// script put them.
#include <iostream>
#include <string>

#include <boxkit/context/machine.hpp>
#include <boxkit/io/sink.hpp>
#include <boxkit/render/text.hpp>

int main() {
    boxkit::MachineConfig config;
    config.kind = boxkit::MachineConfig::Kind::Host;
    config.printers = boxkit::MachineConfig::Printers::Simulated;
    config.directory = boxkit::MachineConfig::Directory::Process;
    config.realLocks = false;
    const auto machine = boxkit::Machine::build(config);
    boxkit::StringSink results;
    boxkit::ScriptRun run;
    run.results = &results;
    {
        const boxkit::Machine::Claim claim(*machine);
        machine->run(claim, "BXX(2, 10, 6, 30, 0x1F, 3, 8, \"\")\nPRNT(3, 12, \"Hello\", 0x1E)\n", run);
    }
    const std::string text = boxkit::screenText(machine->sim().screen(boxkit::Segment::B800));
    boxkit::StringSink report;
    machine->writeReport(report, run);
    std::cout << text.substr(81 * 2, 81 * 2);
    return text.substr(81 * 3, 81).find("│ Hello") != std::string::npos &&
                   report.text().starts_with(R"({"format":1,"mode":3,"results":[{"line":1,"name":"BXX",)")
               ? 0
               : 1;
}
