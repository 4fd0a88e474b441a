// `boxkit run`: a script on the simulated PC or the host PC, reported as text or JSON, as a
// picture, or live.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pc/simpc.hpp"
#include "pc/trace.hpp"
#include "render/text.hpp"
#include "screen/textscreen.hpp"
#include "script/json.hpp"
#include "script/script.hpp"
#include "tool/commands.hpp"
#include "tool/machine.hpp"
#include "tool/display.hpp"

namespace boxkit::tool {

namespace {

struct RunOptions {
    std::string script;
    std::string mode = "3";
    std::string kbflags = "0";
    MachineOptions machine;
    std::string screen;
    std::string format = "text";
    bool trace = false;
    DisplayOptions display;
};

// A bad option or unreadable input: reported as the tool's own message.
struct UsageError {
    std::string message;
};

// A byte written in decimal or with 0x in hex.
uint8_t byteOption(const std::string& name, const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    unsigned value = 0;
    bool ok = !digits.empty() && digits.size() <= 8;
    for (const char c : digits) {
        const bool dec = c >= '0' && c <= '9';
        const bool hx = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!dec && !(hex && hx)) {
            ok = false;
            break;
        }
        value = value * (hex ? 16u : 10u) + static_cast<unsigned>(dec ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (!ok || value > 255)
        throw UsageError{name + " takes a number from 0 to 255, in decimal or as 0x hex, not '" + text + "'"};
    return static_cast<uint8_t>(value);
}

std::string readAll(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

std::string readFile(const std::string& path, const std::string& what) {
    const UsageError unreadable{"cannot read " + what + " '" + path + "'"};
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw UsageError{unreadable.message + ": it is a folder"};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError{unreadable.message + ": " + std::strerror(errno)};
    try {
        std::string bytes = readAll(in);
        if (in.bad()) throw unreadable;
        return bytes;
    } catch (const std::ios_base::failure&) {
        throw unreadable;
    }
}

// Gathers what the JSON and text reports need while the script runs.
class RunObserver final : public script::Observer {
public:
    explicit RunObserver(TraceRecorder* trace) : trace_(trace) {}
    void routineEntered(std::string_view name, script::SourcePos at) override {
        if (trace_) trace_->call(std::string(name), at.line);
    }
    void callResult(const script::Statement& s, std::string_view name, const Value& result) override {
        results.push_back({s.pos.line, std::string(name), result});
    }
    void printed(const script::Statement&, const Value& value) override { printedValues.push_back(value); }
    void slept(uint64_t milliseconds) override {
        if (session) session->slept(milliseconds);
    }
    int keyWanted() override { return session ? session->keyWanted() : 0; }

    std::vector<script::CallRecord> results;
    std::vector<Value> printedValues;
    ScreenSession* session = nullptr;

private:
    TraceRecorder* trace_;
};

int runScript(const RunOptions& o) {
    std::unique_ptr<Machine> machine;
    std::string source;
    std::string file;
    Display display;
    try {
        try {
            display = resolveDisplay(o.display, o.format);
        } catch (const DisplayError& e) {
            throw UsageError{e.what()};
        }
        if (o.trace && o.format != "json") throw UsageError{"--trace needs --format json"};
        const uint8_t mode = byteOption("--mode", o.mode);
        const uint8_t kbflags = byteOption("--kbflags", o.kbflags);
        std::string image;
        if (!o.screen.empty()) {
            image = readFile(o.screen, "screen file");
            if (image.size() != screenBytes)
                throw UsageError{"--screen needs a file of exactly 4000 bytes; '" + o.screen + "' has " +
                                 std::to_string(image.size())};
        }
        if (o.script == "-") {
            file = "<stdin>";
            source = readAll(std::cin);
        } else {
            file = o.script;
            source = readFile(o.script, "script");
        }
        // Last: mapped drives move the process away from the folder the files are named from.
        machine = buildMachine(o.machine);
        SimPc& pc = machine->screen();
        pc.setMode(mode);
        pc.keyboardFlags().store(kbflags);
        if (!image.empty()) image.copy(reinterpret_cast<char*>(pc.videoMemory(segmentFor(mode))), screenBytes);
    } catch (const UsageError& e) {
        std::cerr << "boxkit run: " << e.message << "\n";
        return usageStatus;
    } catch (const MachineError& e) {
        std::cerr << "boxkit run: " << e.what() << "\n";
        return usageStatus;
    }
    SimPc& pc = machine->screen();

    TraceRecorder trace;
    if (o.trace) pc.attach(&trace);
    RunObserver observer(o.trace ? &trace : nullptr);
    ScreenSession session(display, pc);
    observer.session = &session;
    try {
        script::ParseOptions parseOptions;
        parseOptions.file = file;
        const script::Program program = script::parse(source, parseOptions);
        script::Interpreter interpreter(pc, machine->pc(), &observer);
        interpreter.run(program);
    } catch (const script::ScriptError& e) {
        session.abandon();
        std::cerr << e.what() << "\n";
        return usageStatus;
    }
    pc.attach(nullptr);

    if (o.format != "json") return session.finish(observer.printedValues);
    const script::MachineState state{machine->keyboardFlags(), machine->currentDirectory()};
    std::string out = script::runJson(pc, state, observer.results, o.trace ? &trace : nullptr)
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += '\n';
    return emit(display, out);
}

}  // namespace

void addRunCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand("run", "Run a script on the simulated or the host PC and report the screen");
    run->add_option("SCRIPT", options->script, "The script to run, or - for standard input")->required()->type_name("");
    run->add_option("--mode", options->mode, "BIOS video mode at start, 0 to 255 (decimal or 0x hex)")
        ->type_name("N")
        ->default_str("3");
    run->add_option("--kbflags", options->kbflags, "Keyboard status byte at start, 0 to 255 (decimal or 0x hex)")
        ->type_name("N")
        ->default_str("0");
    addMachineOptions(*run, options->machine);
    run->add_option("--screen", options->screen, "A file of 4000 bytes to start the start mode's screen with")->type_name("FILE");
    run->add_option("--format", options->format, "Output: text, json, ansi, html, png or gif")->type_name("FORMAT")->default_str("text");
    run->add_flag("--trace", options->trace, "With --format json: add the trace of what the routines did");
    addDisplayOptions(*run, options->display, true, true);
    run->callback([options, &status] { status = runScript(*options); });
}

}  // namespace boxkit::tool
