// The boxkit command: subcommands registered from their own files.
#include <iostream>

#include "tool/commands.hpp"

int main(int argc, char** argv) {
    CLI::App app{"Calls the text-screen, string and machine routines on a simulated PC.", "boxkit"};
    app.set_version_flag("--version", std::string("boxkit ") + BOXKIT_VERSION, "Print the version and exit");
    app.require_subcommand(1);
    int status = 0;
    boxkit::tool::addRunCommand(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "boxkit: " << e.what() << "\nRun 'boxkit --help' for more information.\n";
        return boxkit::tool::usageStatus;
    }
    return status;
}
