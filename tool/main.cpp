// The boxkit command: subcommands registered from their own files.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tool/commands.hpp"
#include "tool/platform.hpp"
#include <boxkit/io/output.hpp>

namespace {

// What is still buffered for standard output (help, the REPL's answers) written and checked, and
// standard output closed, as every write of the tool is: a failure is an error, never a silent
// success.
int closeStandardOutput(int status) {
    std::cout.flush();
    const bool coutFailed = !std::cout;
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    int err = errno;
    // Closing is where some file systems report a failed write at last.
    bool closeFailed = false;
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
        closeFailed = true;
        err = errno;
    }
    if (!coutFailed && !flushFailed && !closeFailed) return status;
    if (status != 0) return status;
    if (err != EPIPE)
        std::cerr << "boxkit: cannot write standard output" << (err != 0 ? std::string(": ") + std::strerror(err) : "") << "\n";
    return 1;
}

struct Command {
    const char* name;
    void (*add)(CLI::App&, int&);
};

constexpr Command commands[] = {
    {"run", boxkit::tool::addRunCommand},
    {"demo", boxkit::tool::addDemoCommand},
    {"repl", boxkit::tool::addReplCommand},
};

// The command the words name: the first word that is no option (the tool itself takes none
// with a value), or null when there is none or it names no command.
const Command* chosenCommand(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        const std::string_view word = argv[k];
        if (word == "--") return nullptr;
        if (word.empty() || word[0] == '-') continue;
        for (const Command& c : commands)
            if (word == c.name) return &c;
        return nullptr;
    }
    return nullptr;
}

std::string inQuotes(std::string_view text) { return "'" + boxkit::shown(text) + "'"; }

// CLI11's complaint in the tool's own words: the option or argument named, with its value.
std::string usageMessage(const CLI::ParseError& e, CLI::App& cmd, bool top) {
    const std::vector<std::string> extras = cmd.remaining(false);
    for (const std::string& word : extras)
        if (word.size() > 1 && word[0] == '-') return "unknown option " + inQuotes(word.substr(0, word.find('=')));
    if (!extras.empty()) {
        if (top) return "unknown command " + inQuotes(extras.front());
        return "unexpected argument " + inQuotes(extras.front()) +
               (cmd.get_name() == "run" ? " (run takes one SCRIPT)" : " (" + cmd.get_name() + " takes no arguments)");
    }
    const std::string what = e.what();
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
        if (top) return "a command is needed: run, demo or repl";
        if (what.rfind("SCRIPT", 0) == 0) return "a SCRIPT to run is needed (a file, or - for standard input)";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        const std::string name = what.substr(0, what.find(':'));
        if (const CLI::Option* opt = cmd.get_option_no_throw(name)) {
            if (what.find(" missing") != std::string::npos) {
                const std::string type = opt->get_type_name();
                return name + " needs a value" + (type.empty() ? std::string() : " (" + type + ")");
            }
            if (what.find("At Most") != std::string::npos) {
                std::string given;
                for (const std::string& v : opt->results()) given += (given.empty() ? "" : ", ") + inQuotes(v);
                return name + " may be given once, not " + std::to_string(opt->results().size()) + " times" +
                       (given.empty() ? std::string() : " (" + given + ")");
            }
        }
    }
    return boxkit::shown(what);
}

}  // namespace

#ifndef _WIN32
std::vector<std::string> boxkit::tool::commandWords(int argc, char** argv) { return {argv, argv + argc}; }
#endif

int main(int rawArgc, char** rawArgv) {
    // The words as UTF-8 on every system, which is what every name inside boxkit is.
    std::vector<std::string> words = boxkit::tool::commandWords(rawArgc, rawArgv);
#ifdef _WIN32
    // Windows' own way to ask for help; no file name holds a '?'.
    for (std::string& w : words)
        if (w == "/?") w = "--help";
#endif
    std::vector<char*> wordPointers;
    for (std::string& w : words) wordPointers.push_back(w.data());
    wordPointers.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    char** argv = wordPointers.data();
    CLI::App app{"Calls the text-screen, string and machine routines on a simulated PC.", "boxkit"};
    const std::string version = std::string("boxkit ") + BOXKIT_VERSION;
    app.set_version_flag("--version", version, "Print the version and exit");
    app.require_subcommand(1);
    // Options begin with '-' on every system: on Windows "/scripts/a.bk" is a path, as there.
    app.allow_windows_style_options(false);
    int status = 0;
    try {
        // Only the chosen command's options are built; all of them when none is chosen, for
        // the help that lists them and for the message about a word that names none.
        const Command* chosen = chosenCommand(argc, argv);
        for (const Command& c : commands)
            if (chosen == nullptr || chosen == &c) c.add(app, status);
        for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
            sub->set_version_flag("--version", version, "Print the version and exit");
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return closeStandardOutput(app.exit(e));
        } catch (const CLI::CallForAllHelp& e) {
            return closeStandardOutput(app.exit(e));
        } catch (const CLI::CallForVersion& e) {
            return closeStandardOutput(app.exit(e));
        } catch (const CLI::ParseError& e) {
            CLI::App* sub = chosen != nullptr ? app.get_subcommand(chosen->name) : &app;
            const std::string prefix = chosen != nullptr ? std::string("boxkit ") + chosen->name : "boxkit";
            std::cerr << prefix << ": " << usageMessage(e, *sub, chosen == nullptr) << "\nRun '" << prefix
                      << " --help' for more information.\n";
            return boxkit::tool::usageStatus;
        }
    } catch (const std::bad_alloc&) {
        // Anywhere in the tool: the terminal has been given back by the unwinding, and nothing
        // half-written is left (an output file is renamed into place only at the end).
        std::cerr << "boxkit: out of memory\n";
        return 1;
    } catch (const std::length_error&) {
        std::cerr << "boxkit: out of memory\n";
        return 1;
    }
    return closeStandardOutput(status);
}
