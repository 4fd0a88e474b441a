// The subcommands of the boxkit tool. Each registers itself on the application; when chosen,
// its callback runs during parsing and leaves the process's exit status in `status`.
#pragma once

#include <CLI/CLI.hpp>

namespace boxkit::tool {

// Exit status of a usage error or of bad input.
inline constexpr int usageStatus = 2;

// `boxkit run [options] SCRIPT`
void addRunCommand(CLI::App& app, int& status);
// `boxkit demo [options]`
void addDemoCommand(CLI::App& app, int& status);
// `boxkit repl [options]`
void addReplCommand(CLI::App& app, int& status);

}  // namespace boxkit::tool
