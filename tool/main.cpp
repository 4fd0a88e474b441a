// The boxkit command: subcommands registered from their own files.
#include <iostream>

#include "tool/commands.hpp"

int main(int argc, char** argv) {
    CLI::App app{"Calls the text-screen, string and machine routines on a simulated PC.", "boxkit"};
    app.set_version_flag("--version", std::string("boxkit ") + BOXKIT_VERSION, "Print the version and exit");
    app.require_subcommand(1);
    int status = 0;
    boxkit::tool::addRunCommand(app, status);
    boxkit::tool::addDemoCommand(app, status);
    boxkit::tool::addReplCommand(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A first word that names no command says more than CLI11's complaint about it.
        if (argc > 1 && argv[1][0] != '-' && app.get_subcommands(
                [&](CLI::App* sub) { return sub->get_name() == argv[1]; }).empty())
            std::cerr << "boxkit: unknown command '" << argv[1] << "'";
        else
            std::cerr << "boxkit: " << e.what();
        std::cerr << "\nRun 'boxkit --help' for more information.\n";
        return boxkit::tool::usageStatus;
    }
    return status;
}
