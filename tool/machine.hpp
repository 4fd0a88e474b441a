// The machine a subcommand runs its routines on: the simulated PC, or the host PC whose
// printers, caps lock and folders are the host's. Subcommands that run routines add the same
// options (--machine, --printers, --drive) and build their machine from them.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boxkit/context/machine.hpp>

namespace boxkit::tool {

// The options as given; checked only when the machine is built.
struct MachineOptions {
    std::string machine = "sim";        // sim or host
    std::string printers;               // cups, lp or a hex list; empty: the machine's default
    bool printersGiven = false;
    std::vector<std::string> drives;    // "C=DIR", in order; the first is the current drive
};

// Adds --machine, --printers and --drive to the subcommand, stored in options (which must
// outlive the parse).
void addMachineOptions(CLI::App& command, MachineOptions& options);

// The machine the options describe, on the machine context every front end stands on. With
// drives mapped the process moves into the current drive's folder, so read files named relative
// to the starting folder before this. Throws MachineError (a bad option is BadArgument), said as
// the tool says usage errors.
// start holds how the machine starts (mode, keyboard byte, screen); the options add the rest.
std::unique_ptr<Machine> buildMachine(const MachineOptions& options, MachineConfig start = {});

// "90,10": printer status bytes in hex, at most three; the empty list means none.
// Throws MachineError BadArgument.
std::vector<uint8_t> printerList(const std::string& text);

}  // namespace boxkit::tool
