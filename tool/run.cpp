// `boxkit run`: a script on the simulated PC or the host PC, reported as text or JSON, as a
// picture, or live.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <utility>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <boxkit/context/machine.hpp>
#include <boxkit/pc/simpc.hpp>
#include <boxkit/render/text.hpp>
#include <boxkit/script/script.hpp>
#include "tool/commands.hpp"
#include "tool/machine.hpp"
#include "tool/display.hpp"
#include "tool/emitdos.hpp"
#include "tool/input.hpp"
#include <boxkit/io/output.hpp>

namespace boxkit::tool {

namespace {

// Carries a `run` command line from its options to an exit status. addRunCommand binds the options
// to one shared RunOptions, and its callback passes them to runScript, whose return value becomes
// the status. runScript works in two stages. The first checks the options, reads the inputs, opens
// the outputs and builds the machine, and any failure it reports there ends the command before the
// script starts. The second runs the script, then writes the call file if one was asked for, and
// last the report or the session's output.
struct RunOptions {
    std::string script;
    // Kept as text, like kbflags, so that byteOption can accept hex and quote the user's own words
    // when it refuses them.
    std::string mode = "3";
    std::string kbflags = "0";
    MachineOptions machine;
    std::string screen;
    // Tells `--screen ""`, which is refused, from no --screen at all; emitDosGiven does the same
    // for --emit-dos.
    bool screenGiven = false;
    std::string format = "text";
    bool trace = false;
    std::string emitDos;
    bool emitDosGiven = false;
    DisplayOptions display;
};

// A bad option or unreadable input: reported as the tool's own message.
struct UsageError {
    std::string message;
};

// A byte written in decimal or with 0x in hex.
uint8_t byteOption(const std::string& name, const std::string& text) {
    // A bare "0x" is too short to count as hex, so it is read as decimal and refused at the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    unsigned value = 0;
    // Eight digits cannot overflow the 32-bit value: 99999999 and FFFFFFFF both fit. Leading zeros
    // count too, so 000000003 is refused.
    bool ok = !digits.empty() && digits.size() <= 8;
    for (const char c : digits) {
        const bool dec = c >= '0' && c <= '9';
        const bool hx = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!dec && !(hex && hx)) {
            ok = false;
            break;
        }
        // Setting bit 20h makes a letter lower case, so F gives 'f' - 'a' + 10 = 15. For 0x1F the
        // value goes 1, then 1 * 16 + 15 = 31.
        value = value * (hex ? 16u : 10u) + static_cast<unsigned>(dec ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (!ok || value > 255)
        throw UsageError{name + " takes a number from 0 to 255, in decimal or as 0x hex, not '" + text + "'"};
    return static_cast<uint8_t>(value);
}

// The file's own status of the font, for the check that --out does not name it.
void addFontId(std::vector<FileId>& inputs, const std::string& path) {
    FileId id{"the --font file", path};
    // A path that cannot be identified adds nothing and raises no error here.
    if (identify(path, id.dev, id.ino)) inputs.push_back(std::move(id));
}

int runScript(const RunOptions& o) {
    // Declared outside the try because the second stage uses them; source has to keep the script's
    // bytes while the machine reads them through a view.
    std::unique_ptr<Machine> machine;
    std::unique_ptr<Output> emitOut;
    InputBytes source;
    std::string file;
    Display display;
    std::unique_ptr<Output> out;
    try {
        // The inner try turns a DisplayError into a UsageError, so that it gets the same prefix
        // and status as the other option errors.
        try {
            display = resolveDisplay(o.display, o.format);
        } catch (const DisplayError& e) {
            throw UsageError{e.what()};
        }
        // Tests the resolved format, not the text of --format.
        if (o.trace && display.format != Format::Json) throw UsageError{"--trace needs --format json"};
        const uint8_t mode = byteOption("--mode", o.mode);
        const uint8_t kbflags = byteOption("--kbflags", o.kbflags);
        if (o.screenGiven && o.screen.empty()) throw UsageError{"--screen needs a file name"};
        if (o.emitDosGiven && o.emitDos.empty()) throw UsageError{"--emit-dos needs a file name (or - for standard output)"};
        std::vector<FileId> inputs;
        std::string image;
        if (!o.screen.empty()) {
            // Reading stops at the limit, so the size of a longer file is unknown and the message
            // can only say "more".
            Input in = readInput(o.screen, "screen file", "the --screen file", screenBytes);
            if (in.bytes.size() != screenBytes || in.truncated)
                throw UsageError{"--screen needs a file of exactly 4000 bytes; '" + shown(o.screen) + "' has " +
                                 (in.truncated ? "more" : std::to_string(in.bytes.size()))};
            inputs.push_back(in.id);
            image = std::string(in.bytes.view());
        }
        Input script = readInput(o.script, "script", "the script", maxScriptBytes);
        if (script.truncated)
            throw UsageError{(o.script == "-" ? std::string("the script on standard input") : "script '" + shown(o.script) + "'") +
                             " is larger than " + std::to_string(maxScriptBytes >> 20) + " MiB, the most a script may have"};
        file = o.script == "-" ? "<stdin>" : shown(o.script);
        // Only the bytes are moved out; script.regular and script.id are still needed below.
        source = std::move(script.bytes);
        // Through standard input too: `--out s.bk - < s.bk` would replace the script.
        if (o.script != "-" || script.regular) inputs.push_back(script.id);
        if (display.font && o.display.fontGiven) addFontId(inputs, o.display.font);
        // The list of inputs must be complete by now, because both outputs are checked against it
        // as they are opened.
        out = display.out.empty() ? std::make_unique<Output>() : std::make_unique<Output>(display.out, inputs, o.display.out, "--out");
        if (!o.emitDos.empty()) {
            if (o.emitDos == "-" && ::isatty(STDOUT_FILENO) != 0)
                throw UsageError{"--emit-dos - writes a binary call file; redirect standard output"};
            emitOut = o.emitDos == "-" ? std::make_unique<Output>() : std::make_unique<Output>(o.emitDos, inputs, o.emitDos, "--emit-dos");
            // Asks the opened outputs, not the option texts: `--emit-dos -` also collides with an
            // --out that was left out, as both then mean standard output.
            if (emitOut->sameAs(*out))
                throw UsageError{emitOut->toStandardOutput() && out->toStandardOutput()
                                     ? std::string("--emit-dos and --out both write standard output")
                                     : "--emit-dos and --out name the same file '" + shown(o.emitDos) + "'"};
        }
        // Last: mapped drives move the process away from the folder the files are named from.
        MachineConfig start;
        start.mode = mode;
        start.kbflags = kbflags;
        start.screen = std::move(image);
        machine = buildMachine(o.machine, std::move(start));
    } catch (const UsageError& e) {
        std::cerr << "boxkit run: " << shown(e.message) << "\n";
        return usageStatus;
    } catch (const InputError& e) {
        std::cerr << "boxkit run: " << shown(e.what()) << "\n";
        return usageStatus;
    } catch (const OutputError& e) {
        std::cerr << "boxkit run: " << shown(outputMessage(e)) << "\n";
        return outputStatus(e);
    } catch (const MachineError& e) {
        std::cerr << "boxkit run: " << shown(e.what()) << "\n";
        return usageStatus;
    }
    SimPc& pc = machine->sim();

    // The machine runs the script and gathers its report; the tool adds the live view or the
    // picture (the session) and the call file (the emitter).
    const bool json = display.format == Format::Json;
    // The spools are declared before run, which only points to them, and must last until the
    // report is written.
    Spool results;
    Spool events;
    Spool printed;
    ScreenSession session(display, pc);
    // Both handlers hold a reference to session, so the script may run only while this scope
    // lasts.
    machine->setSleepHandler([&session](uint64_t ms) { session.slept(ms); });
    machine->setKeyHandler([&session] { return session.keyWanted(); });
    ScriptRun run;
    run.file = file;
    if (json) run.results = &results;
    if (o.trace) run.trace = &events;
    if (session.printsValues()) {
        run.printed = &printed;
        run.charset = session.charset();
    }
    std::unique_ptr<DosEmitter> emitter;
    if (emitOut) emitter = std::make_unique<DosEmitter>(pc);
    // Null without --emit-dos.
    run.watcher = emitter.get();
    try {
        try {
            // The claim ends with the inner try, before the call file and the report are written.
            const Machine::Claim claim(*machine, "boxkit run");
            machine->run(claim, source.view(), run);
        } catch (const MachineError& e) {  // the script's error: FILE:LINE:COLUMN: message
            // On this path neither emitter->finish nor out->commit is reached. The message has no
            // "boxkit run:" prefix, since it starts with the script's name.
            session.abandon();
            std::cerr << shown(e.what()) << "\n";
            return usageStatus;
        }
        // Comes before the report, so a call file that fails leaves the report uncommitted.
        if (emitter) emitter->finish(*emitOut);

        if (!json) {
            session.finish(printed, *out);
            return 0;
        }
        machine->writeReport(*out, run);
        out->commit();
        return 0;
    } catch (const OutputError& e) {
        session.abandon();
        // A reader that closed the pipe early, as `head` does, gets no message, but the status
        // still tells of it.
        if (e.kind() != OutputError::Kind::BrokenPipe) std::cerr << "boxkit: " << shown(outputMessage(e)) << "\n";
        return outputStatus(e);
    } catch (const RenderError& e) {
        session.abandon();
        std::cerr << "boxkit: " << shown(e.what()) << "\n";
        return 1;
    }
}

}  // namespace

void addRunCommand(CLI::App& app, int& status) {
    // Parsing happens after this function returns; the copy held by the callback keeps the options
    // alive, and with them the raw pointers in the each() handlers.
    auto options = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand("run", "Run a script on the simulated or the host PC and report the screen");
    run->add_option("SCRIPT", options->script,
                    "The script to run, or - for standard input; at most " + std::to_string(maxScriptBytes >> 20) + " MiB")
        ->required()
        ->type_name("");
    // default_str only sets the help text. The value used comes from RunOptions, so the two must
    // be changed together.
    run->add_option("--mode", options->mode, "BIOS video mode at start, 0 to 255 (decimal or 0x hex)")
        ->type_name("N")
        ->default_str("3");
    run->add_option("--kbflags", options->kbflags, "Keyboard status byte at start, 0 to 255 (decimal or 0x hex)")
        ->type_name("N")
        ->default_str("0");
    addMachineOptions(*run, options->machine);
    run->add_option("--screen", options->screen, "A file of 4000 bytes to start the start mode's screen with")
        ->type_name("FILE")
        ->each([o = options.get()](const std::string&) { o->screenGiven = true; });
    run->add_option("--format", options->format, "Output: text, json, ansi, html, png or gif")->type_name("FORMAT")->default_str("text");
    run->add_flag("--trace", options->trace, "With --format json: add the trace of what the routines did");
    run->add_option("--emit-dos", options->emitDos, "Also write the routine calls, evaluated, as a call file for BOXKIT.COM (- for standard output)")
        ->type_name("FILE")
        ->each([o = options.get()](const std::string&) { o->emitDosGiven = true; });
    addDisplayOptions(*run, options->display, DisplayCommand::Run);
    // status is held by reference and must outlive the parse.
    run->callback([options, &status] { status = runScript(*options); });
}

}  // namespace boxkit::tool
