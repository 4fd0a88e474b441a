// BOXKIT.COM under the emulator against `boxkit run` on the simulated PC.
//
// Each script runs once through the tool, which writes its JSON report with the trace and,
// with --emit-dos, the call file; the emulator then runs every call file in one session
// through BOXKIT.COM. Per call the result, the busy-waits and their turns by kind, and the
// screen after the call must agree; at the end the keyboard byte and the current directory.
// The simulated screens come from the trace: the stores of each call applied to the screen
// the call file starts that call with.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/processes.hpp"
#include "support/random.hpp"
#include "tool/tool_run.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;

// 25 rows of 80 cells, each a character byte followed by an attribute byte: 25 * 80 * 2 = 4000.
constexpr size_t screenBytes = 4000;

// ---- the two binary formats (docs/dos.md)

class Bytes {
public:
    // The reader keeps a reference to the data and not a copy, so the string must outlive it; a
    // temporary must not be passed. The second argument names the source in the error thrown when
    // the data ends early.
    Bytes(const std::string& data, std::string what) : data_(data), what_(std::move(what)) {}
    uint8_t u8() { return static_cast<uint8_t>(take(1)[0]); }
    // Low byte first: the bytes 34 12 give 0x1234. Each byte goes through uint8_t because a plain
    // char may be signed, and a byte from 0x80 up would then spread its sign over the high half.
    uint16_t u16() {
        const std::string b = take(2);
        return static_cast<uint16_t>(static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8);
    }
    uint32_t u32() {
        // The low half is read in a statement of its own. With both reads in one expression the
        // compiler could evaluate them in either order and swap the halves.
        const uint32_t lo = u16();
        return lo | uint32_t{u16()} << 16;
    }
    std::string take(size_t n) {
        // The position never passes the size, so the subtraction cannot wrap, whereas pos_ + n
        // could for a huge n. The check comes before the position moves, so the error names the
        // byte where the failed read began.
        if (data_.size() - pos_ < n) throw std::runtime_error(what_ + " is cut short at byte " + std::to_string(pos_));
        std::string out = data_.substr(pos_, n);
        pos_ += n;
        return out;
    }
    // One encoded value, as its raw bytes: equal values encode equally.
    std::string value() {
        // Walks over the value to find its end, then returns everything passed, header included.
        // Comparing two results is then a comparison of strings, with no need to decode either.
        const size_t from = pos_;
        skipValue();
        return data_.substr(from, pos_ - from);
    }
    bool atEnd() const { return pos_ == data_.size(); }

private:
    // A value has a header of three words (type, flags, length) and then its body. A string has
    // its bytes and a closing zero, an array has its elements one after another, each with a
    // header of its own, and other types have 8 bytes if flag bit 0 is set, else 4. A plain number
    // so takes 6 + 4 = 10 bytes.
    void skipValue() {
        const uint16_t type = u16();
        const uint16_t flags = u16();
        const uint16_t len = u16();
        if (type == 0x001) {
            // The length is widened before the 1 is added, so a string of 65535 bytes skips 65536
            // and not 0.
            take(size_t{len} + 1);
        } else if (type == 0x200) {
            for (uint16_t k = 0; k < len; ++k) skipValue();
        } else {
            take((flags & 1) != 0 ? 8 : 4);
        }
    }
    const std::string& data_;
    std::string what_;
    size_t pos_ = 0;
};

// A result value as text, for messages.
std::string describe(const std::string& encoded) {
    std::string copy = encoded;
    Bytes b(copy, "value");
    const uint16_t type = b.u16();
    b.u16();
    const uint16_t len = b.u16();
    // Strings return before the 4 byte read below, which fits only the types with a body of fixed
    // size.
    if (type == 0x001) return "\"" + b.take(len) + "\"";
    const auto v = static_cast<int32_t>(b.u32());
    switch (type) {
        case 0: return "NIL";
        case 0x002: return std::to_string(v);
        case 0x004: return v != 0 ? ".T." : ".F.";
        default: return "type " + std::to_string(type);
    }
}

// One call as the call file describes it. The arguments are not kept, since the comparison needs
// only where the call came from, the screen it starts with and the result expected.
struct CallIn {
    std::string before;     // the screen loaded before the call, or empty
    uint8_t code = 0;
    uint32_t line = 0;
    std::string simulated;  // the result on the simulated PC, encoded
};

// The whole call file in memory: the mode and screen at the start, then the calls in the order
// they are run.
struct CallFile {
    uint8_t mode = 0;
    std::string screen;
    std::vector<CallIn> calls;
};

// Reads the header, then records by their tag: S holds a screen for the next call, C holds a call
// and E ends the file. A wrong magic or version, an unknown tag, a record with bytes to spare or
// data after E throws, so a misread layout fails here and not as an odd difference later.
CallFile readCallFile(const std::string& data) {
    Bytes b(data, "the call file");
    CallFile f;
    if (b.take(4) != "BXKC" || b.u16() != 1) throw std::runtime_error("not a call file");
    f.mode = b.u8();
    b.u8();
    f.screen = b.take(screenBytes);
    // A screen waits here until the next call record takes it. When two screens come in a row the
    // later one replaces the earlier.
    std::string pending;
    for (;;) {
        const uint8_t tag = b.u8();
        if (tag == 'E') break;
        if (tag == 'S') {
            pending = b.take(screenBytes);
            continue;
        }
        if (tag != 'C') throw std::runtime_error("unknown record in the call file");
        // The record is cut out by its stated size and gets its own reader, so a value that runs
        // too far throws instead of eating into the next record. The string is declared before
        // that reader, which refers to it.
        const std::string body = b.take(b.u32());
        Bytes r(body, "a call record");
        CallIn c;
        c.before = std::move(pending);
        // A string that has been moved from holds an unspecified value. Clearing it makes sure
        // that the next call does not seem to have a screen of its own.
        pending.clear();
        c.code = r.u8();
        c.line = r.u32();
        c.simulated = r.value();
        const uint16_t argc = r.u16();
        // The arguments are walked only to find where they end; the check after the loop then
        // proves that the record's size and its content agree.
        for (uint16_t k = 0; k < argc; ++k) r.value();
        if (!r.atEnd()) throw std::runtime_error("a call record holds more than its arguments");
        f.calls.push_back(std::move(c));
    }
    if (!b.atEnd()) throw std::runtime_error("bytes after the end record");
    return f;
}

// Waits and the turns they lasted, kept apart by kind. Both are counted because two waits of 3
// turns and one of 6 have the same total.
struct Waits {
    uint32_t ringCount = 0, ringTurns = 0, cellCount = 0, cellTurns = 0;
    bool operator==(const Waits&) const = default;
};

std::string describe(const Waits& w) {
    return "ring " + std::to_string(w.ringCount) + " waits/" + std::to_string(w.ringTurns) + " turns, cell " +
           std::to_string(w.cellCount) + " waits/" + std::to_string(w.cellTurns) + " turns";
}

// One call as BOXKIT.COM reports it; the result stays encoded so that it can be compared byte for
// byte with the one in the call file.
struct CallOut {
    uint32_t line = 0;
    std::string result;
    Waits waits;
    std::string screen;
};

// Besides the calls this holds the state of the machine before the first and after the last. The
// keyboard byte and the printers at the start let runScripts simulate again on the machine the
// program really found.
struct DosOutput {
    uint8_t mode = 0;
    uint8_t kbflagsAtStart = 0;
    std::vector<uint8_t> printers;
    std::vector<CallOut> calls;
    uint8_t kbflags = 0;
    std::string cwd;
};

// Mirrors readCallFile for the output: magic and version, the state at the start, a record for
// each call and, after the E tag, the final keyboard byte and current directory. The fields are
// read strictly in the order they are stored, so a change to the layout must be made at the same
// place here.
DosOutput readOutput(const std::string& data) {
    Bytes b(data, "BOXKIT.COM's output");
    DosOutput o;
    if (b.take(4) != "BXKO" || b.u16() != 1) throw std::runtime_error("not an output file of BOXKIT.COM");
    o.mode = b.u8();
    o.kbflagsAtStart = b.u8();
    // Two header bytes that the comparison does not use; they must still be read to reach the
    // number of printers.
    b.u16();
    const uint8_t printers = b.u8();
    for (uint8_t k = 0; k < printers; ++k) o.printers.push_back(b.u8());
    for (;;) {
        const uint8_t tag = b.u8();
        if (tag == 'E') break;
        if (tag != 'C') throw std::runtime_error("unknown record in BOXKIT.COM's output");
        CallOut c;
        c.line = b.u32();
        c.result = b.value();
        c.waits.ringCount = b.u32();
        c.waits.ringTurns = b.u32();
        c.waits.cellCount = b.u32();
        c.waits.cellTurns = b.u32();
        c.screen = b.take(screenBytes);
        o.calls.push_back(std::move(c));
    }
    o.kbflags = b.u8();
    o.cwd = b.take(b.u16());
    if (!b.atEnd()) throw std::runtime_error("bytes after the end record of BOXKIT.COM's output");
    return o;
}

// The index is the routine's code in a call record: 0 is PRNT and 10 is ISPRN. compare uses it to
// find the name a call must have in the trace, so reordering the names would break that match.
constexpr const char* routineNames[] = {"PRNT",  "ATT",     "BXX",      "XBXX", "IMBOX", "TAKEOUT",
                                        "ALENG", "BIGELEM", "CAPSLOCK", "CDIR", "ISPRN"};

std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // The cast keeps a byte from 0x80 up from becoming a negative index into the digits.
        out += digits[static_cast<uint8_t>(c) >> 4];
        out += digits[static_cast<uint8_t>(c) & 15];
    }
    return out;
}

// A JSON result of the report, encoded as the call file encodes values.
std::string encodeJson(const nlohmann::json& v) {
    // Builds the same layout that Bytes reads. The number 3 becomes 02 00, 00 00, 00 00 and then
    // 03 00 00 00. This lets a result from the JSON report be compared directly with one from a
    // call file.
    std::string out;
    const auto put16 = [&](uint16_t x) {
        out += static_cast<char>(x & 0xFF);
        out += static_cast<char>(x >> 8);
    };
    const auto put32 = [&](int32_t x) {
        // The shift is done on the unsigned value, lowest byte first, so that negative numbers
        // give their two's complement bytes.
        for (int k = 0; k < 4; ++k) out += static_cast<char>((static_cast<uint32_t>(x) >> (8 * k)) & 0xFF);
    };
    const std::string type = v.at("type");
    if (type == "CHARACTER") {
        const std::string hex = v.at("hex");
        std::string bytes;
        // Two hex digits make one byte: "4142" gives "AB". The report carries strings in hex, so
        // zero bytes and bytes outside ASCII arrive unchanged.
        for (size_t k = 0; k + 1 < hex.size(); k += 2) bytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
        put16(1);
        put16(0);
        put16(static_cast<uint16_t>(bytes.size()));
        return out + bytes + '\0';
    }
    // A type other than NUMERIC or LOGICAL is written as type 0, with 4 zero bytes as its body;
    // strings have already returned above.
    put16(type == "NUMERIC" ? 2 : type == "LOGICAL" ? 4 : 0);
    put16(0);
    put16(0);
    put32(type == "NUMERIC" ? v.at("value").get<int32_t>() : type == "LOGICAL" ? (v.at("value").get<bool>() ? 1 : 0) : 0);
    return out;
}

// ---- the machine the scripts run on

struct MachineSetup {
    bool hercules = false;
    uint8_t kbflags = 0;
    // Three entries because the number of statuses is the number of printers. If the emulator
    // reports another list, runScripts replaces this one and simulates again.
    std::vector<uint8_t> printers{0, 0, 0};  // what the emulator's BIOS reports
    bool hostMachine = false;                // --machine host (with the drive mapped either way)

    // The mode follows from the adapter, so the two cannot disagree: 7 for Hercules, 3 for colour.
    uint8_t mode() const { return hercules ? 7 : 3; }
};

// Two hex digits for each status, joined by commas: 0x90 and 0x10 give "90,10". The buffer needs 3
// bytes, the digits and the closing zero.
std::string printerList(const std::vector<uint8_t>& statuses) {
    std::string out;
    char buf[4];
    for (const uint8_t s : statuses) {
        std::snprintf(buf, sizeof buf, "%02x", s);
        if (!out.empty()) out += ',';
        out += buf;
    }
    return out;
}

// What one run of the tool gives: the bytes to feed to the emulator and the parsed report to judge
// the outcome by.
struct SimRun {
    std::string callFile;
    nlohmann::json report;
};

// The script through `boxkit run` on the simulated PC, with the emulator's C: mapped.
SimRun simulate(const std::string& script, const MachineSetup& setup, const fs::path& mount, const fs::path& work) {
    // Both file names are the same for every call, so a run overwrites the files of the one
    // before. That is why the call file is read back into memory before returning.
    const fs::path scriptPath = work / "script.bk";
    const fs::path calls = work / "calls.bin";
    writeFile(scriptPath, script);
    std::vector<std::string> args{"run", "--format", "json", "--trace", "--emit-dos", calls.string(),
                                  "--mode", std::to_string(setup.mode()), "--kbflags", std::to_string(setup.kbflags),
                                  "--printers", printerList(setup.printers), "--drive", "C=" + mount.string()};
    // Added before the script's path, which stays the last argument.
    if (setup.hostMachine) args.insert(args.end(), {"--machine", "host"});
    args.push_back(scriptPath.string());
    const ToolRun r = runTool(args, "", work);
    // Without a successful run there is nothing to compare, so the test stops here with the tool's
    // own error text.
    if (r.status != 0) throw std::runtime_error("boxkit run failed (" + std::to_string(r.status) + "): " + r.err);
    return {readFile(calls), nlohmann::json::parse(r.out)};
}

// The emulator's run of call files C1.BIN ... in the folder it mounts as C:, with the
// current directory set back to C:\ after each. Returns each run's exit code (-1 when it did
// not say) and its console output.
struct DosRun {
    // Stays -1 when no exit code could be read for the run, which tells a run that never finished
    // from one that ended with 0.
    int code = -1;
    std::string message;
    std::string output;
};

// Run j gets the command tail tails[j - 1]; the standard tail names Cj.BIN and Oj.BIN.
std::string standardTail(size_t j) { return "C:\\C" + std::to_string(j) + ".BIN C:\\O" + std::to_string(j) + ".BIN"; }

// prelude: DOS commands run once before the first run.
std::vector<DosRun> emulate(const fs::path& mount, const std::vector<std::string>& tails, bool hercules, std::string& why,
                            const std::string& prelude = "") {
    // All runs share one session: a batch file starts BOXKIT.COM once for each tail, and run j
    // leaves its console text in Mj.TXT and its exit code in Rj.TXT. The results are collected
    // after the emulator has ended. Callers count runs from 1 in file names and from 0 in the
    // returned vector.
    const size_t runs = tails.size();
    std::string batch = "@ECHO OFF\r\n" + prelude;
    for (size_t j = 1; j <= runs; ++j) {
        const std::string n = std::to_string(j);
        batch += "C:\\BOXKIT.COM " + tails[j - 1] + " > C:\\M" + n + ".TXT\r\n";
        // IF ERRORLEVEL n holds for every exit code of n or more, so each line also demands that n
        // + 1 does not hold. For an exit code of 3 only the line with 3 and NOT 4 writes its
        // number. Codes above 9 match no line and would be reported as -1.
        for (int code = 0; code <= 9; ++code)
            batch += "IF ERRORLEVEL " + std::to_string(code) + " IF NOT ERRORLEVEL " + std::to_string(code + 1) +
                     " ECHO " + std::to_string(code) + " >> C:\\R" + n + ".TXT\r\n";
        // A run may have changed directory through CDIR; without this the next one would start
        // there and relative paths would mean something else.
        batch += "CD \\\r\n";
    }
    writeFile(mount / "RUNALL.BAT", batch);
    fs::copy_file(BOXKIT_COM, mount / "BOXKIT.COM", fs::copy_options::overwrite_existing);
    // Sound devices are switched off because the tests need none, and cycles=max lets the emulated
    // processor run as fast as the host allows.
    writeFile(mount / "DOSBOX.CFG",
              "[cpu]\ncore=normal\ncycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ndisney=false\n"
              "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n");
    // The dummy SDL drivers let the emulator start on a machine without a display or sound. The
    // time limit ends a session that hangs, for example at a prompt, after 100 seconds.
    std::vector<std::string> argv{"env", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "timeout", "100",
                                  findProgram("dosbox"), "-conf", (mount / "DOSBOX.CFG").string()};
    if (hercules) argv.insert(argv.end(), {"-machine", "hercules"});
    argv.insert(argv.end(), {"-c", "mount c " + mount.string(), "-c", "c:", "-c", "CALL RUNALL.BAT", "-c", "exit"});
    // The log goes beside the mounted folder and not into it, so the programs on C: do not see it.
    const int status = run(argv, (mount.parent_path() / "dosbox.log").string());
    if (status != 0) why = "the emulator ended with status " + std::to_string(status);
    std::string log = readFile(mount.parent_path() / "dosbox.log");
    // Only the last 2000 bytes are kept, since the reason for a failed session is most likely near
    // its end.
    if (log.size() > 2000) log.erase(0, log.size() - 2000);
    std::vector<DosRun> out(runs);
    for (size_t j = 1; j <= runs; ++j) {
        const std::string n = std::to_string(j);
        const std::string rc = readFile(mount / ("R" + n + ".TXT"));
        if (!rc.empty()) out[j - 1].code = std::atoi(rc.c_str());
        out[j - 1].message = readFile(mount / ("M" + n + ".TXT"));
        out[j - 1].output = readFile(mount / ("O" + n + ".BIN"));
        // The log is added for the first run without an exit code only. The word "said" in why
        // shows that it is already there, so a session that broke off early does not repeat it for
        // each remaining run.
        if (out[j - 1].code == -1 && why.find("said") == std::string::npos) why += "; the emulator said: " + log;
    }
    return out;
}

// What is missing to run the emulator, or empty.
std::string missingTools() {
    // The path to the program is fixed when the tests are built, and an empty one means it could
    // not be made. This is asked before the search for installed tools, and the first thing found
    // missing becomes the reason for skipping.
    if (std::string(BOXKIT_COM).empty()) return "BOXKIT.COM is not built here (g++ cannot build -m16 code: no g++-multilib)";
    if (findProgram("dosbox").empty()) return "dosbox is not installed";
    if (findProgram("timeout").empty()) return "timeout is not installed";
    return {};
}

// The first cell where two screens differ, as text.
std::string firstDifference(const std::string& dos, const std::string& sim) {
    // Steps by whole cells of 2 bytes, in rows of 160. Offset 820 is row 820 / 160 = 5 and column
    // 820 % 160 / 2 = 10. Both screens must hold the full 4000 bytes; equal ones give an empty
    // string.
    for (size_t i = 0; i < screenBytes; i += 2) {
        if (dos.compare(i, 2, sim, i, 2) == 0) continue;
        char buf[160];
        std::snprintf(buf, sizeof buf, "row %zu column %zu: DOS %02X/%02X, simulated %02X/%02X", i / 160, i % 160 / 2,
                      static_cast<uint8_t>(dos[i]), static_cast<uint8_t>(dos[i + 1]), static_cast<uint8_t>(sim[i]),
                      static_cast<uint8_t>(sim[i + 1]));
        return buf;
    }
    return {};
}

// Compares one script's run under the emulator with its simulated run; the failures, one a line.
std::string compare(const std::string& name, const CallFile& calls, const nlohmann::json& report, const DosOutput& dos,
                    bool checkFinalScreen) {
    // Replays the trace next to the calls. For each call it collects the simulated waits and
    // applies the simulated stores to a screen, then sets these against what BOXKIT.COM reported.
    // That screen is never corrected from the DOS side, so a difference in one call does not hide
    // or alter the verdict on the next.
    std::ostringstream fails;
    // The first differences tell; a flood of them would hide them.
    size_t failed = 0;
    // Failures past the twentieth are counted but not written; the last lines of the function add
    // how many there were.
    const auto fail = [&](const std::string& what) {
        if (++failed <= 20) fails << name << ": " << what << "\n";
    };
    // With unequal counts the two lists cannot be paired by index, so nothing further is compared.
    if (dos.calls.size() != calls.calls.size()) {
        fail("BOXKIT.COM reported " + std::to_string(dos.calls.size()) + " calls of " + std::to_string(calls.calls.size()));
        return fails.str();
    }
    // The trace can hold stores to either segment; only those to the one the mode shows belong to
    // the compared screen.
    const std::string segKey = calls.mode == 7 ? "b000" : "b800";
    std::string screen = calls.screen;
    const nlohmann::json& trace = report.at("trace");
    size_t e = 0;
    // The last call of each line is that statement's outermost call, whose result the report holds.
    std::map<uint32_t, size_t> outermost;
    // A later call on the same line overwrites the earlier index. In PRNT(0, 0, TAKEOUT(...), 7)
    // the inner TAKEOUT runs first and PRNT last, so PRNT's index is what remains for that line.
    for (size_t k = 0; k < calls.calls.size(); ++k) outermost[calls.calls[k].line] = k;
    std::map<uint32_t, std::string> reported;
    for (const nlohmann::json& r : report.at("results")) {
        // The results may also name builtins, which have no call record. Only names from
        // routineNames are taken over.
        const std::string n = r.at("name");
        for (const char* routine : routineNames)
            if (n == routine) reported[r.at("line").get<uint32_t>()] = encodeJson(r.at("result"));
    }

    for (size_t k = 0; k < calls.calls.size(); ++k) {
        const CallIn& in = calls.calls[k];
        const CallOut& out = dos.calls[k];
        const std::string call = "call " + std::to_string(k + 1) + " (line " + std::to_string(in.line) + ", " +
                                 routineNames[in.code] + ")";
        // The call file stores a screen where the one left by the calls before is not what this
        // call starts with. It replaces the replayed screen before the call's own stores are
        // applied.
        if (!in.before.empty()) screen = in.before;
        while (e < trace.size() && trace[e].at("op") != "call") ++e;
        // Trace and call file must name the same routine at the same point. Once they differ,
        // later events would be credited to the wrong calls, so the comparison ends here.
        if (e == trace.size() || trace[e].at("name") != routineNames[in.code]) {
            fail(call + ": the trace does not enter it here");
            return fails.str();
        }
        ++e;
        Waits sim;
        // The events up to the next call entry belong to this call. The index is left on that
        // entry for the next round.
        for (; e < trace.size() && trace[e].at("op") != "call"; ++e) {
            const nlohmann::json& ev = trace[e];
            const std::string op = ev.at("op");
            if (op == "wait") {
                const uint32_t turns = ev.at("turns");
                if (turns == 0) continue;  // a recorded wait of no turns: BOXKIT.COM skips it
                if (ev.at("kind") == "ring") {
                    ++sim.ringCount;
                    sim.ringTurns += turns;
                } else {
                    ++sim.cellCount;
                    sim.cellTurns += turns;
                }
            } else if ((op == "cell" || op == "attr" || op == "char") && ev.at("seg") == segKey) {
                // The trace counts cells and the screen counts bytes: cell 410 starts at byte 820.
                // A "cell" event sets both bytes, "char" only the first and "attr" only the
                // second.
                const size_t i = 2 * ev.at("i").get<size_t>();
                if (op != "attr") screen[i] = static_cast<char>(ev.at("ch").get<int>());
                if (op != "char") screen[i + 1] = static_cast<char>(ev.at("attr").get<int>());
            }
        }
        if (out.line != in.line) fail(call + ": BOXKIT.COM reports line " + std::to_string(out.line));
        // Encoded bytes are compared, so type, flags and length must match as well as the value.
        // The results are decoded only for the message.
        if (out.result != in.simulated)
            fail(call + ": result " + describe(out.result) + " under DOS, " + describe(in.simulated) + " simulated");
        // Checks the two simulated sources against each other. It applies only to the outermost
        // call of a line, because the report gives no results for the calls nested in its
        // arguments.
        if (const auto r = reported.find(in.line); r != reported.end() && outermost[in.line] == k && r->second != in.simulated)
            fail(call + ": the call file holds " + describe(in.simulated) + ", the report " + describe(r->second));
        if (!(out.waits == sim)) fail(call + ": " + describe(out.waits) + " under DOS, " + describe(sim) + " simulated");
        if (out.screen != screen) fail(call + ": screen differs first at " + firstDifference(out.screen, screen));
    }
    // Proves that the replay itself is right: had it missed a store, the comparisons above would
    // rest on a wrong screen. The caller asks for it only with the generated scripts.
    if (checkFinalScreen && hexOf(screen) != report.at(segKey).get<std::string>())
        fail("the trace replayed does not give the report's final screen");
    if (dos.kbflags != report.at("kbflags").get<int>())
        fail("keyboard byte " + std::to_string(dos.kbflags) + " under DOS, " + report.at("kbflags").dump() + " simulated");
    if (dos.cwd != report.at("cwd").get<std::string>())
        fail("current directory " + dos.cwd + " under DOS, " + report.at("cwd").dump() + " simulated");
    if (failed > 20) fails << name << ": and " << failed - 20 << " differences more\n";
    return fails.str();
}

// ---- scripts

// The seeded random calls: every routine, with arguments across their ranges.
class CallMaker {
public:
    explicit CallMaker(uint32_t seed) : rng_(seed) {}

    // Calls at the limits of the call interface: an array of 32767 elements of mixed types, a
    // string and a result of 65535 bytes.
    static std::string limits() {
        // The elements repeat in groups of eight kinds, the second of which is an element left
        // empty between two commas. 32767 is the largest signed 16-bit number, so a count of
        // elements that goes one further would turn negative.
        std::string array = "{";
        for (int k = 0; k < 32767; ++k) {
            static constexpr const char* elements[] = {"1", "", "\"a\"", ".T.", "\"\"", "2.5", "NIL", "{}"};
            if (k != 0) array += ",";
            array += elements[k % 8];
        }
        array += "}";
        // 13107 copies of the 5 bytes "x;yy;" are exactly 65535. The delimiter "," does not occur
        // in them, so the first token is the whole string. SPACE(32768) is the first length that
        // looks negative as a signed 16-bit number, which tests how BIGELEM compares lengths.
        return "big := " + array + "\n? ALENG(big)\n? BIGELEM(big)\n" +
               "? BIGELEM({SPACE(65535), SPACE(32768), \"ab\"})\n"
               "? TAKEOUT(REPLICATE(\"x;yy;\", 13107), \",\", 1)\n"
               "PRNT(-5, 0, REPLICATE(\"ab\", 32767), 0x1E)\n";
    }

    std::string script(size_t perRoutine) {
        // Every routine is entered perRoutine times and only the order is left to chance, so none
        // can be missed by an unlucky seed. With 80 for each of the 11 routines a script has 880
        // calls.
        std::vector<int> order;
        for (int r = 0; r < 11; ++r)
            for (size_t k = 0; k < perRoutine; ++k) order.push_back(r);
        // Shuffled by the tests' own generator, the same order under every standard library.
        for (size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[static_cast<size_t>(pick(0, static_cast<int>(k) - 1))]);
        // Defined before the first call because the generated arguments may use ref, as a plain
        // variable or passed as @ref.
        std::string out = "ref := \"by reference\"\n";
        for (const int r : order) out += call(r) + "\n";
        return out;
    }

private:
    // Both ends are included. The tables below rely on this, as with pick(0, 9) for ten entries.
    int pick(int lo, int hi) { return rng_.between(lo, hi); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    static std::string real(double d) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.6g", d);
        std::string s = buf;
        // A value that prints without a point or an exponent gets a point at its end, so 12
        // becomes "12." and stays a real number in the script.
        if (s.find_first_of(".e") == std::string::npos) s += ".";
        return s;
    }
    // A number near 16-bit limits, with a fraction, or ordinary in lo..hi.
    std::string number(int lo, int hi) {
        // One roll decides the kind: 1 to 8 gives a value around the 16-bit limits, 9 to 16 a
        // fraction, 17 and 18 a value of the wrong type, and the other 82 in 100 a whole number in
        // the range. The limits show whether both sides cut large numbers alike; 65537, for one,
        // keeps only 1 in its low 16 bits.
        const int roll = pick(1, 100);
        if (roll <= 8) {
            static constexpr int edges[] = {-32768, 32767, 32768, -32769, 65535, 65536, 65537, -65536, 100000, -1};
            return std::to_string(edges[pick(0, 9)]);
        }
        // Starting from 12 this gives 12.5 to 12.599 or 11.25 to 11.349, so there are fractions on
        // both sides of the whole number.
        if (roll <= 16) return real(pick(lo, hi) + (chance(50) ? 0.5 : -0.75) + pick(0, 99) / 1000.0);
        if (roll <= 18) return chance(50) ? "NIL" : "\"7\"";
        return std::to_string(pick(lo, hi));
    }
    // Each byte is written as an escape, such as \x22 for a quote, so that zeros, quotes and line
    // ends can stand in a script's string without ending it.
    std::string bytes(size_t n, int lo = 0, int hi = 255) {
        std::string s = "\"";
        char buf[8];
        for (size_t k = 0; k < n; ++k) {
            std::snprintf(buf, sizeof buf, "\\x%02x", pick(lo, hi));
            s += buf;
        }
        return s + "\"";
    }
    std::string text() {
        // The rare kinds are tried one after another: the variable, a string of 2000 to 65534
        // bytes and a number where text is expected. What is left is random bytes, up to 40 of
        // them or, one time in five, up to 300.
        if (chance(3)) return "ref";
        if (chance(3)) return "REPLICATE(\"ab\", " + std::to_string(pick(1000, 32767)) + ")";
        if (chance(3)) return std::to_string(pick(0, 9));
        return bytes(static_cast<size_t>(pick(0, chance(20) ? 300 : 40)));
    }
    std::string frame() {
        if (chance(10)) return chance(50) ? "NIL" : "5";
        return bytes(static_cast<size_t>(pick(0, 12)));
    }
    std::string shadow() {
        // The corners 1, 3, 7 and 9 stand twice and make up 8 of the 14 entries, so most calls get
        // one of them. 65539 is 65536 + 3 and has the low 16 bits of a 3.
        static constexpr int positions[] = {1, 3, 7, 9, 1, 3, 7, 9, 0, 2, 5, -1, 65539, 11};
        return std::to_string(positions[pick(0, 13)]);
    }
    // The ranges here and for the column pass the screen's rows 0 to 24 and columns 0 to 79 by a
    // few cells on both sides, to reach the clipping.
    std::string row() { return number(-3, 27); }
    std::string col() { return number(-4, 83); }
    std::string attr() { return chance(90) ? std::to_string(pick(0, 255)) : number(-300, 600); }
    // A box mostly on the screen, sometimes off it or turned inside out.
    std::string box() {
        // Four unrelated numbers, which often describe an impossible box. The usual case below
        // derives the second corner from the first, and an offset of -1 puts it just before the
        // first, turning the box inside out.
        if (chance(15)) return row() + ", " + col() + ", " + row() + ", " + col();
        const int t = pick(-2, 24), l = pick(-2, 79);
        return std::to_string(t) + ", " + std::to_string(l) + ", " + std::to_string(t + pick(-1, 12)) + ", " +
               std::to_string(l + pick(-1, 40));
    }
    std::string image() {
        if (chance(15)) return bytes(static_cast<size_t>(pick(0, 200)));
        if (chance(5)) return "NIL";
        const int t = pick(0, 24), l = pick(0, 79);
        // The second corner is picked from the first up to the screen's edge, so SAVESCREEN gets a
        // valid region. Its size is independent of the box that IMBOX is given, so the image may
        // be too short or too long for it.
        return "SAVESCREEN(" + std::to_string(t) + ", " + std::to_string(l) + ", " + std::to_string(pick(t, 24)) + ", " +
               std::to_string(pick(l, 79)) + ")";
    }
    std::string element() {
        // Each numbered case has one chance in ten and the random string has two. The empty text
        // of case 0 leaves an empty place between two commas.
        switch (pick(0, 9)) {
            case 0: return "";
            case 1: return "NIL";
            case 2: return number(-40000, 40000);
            case 3: return chance(50) ? ".T." : ".F.";
            case 4: return "DATE(\"2026-12-20\")";
            case 5: return "BLOCK()";
            case 6: return "{" + std::string(chance(50) ? "" : "1, \"ab\"") + "}";
            case 7:
                // A few long strings per array, so that a call stays well inside DOS's memory.
                if (bigLeft_ > 0 && chance(10)) {
                    --bigLeft_;
                    return "SPACE(" + std::to_string(pick(32760, 40000)) + ")";
                }
                return text();
            default: return bytes(static_cast<size_t>(pick(0, 60)));
        }
    }
    std::string array() {
        if (chance(10)) return chance(50) ? text() : number(0, 9);
        std::string s = "{";
        const int n = chance(5) ? pick(200, 1500) : pick(0, 30);
        // Refilled for every array before its elements are made, since element() uses it up. One
        // array so holds at most three of the long SPACE strings, 120000 bytes at the most.
        bigLeft_ = 3;
        for (int k = 0; k < n; ++k) {
            if (k != 0) s += ", ";
            s += element();
        }
        return s + "}";
    }
    std::string source() {
        static const std::string alphabet = "ab;,;\\x00 ";
        if (chance(5)) return number(0, 9);
        // Up to 13107 copies of 5 bytes, which reaches but never passes the string limit of 65535.
        if (chance(3)) return "REPLICATE(\"x;yy;\", " + std::to_string(pick(10000, 13107)) + ")";
        std::string s = "\"";
        const int n = pick(0, 60);
        for (int k = 0; k < n; ++k) {
            const int c = pick(0, 6);
            s += c == 0 ? "a" : c == 1 ? "b" : c == 2 ? ";" : c == 3 ? "," : c == 4 ? "\\x00" : c == 5 ? " " : "\\xc4";
        }
        return s + "\"";
    }
    std::string delimiter() {
        // The plain ";" has three chances in eight, because it occurs often in the text source()
        // makes. The others cover an empty set, a missing value, several delimiters and a zero
        // byte among them.
        switch (pick(0, 7)) {
            case 0: return "\"\"";
            case 1: return "NIL";
            case 2: return "\",;\"";
            case 3: return "\"\\x00;\"";
            case 4: return "\",\"";
            default: return "\";\"";
        }
    }
    std::string path() {
        // Backslashes are escaped twice, once for C++ and once for the script, so four of them
        // here are one in the path that CDIR receives.
        static constexpr const char* paths[] = {"\"REPORTS\"", "\"\\\\\"", "\"MISSING\"", "\"..\"", "\"\"",
                                                "\" REPORTS\"", "\"REPORTS  more\"", "\"C:\\\\DATA\"", "5", "NIL"};
        return paths[pick(0, 9)];
    }

    std::string call(int r) {
        switch (r) {
            case 0: return "PRNT(" + row() + ", " + col() + ", " + (chance(5) ? "@ref" : text()) + ", " + attr() + ")";
            case 1: {
                std::string s = "ATT(" + box() + ", " + attr();
                // The two optional parts are drawn independently. ATT is thus called with 5 to 7
                // arguments, and the extra 1 may land in the place of the sixth.
                if (chance(60)) s += ", " + (chance(80) ? bytes(static_cast<size_t>(pick(0, 3))) : number(0, 255));
                if (chance(10)) s += ", 1";
                return s + ")";
            }
            case 2: return "BXX(" + box() + ", " + attr() + ", " + shadow() + ", " + attr() + ", " + frame() + ")";
            case 3:
                return "XBXX(" + box() + ", " + attr() + ", " + shadow() + ", " + attr() + ", " + frame() + ", " +
                       (chance(85) ? std::to_string(pick(0, 20)) : number(-10, 30)) + ")";
            case 4:
                return "IMBOX(" + box() + ", " + image() + ", " + (chance(85) ? std::to_string(pick(-1, 4)) : number(-5, 8)) +
                       ")";
            case 5:
                return "TAKEOUT(" + (chance(5) ? "@ref" : source()) + ", " + delimiter() + ", " + number(-1, 8) + ")";
            case 6: return "ALENG(" + array() + ")";
            case 7: return "BIGELEM(" + array() + ")";
            case 8: return chance(80) ? "CAPSLOCK()" : "CAPSLOCK(1, \"x\")";
            case 9: return "CDIR(" + path() + ")";
            default: return "ISPRN(" + number(-2, 4) + ")";
        }
    }

    Random rng_;
    int bigLeft_ = 0;
};

// The flag marks generated scripts, for which the replayed trace must end in the report's final
// screen.
struct Script {
    std::string name;
    std::string text;
    bool random = false;
};

// The scripts of examples/ that never change the video mode.
std::vector<Script> exampleScripts() {
    std::vector<Script> out;
    for (const auto& entry : fs::directory_iterator(fs::path(BOXKIT_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() != ".bk") continue;
        const std::string text = readFile(entry.path());
        // Looks for the word anywhere in the text, so an example that only mentions it in a
        // comment is left out as well.
        if (text.find("SETMODE") != std::string::npos) continue;
        out.push_back({entry.path().filename().string(), text});
    }
    // A directory is listed in no particular order; sorting gives each example the same run
    // number, and the same neighbours in the session, everywhere.
    std::sort(out.begin(), out.end(), [](const Script& a, const Script& b) { return a.name < b.name; });
    return out;
}

// The folder the emulator mounts as C:, with folders for CDIR in 8.3 form.
void makeTree(const fs::path& mount) {
    // The names are in upper case and short enough for DOS, so the emulator and the host drive
    // rules see the same ones.
    fs::create_directories(mount / "REPORTS" / "SUB");
    fs::create_directories(mount / "DATA");
}

// Runs the scripts on one machine and returns the failures.
std::string runScripts(const std::vector<Script>& scripts, bool hercules) {
    // Works in three stages: simulate every script and write its call file, run all the files in
    // one session of the emulator, then compare script by script. The setups and simulations are
    // kept because the comparison may have to repeat one with other settings.
    TempDir dir;
    const fs::path mount = dir.path / "c";
    const fs::path work = dir.path / "work";
    fs::create_directories(work);
    makeTree(mount);

    // The keyboard byte carries over from one program to the next in the emulator's session.
    std::vector<MachineSetup> setups;
    std::vector<SimRun> sims;
    MachineSetup setup;
    setup.hercules = hercules;
    for (size_t j = 0; j < scripts.size(); ++j) {
        sims.push_back(simulate(scripts[j].text, setup, mount, work));
        setups.push_back(setup);
        writeFile(mount / ("C" + std::to_string(j + 1) + ".BIN"), sims.back().callFile);
        // The next script is simulated with the keyboard byte this one ended with, as it will find
        // it in the emulator.
        setup.kbflags = static_cast<uint8_t>(sims.back().report.at("kbflags").get<int>());
    }
    std::string why;
    std::vector<std::string> tails;
    for (size_t j = 1; j <= scripts.size(); ++j) tails.push_back(standardTail(j));
    const std::vector<DosRun> runs = emulate(mount, tails, hercules, why);

    std::string failures;
    for (size_t j = 0; j < scripts.size(); ++j) {
        const std::string& name = scripts[j].name;
        // A run that failed has no output worth reading. It is noted with the program's message,
        // and the other scripts are still compared.
        if (runs[j].code != 0) {
            failures += name + ": BOXKIT.COM exited with " + std::to_string(runs[j].code) + ": " + runs[j].message + " " +
                        why + "\n";
            continue;
        }
        const DosOutput dos = readOutput(runs[j].output);
        if (dos.mode != setups[j].mode()) {
            failures += name + ": the emulator's mode is " + std::to_string(dos.mode) + "\n";
            continue;
        }
        // Set up the simulated PC as the emulator reports its machine, if that was not so.
        if (dos.kbflagsAtStart != setups[j].kbflags || dos.printers != setups[j].printers) {
            // The emulator has already run the first call file and is not started again. Only the
            // simulation is repeated, with the keyboard byte and printers BOXKIT.COM found, and
            // its new call file and report serve for the comparison.
            setups[j].kbflags = dos.kbflagsAtStart;
            setups[j].printers = dos.printers;
            sims[j] = simulate(scripts[j].text, setups[j], mount, work);
        }
        failures += compare(name, readCallFile(sims[j].callFile), sims[j].report, dos, scripts[j].random);
    }
    return failures;
}

// The parameter is true for the Hercules machine and false for the colour one.
class Emulator : public ::testing::TestWithParam<bool> {};

// Every example without SETMODE and a few thousand seeded random calls, in one session of
// the emulator for each machine.
TEST_P(Emulator, RunsLikeTheSimulatedPc) {
    if (const std::string missing = missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    const bool hercules = GetParam();
    std::vector<Script> scripts = exampleScripts();
    // Keeps the test from passing with next to nothing to run, should the examples not be found
    // where they are expected.
    ASSERT_GE(scripts.size(), 5u);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        // The offset gives the two machines different calls: seeds 1 to 4 for colour and 101 to
        // 104 for Hercules. A failure can be repeated from its seed.
        CallMaker maker(seed + (hercules ? 100 : 0));
        // The calls at the interface's limits go in front of the first random script only, since
        // they are large and the same for every seed.
        scripts.push_back({"random-" + std::to_string(seed), (seed == 1 ? CallMaker::limits() : "") + maker.script(80), true});
    }
    const std::string failures = runScripts(scripts, hercules);
    EXPECT_EQ(failures, "");
}

INSTANTIATE_TEST_SUITE_P(Machines, Emulator, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Hercules" : "Colour"; });

// CDIR under DOS against the host's DOS-drive rules on the folder the emulator mounts as C:.
TEST(EmulatorCdir, AnswersAndCurrentDirectoryAsTheHostDrives) {
    if (const std::string missing = missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    // Each entry is one script, a sequence of CDIR calls in the same run, so later paths start
    // from where the earlier ones led. Every entry begins at the root, because the batch returns
    // there after each run.
    const std::vector<std::vector<std::string>> cases = {
        {"REPORTS"},
        {"reports"},
        {"\\REPORTS\\SUB"},
        {"C:\\REPORTS"},
        {"C:REPORTS"},
        {"C:"},
        {"REPORTS", "SUB", ".."},
        {"REPORTS", "..", ".."},
        {".."},
        {"."},
        {"\\"},
        {"REPORTS\\SUB\\..\\..\\DATA"},
        {"/REPORTS/SUB"},
        {"REPORTS   and words"},
        {"REPORTS\\ SUB"},
        {" REPORTS"},
        {""},
        {"MISSING"},
        {"REPORTS\\MISSING"},
        {"REPORTS", "MISSING"},
        {"D:\\"},
        {"DATA", "\\REPORTS", "SUB"},
        {"MISSING\\..\\REPORTS"},
        {"REPORTS\\SUB", "..\\..\\.."},
        {"C:\\REPORTS\\..\\.."},
        {"REPORTS\\."},
        {"REPORTS\\"},
        {"\\\\REPORTS"},
        {"REPORTS\\\\SUB"},
        {"REPORTS.XYZ"},
        {"C:\\"},
        {"c:reports\\sub"},
    };
    TempDir dir;
    const fs::path mount = dir.path / "c";
    const fs::path work = dir.path / "work";
    fs::create_directories(work);
    makeTree(mount);
    std::vector<std::string> names;
    std::vector<SimRun> sims;
    MachineSetup setup;
    // Lets the tool work on the real folder that the emulator also mounts, so both sides resolve
    // the paths against the same directories.
    setup.hostMachine = true;
    for (size_t j = 0; j < cases.size(); ++j) {
        std::string script;
        std::string name;
        for (const std::string& p : cases[j]) {
            std::string quoted;
            // A backslash must be doubled inside a script's string; C:\REPORTS is written as
            // "C:\\REPORTS".
            for (const char c : p) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
            script += "CDIR(\"" + quoted + "\")\n";
            if (!name.empty()) name += ", ";
            name += "\"" + p + "\"";
        }
        names.push_back("CDIR " + name);
        sims.push_back(simulate(script, setup, mount, work));
        writeFile(mount / ("C" + std::to_string(j + 1) + ".BIN"), sims.back().callFile);
    }
    std::string why;
    std::vector<std::string> tails;
    for (size_t j = 1; j <= cases.size(); ++j) tails.push_back(standardTail(j));
    const std::vector<DosRun> runs = emulate(mount, tails, false, why);
    for (size_t j = 0; j < cases.size(); ++j) {
        SCOPED_TRACE(names[j]);
        ASSERT_EQ(runs[j].code, 0) << runs[j].message << why;
        const DosOutput dos = readOutput(runs[j].output);
        const nlohmann::json& results = sims[j].report.at("results");
        // Checked before the loop, which uses one index for both lists.
        ASSERT_EQ(dos.calls.size(), results.size());
        for (size_t k = 0; k < results.size(); ++k)
            EXPECT_EQ(describe(dos.calls[k].result), describe(encodeJson(results[k].at("result")))) << "call " << k + 1;
        EXPECT_EQ(dos.cwd, sims[j].report.at("cwd").get<std::string>());
    }
}

// What BOXKIT.COM cannot take it refuses with its exit code and one line, and leaves no output.
TEST(EmulatorDriver, RefusesWhatItCannotTake) {
    if (const std::string missing = missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    TempDir dir;
    const fs::path mount = dir.path / "c";
    const fs::path work = dir.path / "work";
    fs::create_directories(work);
    makeTree(mount);
    // Ten strings of 60000 bytes: more than the memory above the program holds.
    const SimRun big = simulate("? ALENG({" + [] {
        std::string e;
        for (int k = 0; k < 10; ++k) e += std::string(k ? ", " : "") + "SPACE(60000)";
        return e;
    }() + "})\n", MachineSetup{}, mount, work);
    // The valid file that most cases below are made from. Each changes one thing in a copy, so the
    // refusal can be traced to that change.
    const SimRun small = simulate("PRNT(0, 0, \"x\", 7)\n", MachineSetup{}, mount, work);
    MachineSetup mono;
    mono.hercules = true;
    const SimRun forMono = simulate("PRNT(0, 0, \"x\", 7)\n", mono, mount, work);
    writeFile(mount / "C1.BIN", big.callFile);
    // 20 bytes less cuts off the end record and the last part of the only call.
    writeFile(mount / "C2.BIN", small.callFile.substr(0, small.callFile.size() - 20));
    std::string wrongMagic = small.callFile;
    wrongMagic[3] = 'X';
    writeFile(mount / "C3.BIN", wrongMagic);
    writeFile(mount / "C4.BIN", forMono.callFile);
    std::string badCode = small.callFile;
    // The offset is the 8 byte header, the screen, the record's tag and its 4 byte size: 4013.
    // Codes end at 10, so 11 is the first that names no routine.
    badCode[8 + 4000 + 1 + 4] = 11;  // the routine code of the first call
    writeFile(mount / "C5.BIN", badCode);
    // Offsets in the first call record of a call file without S records: its tag, size, then
    // the routine code, the line, the simulated result (a number: 10 bytes) and the count.
    constexpr size_t record = 8 + 4000 + 1 + 4;
    // Past the code, the line and the encoded result: 4013 + 1 + 4 + 10 = 4028.
    constexpr size_t argcAt = record + 1 + 4 + 10;
    const auto u16At = [](const std::string& f, size_t at) {
        return static_cast<unsigned>(static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8);
    };
    // Confirms the computed offset on the unchanged file. Should the layout change, the test stops
    // here instead of damaging some other byte and passing for the wrong reason.
    ASSERT_EQ(u16At(small.callFile, argcAt), 4u) << "PRNT's four arguments";
    writeFile(mount / "C6.BIN", small.callFile);
    std::string trailing = small.callFile + "X";
    writeFile(mount / "C7.BIN", trailing);
    std::string reserved = small.callFile;
    // The last byte of the header, just before the screen.
    reserved[7] = 1;
    writeFile(mount / "C8.BIN", reserved);
    std::string hugeCount = small.callFile;
    // Both bytes of the count become FF, which announces 65535 arguments where the record holds 4.
    hugeCount[argcAt] = hugeCount[argcAt + 1] = static_cast<char>(0xFF);
    writeFile(mount / "C9.BIN", hugeCount);
    // The third argument, "x": type, flags, length, the byte and its zero.
    constexpr size_t textAt = argcAt + 2 + 10 + 10;
    ASSERT_EQ(u16At(small.callFile, textAt), 1u);
    ASSERT_EQ(small.callFile.substr(textAt + 6, 2), std::string("x\0", 2));
    std::string unterminated = small.callFile;
    // Overwrites the zero that closes the one-byte string, which sits after 6 bytes of header and
    // the byte itself. The length stays right, so only the missing zero can be the cause.
    unterminated[textAt + 7] = 'y';
    writeFile(mount / "C10.BIN", unterminated);
    // A record one byte longer than what it holds.
    std::string longer = small.callFile;
    // Only the low two bytes of the size are used, enough for so short a record. The check that an
    // E follows proves that the computed end is right.
    const size_t recordEnd = record + (static_cast<uint8_t>(longer[record - 4]) | static_cast<uint8_t>(longer[record - 3]) << 8);
    ASSERT_EQ(longer[recordEnd], 'E');
    longer.insert(recordEnd, 1, '\0');
    // The size grows with the inserted byte, so the end record is still found in its place and the
    // surplus lies inside the call.
    longer[record - 4] = static_cast<char>(longer[record - 4] + 1);
    writeFile(mount / "C11.BIN", longer);
    // An element of an array marked as passed by reference, which only arguments may be.
    const SimRun array = simulate("? ALENG({1})\n", MachineSetup{}, mount, work);
    std::string byRefElement = array.callFile;
    constexpr size_t arrayAt = argcAt + 2;
    ASSERT_EQ(u16At(byRefElement, arrayAt), 0x200u);
    ASSERT_EQ(u16At(byRefElement, arrayAt + 6), 2u) << "the element, a number";
    // The element begins 6 bytes into the array, after the array's header, and its flags follow
    // its type word at 8.
    byRefElement[arrayAt + 8] = 0x20;
    writeFile(mount / "C12.BIN", byRefElement);
    writeFile(mount / "C13.BIN", array.callFile);
    struct Case {
        std::string tail;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {standardTail(1), 4, "call 1 (line 1) does not fit"},
        {standardTail(2), 3, "call 1 is malformed or cut short"},
        {standardTail(3), 3, "not a call file"},
        {standardTail(4), 3, "another video mode"},
        {standardTail(5), 3, "call 1 is malformed or cut short"},
        {"C:\\NONE.BIN C:\\O6.BIN", 2, "cannot open"},
        {"C:\\C2.BIN", 1, "usage"},
        {standardTail(7), 3, "bytes after the end record"},
        {standardTail(8), 3, "reserved header byte is not 0"},
        {standardTail(9), 3, "call 1 is malformed or cut short"},
        {standardTail(10), 3, "call 1 is malformed or cut short"},
        {standardTail(11), 3, "call 1 is malformed or cut short"},
        {standardTail(12), 3, "call 1 is malformed or cut short"},
        {"C:\\C13.BIN C:\\O13.BIN C:\\O14.BIN", 1, "two file names, not more"},
        // The output named as the call file, however spelt, would empty it.
        {"C:\\C6.BIN C:\\C6.BIN", 1, "the output file is the call file"},
        {"C:\\C6.BIN c6.bin", 1, "the output file is the call file"},
        {"C:\\C6.BIN C:\\.\\C6.BIN", 1, "the output file is the call file"},
    };
    std::vector<std::string> tails;
    for (const Case& c : cases) tails.push_back(c.tail);
    std::string why;
    const std::vector<DosRun> runs = emulate(mount, tails, false, why);
    for (size_t j = 0; j < std::size(cases); ++j) {
        SCOPED_TRACE(cases[j].tail);
        EXPECT_EQ(runs[j].code, cases[j].code) << why;
        // Looks for a part of the message, while the count of line ends below makes sure that it
        // is one line and no more.
        EXPECT_NE(runs[j].message.find(cases[j].message), std::string::npos) << runs[j].message;
        EXPECT_EQ(std::count(runs[j].message.begin(), runs[j].message.end(), '\n'), 1) << runs[j].message;
        // Files are numbered by the loop here, not by the tail of the case. The emulator has
        // finished by now, so the loop as a whole shows that none of O1.BIN to O17.BIN was left
        // behind.
        EXPECT_FALSE(fs::exists(mount / ("O" + std::to_string(j + 1) + ".BIN")));
    }
    EXPECT_EQ(readFile(mount / "C6.BIN"), small.callFile) << "the call file is left whole";
    EXPECT_FALSE(fs::exists(mount / "O14.BIN"));
}

// The output named as the call file through a second drive on the same folder, which DOS's full
// names cannot tell apart: refused with the call file left whole. A copy of the call file, a file
// on the second drive and a device are outputs as any other.
TEST(EmulatorDriver, RefusesTheCallFileUnderAnotherDrivesName) {
    if (const std::string missing = missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    TempDir dir;
    const fs::path mount = dir.path / "c";
    const fs::path work = dir.path / "work";
    fs::create_directories(work);
    makeTree(mount);
    const SimRun small = simulate("PRNT(0, 0, \"x\", 7)\n", MachineSetup{}, mount, work);
    // Written once and shared by all the runs, so a run that damaged it would spoil those after it
    // as well.
    writeFile(mount / "C1.BIN", small.callFile);
    // Longer than the output, and starting as the call file does.
    writeFile(mount / "O5.BIN", small.callFile + std::string(20000, 'x'));
    // The outputs in the fourth and fifth rows are O4.BIN and O5.BIN to match their run numbers,
    // because emulate reads run j's output from Oj.BIN.
    const struct {
        std::string tail;
        int code;
    } cases[] = {
        {"C:\\C1.BIN D:\\C1.BIN", 1},
        {"D:\\C1.BIN C:\\C1.BIN", 1},
        {"D:\\C1.BIN c:\\c1.bin", 1},
        {"C:\\C1.BIN D:\\O4.BIN", 0},
        {"C:\\C1.BIN C:\\O5.BIN", 0},
        {"C:\\C1.BIN NUL", 0},
    };
    std::vector<std::string> tails;
    for (const auto& c : cases) tails.push_back(c.tail);
    std::string why;
    // The prelude mounts the same host folder again as D: before the first run. What DOS writes to
    // D:\O4.BIN can therefore be read back from the folder of C:.
    const std::vector<DosRun> runs = emulate(mount, tails, false, why, "MOUNT D " + mount.string() + " > NUL\r\n");
    for (size_t j = 0; j < std::size(cases); ++j) {
        SCOPED_TRACE(cases[j].tail);
        EXPECT_EQ(runs[j].code, cases[j].code) << why << runs[j].message;
        if (cases[j].code == 1) {
            EXPECT_NE(runs[j].message.find("the output file is the call file"), std::string::npos) << runs[j].message;
        }
        EXPECT_TRUE(readFile(mount / "C1.BIN") == small.callFile) << "the call file is left whole";
    }
    ASSERT_EQ(runs[3].output.substr(0, 4), "BXKO");
    // Both runs take the same call file, so their outputs must be equal. Any of the old 20000
    // bytes left at the end would make the fifth longer.
    EXPECT_TRUE(runs[4].output == runs[3].output) << "the longer file is replaced by the output alone";
}

// The printer status is the AH that interrupt 17h answers, whatever AL holds. The emulator
// answers AH = AL = 0, so a resident handler of the test's own answers AH = 90h (ready) and
// AL = 00h for every printer.
TEST(EmulatorDriver, ThePrinterStatusIsWhatTheBiosAnswersInAh) {
    if (const std::string missing = missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    TempDir dir;
    const fs::path mount = dir.path / "c";
    const fs::path work = dir.path / "work";
    fs::create_directories(work);
    makeTree(mount);
    // At 100h: set vector 17h to the handler at 110h, stay resident with 12h paragraphs.
    // The handler: mov ax, 9000h; iret.
    const unsigned char resident[] = {0xB8, 0x17, 0x25, 0xBA, 0x10, 0x01, 0xCD, 0x21, 0xBA, 0x12,
                                      0x00, 0xB8, 0x00, 0x31, 0xCD, 0x21, 0xB8, 0x00, 0x90, 0xCF};
    writeFile(mount / "LPT90.COM", std::string(reinterpret_cast<const char*>(resident), sizeof resident));
    MachineSetup ready;
    // The simulation is told the statuses that the resident handler will give, so both sides
    // describe the same three printers.
    ready.printers = {0x90, 0x90, 0x90};
    const SimRun sim = simulate("? ISPRN(0)\n? ISPRN(2)\n", ready, mount, work);
    writeFile(mount / "C1.BIN", sim.callFile);
    std::string why;
    // The prelude loads the handler once, before BOXKIT.COM starts, and it stays in memory for the
    // run.
    const std::vector<DosRun> runs = emulate(mount, {standardTail(1)}, false, why, "C:\\LPT90.COM\r\n");
    ASSERT_EQ(runs[0].code, 0) << why << runs[0].message;
    const DosOutput dos = readOutput(runs[0].output);
    EXPECT_EQ(dos.printers, ready.printers);
    const auto& results = sim.report.at("results");
    ASSERT_EQ(dos.calls.size(), results.size());
    for (size_t k = 0; k < results.size(); ++k) {
        // Makes sure that the simulated answers are true. Otherwise both sides could agree on
        // false and the status would not be tested.
        EXPECT_EQ(results[k].at("result").at("value"), true) << "call " << k + 1;
        EXPECT_EQ(describe(dos.calls[k].result), describe(encodeJson(results[k].at("result")))) << "call " << k + 1;
    }
}

}  // namespace
}  // namespace boxkit::test
