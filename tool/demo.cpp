// `boxkit demo`: the built-in demo script, always on the simulated PC, shown live.
#include <iostream>
#include <memory>

#include <boxkit/context/machine.hpp>
#include <boxkit/io/output.hpp>
#include <boxkit/pc/simpc.hpp>
#include "tool/commands.hpp"
#include "tool/demo_script.hpp"
#include "tool/display.hpp"

namespace boxkit::tool {

namespace {

// The demo's machine: simulated, with a ready printer and a busy one, and the folder the demo
// makes current.
std::unique_ptr<Machine> demoMachine() {
    MachineConfig config;
    config.simulatedPrinters = {0x90, 0x10};
    config.directory = MachineConfig::Directory::Memory;
    config.folders = {"/tmp"};
    return Machine::build(config);
}

}  // namespace

void addDemoCommand(CLI::App& app, int& status) {
    // Shared, because this function returns before parsing starts: the options added below keep
    // references into the object, and the callback's copy of the pointer keeps it alive until it
    // has run.
    auto options = std::make_shared<DisplayOptions>();
    // Set by hand, since addDisplayOptions gives --live to run only.
    options->live = true;
    CLI::App* demo = app.add_subcommand("demo", "Show the routines at work: boxes opening and closing, text, colours, fields");
    addDisplayOptions(*demo, *options, DisplayCommand::Demo);
    demo->callback([options, &status] {
        Display display;
        try {
            // Text is the one format that resolveDisplay accepts together with live.
            display = resolveDisplay(*options, "text");
        } catch (const DisplayError& e) {
            std::cerr << "boxkit demo: " << shown(e.what()) << "\n";
            status = usageStatus;
            return;
        }
        // Declared after display and before session, so that session is destroyed first: it refers
        // to both, and its destructor still calls into pc.
        const std::unique_ptr<Machine> machine = demoMachine();
        SimPc& pc = machine->sim();
        ScreenSession session(display, pc);
        // Both handlers hold session by reference, so the script may run only while session
        // exists.
        machine->setSleepHandler([&session](uint64_t ms) { session.slept(ms); });
        machine->setKeyHandler([&session] { return session.keyWanted(); });
        Spool printed;
        ScriptRun run;
        run.file = "demo.bk";
        if (session.printsValues()) {
            run.printed = &printed;
            run.charset = session.charset();
        }
        try {
            const Machine::Claim claim(*machine, "boxkit demo");
            machine->run(claim, demoScript, run);
        } catch (const MachineError& e) {
            // Gives the terminal back first, so that the message lands on the normal screen.
            session.abandon();
            std::cerr << shown(e.what()) << "\n";
            status = 1;
            return;
        }
        status = session.finish(printed);
    });
}

}  // namespace boxkit::tool
