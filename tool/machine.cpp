/*
 * Turns the text of the machine options into a MachineConfig and builds the machine from it.
 * Parsing the command line only stores what was given; the values are checked later, in
 * buildMachine, which settles the kind of machine first because that decides which printer choices
 * are allowed. A printer list passes through printerList, and the drives are checked last, before
 * the build. A value that breaks a rule ends the work with a MachineError that quotes it.
 */
#include "tool/machine.hpp"

#include <cctype>
#include <stdexcept>
#include <system_error>

#include <boxkit/pc/host/hostpc.hpp>

namespace boxkit::tool {

namespace {

const char* const hexListForm = "status bytes in hex without 0x, comma-separated (such as 90,10)";

// Looks at the characters only, so an empty text passes and so does "123,,"; item length and count
// are left to printerList.
bool isHexList(const std::string& text) {
    for (const char c : text)
        if (c != ',' && !std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::vector<uint8_t> printerList(const std::string& text) {
    const MachineError bad(Status::BadArgument, "--printers takes at most 3 " + std::string(hexListForm) + ", not '" + text + "'");
    std::vector<uint8_t> out;
    if (text.empty()) return out;
    size_t from = 0;
    while (true) {
        // With no comma left, find gives npos and min turns it into the text's length, which marks
        // the last item. A trailing comma, as in "90,", leaves one more item that is empty and so
        // refused.
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        // The count is tested before the item is added, so a fourth item throws. Two digits at
        // most keep the value within a byte.
        if (item.empty() || item.size() > 2 || out.size() == 3) throw bad;
        unsigned v = 0;
        for (const char c : item) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) throw bad;
            // Setting bit 0x20 makes a capital letter small, so both cases count alike: "9A" gives
            // 9, then 9 * 16 + 10 = 154.
            v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        out.push_back(static_cast<uint8_t>(v));
        if (comma == text.size()) return out;
        from = comma + 1;
    }
}

void addMachineOptions(CLI::App& command, MachineOptions& options) {
    command.add_option("--machine", options.machine,
                       "sim (the default): the simulated PC; host: this computer's printers and caps lock")
        ->type_name("sim|host");
    command
        .add_option_function<std::string>(
            "--printers",
            [&options](const std::string& text) {
                options.printers = text;
                // Tells an empty list that was given (no printers) from an absent option (the
                // machine's default).
                options.printersGiven = true;
            },
            "Installed printers: cups (the print system's, the host default), lp (the parallel ports), or at most 3 "
            "simulated ones as status bytes in hex without 0x, comma-separated (90,10); the simulated PC's default is none")
        ->type_name("LIST");
    command.add_option("--drive", options.drives,
                       "Map a DOS drive onto a folder, such as C=/srv/reports (repeatable; the first is the current "
                       "drive); CDIR then follows DOS's path rules")
        ->type_name("X=DIR")
        ->allow_extra_args(false);
}

std::unique_ptr<Machine> buildMachine(const MachineOptions& o, MachineConfig config) {
    if (o.machine != "sim" && o.machine != "host")
        throw MachineError(Status::BadArgument, "--machine takes sim or host, not '" + o.machine + "'");
    const bool host = o.machine == "host";

    config.kind = host ? MachineConfig::Kind::Host : MachineConfig::Kind::Sim;
    if (!o.printersGiven) {
        config.printers = MachineConfig::Printers::Default;
    } else if (o.printers == "cups" || o.printers == "lp") {
        if (!host)
            throw MachineError(Status::BadArgument, "--printers " + o.printers +
                               " needs --machine host; the simulated PC takes its printers as " + hexListForm);
        config.printers = o.printers == "cups" ? MachineConfig::Printers::Cups : MachineConfig::Printers::Lp;
    } else {
        // A mistyped word gets the message that also offers cups and lp; text made of hex digits
        // and commas goes on to printerList for the finer checks.
        if (host && !isHexList(o.printers))
            throw MachineError(Status::BadArgument, "--printers takes cups, lp, or at most 3 " + std::string(hexListForm) + ", not '" +
                               o.printers + "'");
        config.printers = MachineConfig::Printers::Simulated;
        config.simulatedPrinters = printerList(o.printers);
    }

    // The tool's CDIR and CURDIR are the process's own, or DOS drives on its folders.
    for (const std::string& d : o.drives)
        if (!parseDrive(d))
            throw MachineError(Status::BadArgument, "--drive takes a letter, '=' and a folder (such as C=/srv/reports), not '" + d + "'");
    config.directory = o.drives.empty() ? MachineConfig::Directory::Process : MachineConfig::Directory::Drives;
    config.drives = o.drives;
    try {
        return Machine::build(config);
    } catch (const MachineError& e) {
        throw MachineError(e.status(), std::string("--drive: ") + e.what());
    }
}

}  // namespace boxkit::tool
