// `boxkit demo`: the built-in demo script, always on the simulated PC, shown live.
#include <iostream>
#include <memory>

#include <boxkit/pc/directory.hpp>
#include <boxkit/pc/simpc.hpp>
#include <boxkit/script/script.hpp>
#include "tool/commands.hpp"
#include "tool/demo_script.hpp"
#include "tool/display.hpp"

namespace boxkit::tool {

namespace {

class DemoObserver final : public script::Observer {
public:
    explicit DemoObserver(ScreenSession& session) : session_(session) {}
    void printed(const script::Statement&, const Value& value) override { printedValues.push_back(value); }
    void slept(uint64_t milliseconds) override { session_.slept(milliseconds); }
    int keyWanted() override { return session_.keyWanted(); }
    std::vector<Value> printedValues;

private:
    ScreenSession& session_;
};

}  // namespace

static void prepareDemoPc(SimPc& pc) {
    // A ready printer and a busy one, and the folder the demo makes current.
    pc.setPrinters({0x90, 0x10});
    auto dir = std::make_shared<MemoryDirectory>();
    dir->add("/tmp");
    pc.setDirectory(dir);
}

void addDemoCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<DisplayOptions>();
    options->live = true;
    CLI::App* demo = app.add_subcommand("demo", "Show the routines at work: boxes opening and closing, text, colours, fields");
    addDisplayOptions(*demo, *options, DisplayCommand::Demo);
    demo->callback([options, &status] {
        Display display;
        try {
            display = resolveDisplay(*options, "text");
        } catch (const DisplayError& e) {
            std::cerr << "boxkit demo: " << shown(e.what()) << "\n";
            status = usageStatus;
            return;
        }
        SimPc pc;
        prepareDemoPc(pc);
        ScreenSession session(display, pc);
        DemoObserver observer(session);
        try {
            script::ParseOptions parseOptions;
            parseOptions.file = "demo.bk";
            const script::Program program = script::parse(demoScript, parseOptions);
            script::Interpreter(pc, &observer).run(program);
        } catch (const script::ScriptError& e) {
            session.abandon();
            std::cerr << shown(e.what()) << "\n";
            status = 1;
            return;
        }
        status = session.finish(observer.printedValues);
    });
}

}  // namespace boxkit::tool
