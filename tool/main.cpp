// The boxkit command: subcommands registered from their own files.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "tool/commands.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Calls the text-screen, string and machine routines on a simulated PC.", "boxkit"};
    app.set_version_flag("--version", std::string("boxkit ") + BOXKIT_VERSION, "Print the version and exit");
    app.require_subcommand(1);
    int status = 0;
    try {
        boxkit::tool::addRunCommand(app, status);
        boxkit::tool::addDemoCommand(app, status);
        boxkit::tool::addReplCommand(app, status);
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return closeStandardOutput(app.exit(e));
        } catch (const CLI::CallForAllHelp& e) {
            return closeStandardOutput(app.exit(e));
        } catch (const CLI::CallForVersion& e) {
            return closeStandardOutput(app.exit(e));
        } catch (const CLI::ParseError& e) {
            // A first word that names no command says more than CLI11's complaint about it.
            if (argc > 1 && argv[1][0] != '-' && app.get_subcommands(
                    [&](CLI::App* sub) { return sub->get_name() == argv[1]; }).empty())
                std::cerr << "boxkit: unknown command '" << boxkit::shown(argv[1]) << "'";
            else
                std::cerr << "boxkit: " << boxkit::shown(e.what());
            std::cerr << "\nRun 'boxkit --help' for more information.\n";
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
