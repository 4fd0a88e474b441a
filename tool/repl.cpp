// `boxkit repl`: statements typed one a line, run at once on the simulated PC, with the screen
// kept in view above the prompt.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <editline/readline.h>

#include "pc/directory.hpp"
#include "pc/simpc.hpp"
#include "render/text.hpp"
#include "script/script.hpp"
#include "tool/commands.hpp"
#include "tool/display.hpp"
#include "tool/machine.hpp"

namespace boxkit::tool {

namespace {

// Rows the REPL needs: the screen, a blank row, and at least two for the prompt and answers.
constexpr int replRows = screenRows + 3;

struct ReplOptions {
    DisplayOptions display;
    MachineOptions machine;
};

// One line of input: from libedit with editing and history on a terminal, else read plainly.
class LineReader {
public:
    explicit LineReader(bool edit) : edit_(edit) {
        if (edit_) {
            // Line editing in the terminal's own encoding, so that the PC's glyphs can be typed.
            std::setlocale(LC_CTYPE, "");
            rl_readline_name = "boxkit";
            using_history();
        }
    }
    std::optional<std::string> next(const char* prompt) {
        if (edit_) {
            char* line = readline(prompt);
            if (line == nullptr) return std::nullopt;
            std::string text(line);
            std::free(line);
            if (text.find_first_not_of(" \t") != std::string::npos) add_history(text.c_str());
            return text;
        }
        std::string text;
        if (!std::getline(std::cin, text)) return std::nullopt;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        return text;
    }

private:
    bool edit_;
};

// What a statement gave, as the REPL answers it.
std::string answer(const script::Statement& s, const Value& value, Charset charset) {
    switch (s.kind) {
        case script::Statement::Kind::Print: return script::valueText(value, charset);
        case script::Statement::Kind::Assign: return std::string(s.target()) + " = " + script::valueText(value, charset);
        case script::Statement::Kind::Call: break;
    }
    return "= " + script::valueText(value, charset);
}

int runRepl(const ReplOptions& o) {
    Display display;
    try {
        display = resolveDisplay(o.display, "text");
    } catch (const DisplayError& e) {
        std::cerr << "boxkit repl: " << e.what() << "\n";
        return usageStatus;
    }
    std::unique_ptr<Machine> machine;
    try {
        machine = buildMachine(o.machine);
    } catch (const MachineError& e) {
        std::cerr << "boxkit repl: " << e.what() << "\n";
        return usageStatus;
    }
    SimPc& pc = machine->screen();
    script::Interpreter interpreter(pc, machine->pc());

    const bool interactive = ::isatty(STDIN_FILENO) != 0;
    int rows = 0;
    int cols = 0;
    std::unique_ptr<LiveView> view;
    if (terminalSize(STDOUT_FILENO, rows, cols)) {
        if (rows >= replRows && cols >= screenCols)
            view = std::make_unique<LiveView>(pc, display, LiveView::Layout::Region, STDOUT_FILENO, rows, cols);
        else
            std::cerr << "boxkit repl: the terminal is " << cols << " x " << rows << ", smaller than the 80 x " << replRows
                      << " that shows the screen above the prompt; the screen follows as text when the session ends\n";
    }
    if (interactive)
        std::cout << "boxkit " << BOXKIT_VERSION << ": a statement a line, as PRNT(5, 10, \"Hello\", 0x1E); Ctrl-D ends\n"
                  << std::flush;

    const Charset charset = charsetFor(display, STDOUT_FILENO);
    LineReader reader(interactive && ::isatty(STDOUT_FILENO) != 0);
    uint32_t lineNo = 0;
    while (const std::optional<std::string> line = reader.next("boxkit> ")) {
        ++lineNo;
        try {
            script::ParseOptions parseOptions;
            parseOptions.file = "<repl>";
            parseOptions.firstLine = lineNo;
            parseOptions.assigned = interpreter.variableNames();
            const script::Program program = script::parse(*line, parseOptions);
            for (const script::Statement& s : program.statements) {
                if (view) view->resync();
                const Value value = interpreter.execute(s, parseOptions.file);
                if (view) view->draw();
                std::cout << answer(s, value, charset) << "\n";
            }
        } catch (const script::ScriptError& e) {
            if (view) view->draw();
            std::cout << std::flush;
            std::cerr << e.what() << "\n";
        }
        std::cout << std::flush;
    }
    if (interactive) std::cout << "\n";
    if (view) {
        view->finish();
        return 0;
    }
    std::cout << screenText(Snapshot::of(pc).bytes.data(), charsetFor(display, STDOUT_FILENO)) << std::flush;
    return 0;
}

}  // namespace

void addReplCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<ReplOptions>();
    CLI::App* repl = app.add_subcommand("repl", "Type statements and see the screen change after each");
    addDisplayOptions(*repl, options->display, false, false);
    addMachineOptions(*repl, options->machine);
    repl->callback([options, &status] { status = runRepl(*options); });
}

}  // namespace boxkit::tool
