// The machine a subcommand runs its routines on: the simulated PC, or the host PC whose
// printers, caps lock and folders are the host's. Subcommands that run routines add the same
// options (--machine, --printers, --drive) and build their machine from them.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boxkit/pc/directory.hpp>
#include <boxkit/pc/pc.hpp>
#include <boxkit/pc/simpc.hpp>

namespace boxkit {
class HostPc;
}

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

// A bad machine option, said as the tool says usage errors.
class MachineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The machine built from the options. The screen (video memory, mode, recorder, pacing) is
// always the simulated PC's; the routines run on pc(), which is that same SimPc or the host PC
// wrapping it. Both share one directory service.
class Machine {
public:
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    SimPc& screen() noexcept { return *screen_; }
    Pc& pc() noexcept { return *pc_; }
    bool isHost() const noexcept { return host_ != nullptr; }

    // The keyboard status byte as the machine has it now: the simulated byte, with the lock
    // bits that the host's keyboard carries read from the host.
    uint8_t keyboardFlags();
    // The current directory as the change-directory service sees it: the host folder, or
    // with drives mapped the current drive's DOS path ("C:\REPORTS").
    std::string currentDirectory();

private:
    friend std::unique_ptr<Machine> buildMachine(const MachineOptions&);
    Machine() = default;
    std::unique_ptr<HostPc> host_;
    std::unique_ptr<SimPc> sim_;
    SimPc* screen_ = nullptr;
    Pc* pc_ = nullptr;
    std::shared_ptr<DirectoryService> dir_;
};

// Builds the machine. With drives mapped the process moves into the current drive's folder,
// so read files named relative to the starting folder before this. Throws MachineError.
std::unique_ptr<Machine> buildMachine(const MachineOptions& options);

// "90,10": printer status bytes in hex, at most three; the empty list means none.
// Throws MachineError.
std::vector<uint8_t> printerList(const std::string& text);

}  // namespace boxkit::tool
