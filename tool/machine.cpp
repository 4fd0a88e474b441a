#include "tool/machine.hpp"

#include <cctype>
#include <stdexcept>
#include <system_error>

#include <boxkit/pc/host/dosdrives.hpp>
#include <boxkit/pc/host/hostpc.hpp>

namespace boxkit::tool {

namespace {

const char* const hexListForm = "status bytes in hex without 0x, comma-separated (such as 90,10)";

bool isHexList(const std::string& text) {
    for (const char c : text)
        if (c != ',' && !std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::vector<uint8_t> printerList(const std::string& text) {
    const MachineError bad("--printers takes at most 3 " + std::string(hexListForm) + ", not '" + text + "'");
    std::vector<uint8_t> out;
    if (text.empty()) return out;
    size_t from = 0;
    while (true) {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        if (item.empty() || item.size() > 2 || out.size() == 3) throw bad;
        unsigned v = 0;
        for (const char c : item) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) throw bad;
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

Machine::~Machine() = default;

uint8_t Machine::keyboardFlags() {
    uint8_t byte = screen_->keyboardFlags().load();
    if (host_ != nullptr) {
        if (LockKeys* keys = host_->lockKeys()) {
            const uint8_t carried = keys->handles();
            byte = static_cast<uint8_t>((byte & ~carried) | (keys->locks() & carried));
        }
    }
    return byte;
}

std::string Machine::currentDirectory() { return dir_->current(); }

std::unique_ptr<Machine> buildMachine(const MachineOptions& o) {
    if (o.machine != "sim" && o.machine != "host")
        throw MachineError("--machine takes sim or host, not '" + o.machine + "'");
    const bool host = o.machine == "host";

    HostSetup setup;
    if (!o.printersGiven) {
        setup.printers = host ? HostSetup::PrinterSource::Cups : HostSetup::PrinterSource::Simulated;
    } else if (o.printers == "cups" || o.printers == "lp") {
        if (!host)
            throw MachineError("--printers " + o.printers +
                               " needs --machine host; the simulated PC takes its printers as " + hexListForm);
        setup.printers = o.printers == "cups" ? HostSetup::PrinterSource::Cups : HostSetup::PrinterSource::Lp;
    } else {
        if (host && !isHexList(o.printers))
            throw MachineError("--printers takes cups, lp, or at most 3 " + std::string(hexListForm) + ", not '" +
                               o.printers + "'");
        setup.printers = HostSetup::PrinterSource::Simulated;
        setup.simulatedPrinters = printerList(o.printers);
    }

    for (const std::string& d : o.drives) {
        const auto drive = parseDrive(d);
        if (!drive) throw MachineError("--drive takes a letter, '=' and a folder (such as C=/srv/reports), not '" + d + "'");
        setup.drives.push_back(*drive);
    }

    auto m = std::unique_ptr<Machine>(new Machine());
    try {
        if (setup.drives.empty())
            m->dir_ = std::make_shared<HostDirectory>();
        else
            m->dir_ = std::make_shared<DosDrives>(setup.drives);
    } catch (const std::invalid_argument& e) {
        throw MachineError(std::string("--drive: ") + e.what());
    } catch (const std::system_error& e) {
        throw MachineError(std::string("--drive: cannot enter ") + e.what());
    }

    if (host) {
        m->host_ = std::make_unique<HostPc>();
        // The drives are already entered; configure() would map them a second time.
        HostSetup rest = setup;
        rest.drives.clear();
        configure(*m->host_, rest);
        m->host_->setDirectory(m->dir_);
        m->screen_ = &m->host_->sim();
        m->pc_ = m->host_.get();
    } else {
        m->sim_ = std::make_unique<SimPc>();
        m->sim_->setPrinters(setup.simulatedPrinters);
        m->screen_ = m->sim_.get();
        m->pc_ = m->sim_.get();
    }
    // The script's own view of the directory (CURDIR) is the machine's.
    m->screen_->setDirectory(m->dir_);
    return m;
}

}  // namespace boxkit::tool
