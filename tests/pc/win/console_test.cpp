// The console as the host machine's screen, under a terminal (wine gives a console only then):
// for every example and for seeded random calls of every screen routine, the console's cells
// read back with ReadConsoleOutputW are the simulated PC's video memory after each call, each
// character as its CP437 glyph and each attribute as it is. Standard output lands in the
// console, so the findings go to the file named by the first argument; the exit status is 0
// when everything matched.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <boxkit/context/machine.hpp>
#include <boxkit/pc/win/console.hpp>
#include "support/random.hpp"

namespace boxkit {
namespace {

// Compares the active console buffer with the colour segment at each routine's entry (which
// follows the previous call) and once more at the end.
class Checker final : public Recorder {
public:
    Checker(Machine& m, std::FILE* log) : m_(m), log_(log) {}
    void record(const EventView& e) noexcept override {
        if (e.op == EventOp::Call) check(std::string(where_) + " before " + std::string(e.text, e.len));
    }
    void check(const std::string& what) noexcept {
        ++checks_;
        HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        CHAR_INFO cells[screenCells];
        SMALL_RECT area{0, 0, screenCols - 1, screenRows - 1};
        const bool ok = out != INVALID_HANDLE_VALUE &&
                        ReadConsoleOutputW(out, cells, COORD{screenCols, screenRows}, COORD{0, 0}, &area);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (!ok) {
            fail(what + ": the console cannot be read");
            return;
        }
        const uint8_t* mem = m_.sim().videoMemory(Segment::B800);
        for (size_t i = 0; i < screenCells; ++i) {
            const auto glyph = static_cast<WCHAR>(consoleGlyph(mem[2 * i]));
            if (cells[i].Char.UnicodeChar != glyph || cells[i].Attributes != mem[2 * i + 1]) {
                std::fprintf(log_, "%s: cell %zu is U+%04X/%02X, memory %02X/%02X\n", what.c_str(), i,
                             static_cast<unsigned>(cells[i].Char.UnicodeChar), static_cast<unsigned>(cells[i].Attributes),
                             mem[2 * i], mem[2 * i + 1]);
                ++failures_;
                return;
            }
        }
    }
    void fail(const std::string& what) noexcept {
        std::fprintf(log_, "%s\n", what.c_str());
        ++failures_;
    }

    const char* where_ = "";
    int checks_ = 0;
    int failures_ = 0;

private:
    Machine& m_;
    std::FILE* log_;
};

// A string argument: one byte of any value (control bytes among them), or printable text.
std::string quoted(test::Random& rng, int maxLen) {
    if (rng.between(0, 1) == 0) return "CHR(" + std::to_string(rng.between(1, 255)) + ")";
    std::string s = "\"";
    for (int k = rng.between(1, maxLen); k > 0; --k) {
        char c = static_cast<char>(rng.between(0x20, 0x7E));
        if (c == '"' || c == '\\') c = '#';
        s += c;
    }
    return s + "\"";
}

// count calls of each screen routine, arguments across and beyond the screen.
std::string randomCalls(uint64_t seed, int count) {
    test::Random rng(seed);
    std::ostringstream out;
    const auto n = [&](int lo, int hi) { return std::to_string(rng.between(lo, hi)); };
    for (int k = 0; k < count; ++k) {
        out << "PRNT(" << n(-2, 26) << ", " << n(-5, 85) << ", " << quoted(rng, 30) << ", " << n(0, 255) << ")\n";
        out << "ATT(" << n(-2, 26) << ", " << n(-2, 81) << ", " << n(-2, 26) << ", " << n(-2, 81) << ", " << n(0, 255)
            << (rng.between(0, 1) ? ", " + quoted(rng, 1) : std::string()) << ")\n";
        const std::string box = n(0, 24) + ", " + n(0, 79) + ", " + n(0, 24) + ", " + n(0, 79);
        out << "BXX(" << box << ", " << n(0, 255) << ", " << n(0, 9) << ", " << n(-1, 255) << ", " << quoted(rng, 8)
            << ")\n";
        out << "XBXX(" << box << ", " << n(0, 255) << ", " << n(0, 9) << ", " << n(-1, 255) << ", " << quoted(rng, 8)
            << ", " << n(0, 3) << ")\n";
        out << "under := SAVESCREEN(0, 0, 24, 79)\n";
        out << "IMBOX(" << box << ", under, " << n(0, 3) << ")\n";
    }
    return out.str();
}

int run(std::FILE* log, const std::filesystem::path& examples) {
    MachineConfig config;
    config.kind = MachineConfig::Kind::Host;
    config.printers = MachineConfig::Printers::Simulated;
    config.realLocks = false;
    int failures = 0;
    int checks = 0;
    const auto runOne = [&](const std::string& name, const std::string& source) {
        auto m = Machine::build(config);
        Checker checker(*m, log);
        checker.where_ = name.c_str();
        m->attach(&checker);
        try {
            Machine::Claim claim(*m);
            m->runScript(claim, source, name);
        } catch (const std::exception& e) {
            checker.fail(name + ": " + e.what());
        }
        checker.check(name + " at the end");
        failures += checker.failures_;
        checks += checker.checks_;
    };
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        if (entry.path().extension() != ".bk") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        runOne(entry.path().filename().string(), text.str());
    }
    runOne("random calls", randomCalls(20261220, 300));

    // The console kept and given back: its code page and the mode that drawEscapes changes.
    const auto outputMode = [] {
        DWORD mode = 0;
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
        return mode;
    };
    SetConsoleOutputCP(437);
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), outputMode() & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING));
    const DWORD before = outputMode();
    const auto expect = [&](bool ok, const char* what) {
        ++checks;
        if (!ok) {
            ++failures;
            std::fprintf(log, "the console kept: %s\n", what);
        }
    };
    expect(keepConsole(), "keepConsole() finds the console");
    SetConsoleOutputCP(CP_UTF8);
    expect(drawEscapes(), "drawEscapes() turns escape sequences on");
    expect((outputMode() & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0, "the mode has virtual-terminal processing");
    giveConsoleBack();
    expect(outputMode() == before, "the output mode is given back");
    expect(GetConsoleOutputCP() == 437, "the code page is given back");
    std::fprintf(log, "%d checks, %d failures\n", checks, failures);
    return failures == 0 && checks > 0 ? 0 : 1;
}

}  // namespace
}  // namespace boxkit

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::FILE* log = std::fopen(argv[1], "w");
    if (log == nullptr) return 2;
    // Without a console (no terminal) there is nothing to prove: 77, skipped.
    if (!boxkit::ConsoleScreen::open()) {
        std::fprintf(log, "no console\n");
        std::fclose(log);
        return 77;
    }
    const int status = boxkit::run(log, argv[2]);
    std::fclose(log);
    return status;
}
