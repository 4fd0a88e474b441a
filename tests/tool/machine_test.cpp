// The machine services through the built tool: CDIR on real folders, with the host's own paths
// and with DOS drives mapped; ISPRN on simulated printers, a private print scheduler, no scheduler
// and no parallel port; CAPSLOCK where nothing real is reachable and on an X server of the test's
// own. Runs on the host PC start in a session of their own, without a controlling terminal, so
// that no test reaches the keyboard of the terminal it was started from.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>

#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/pc/linux/locks.hpp>
#include "support/scheduler.hpp"
#include "support/silentx.hpp"
#include "support/xserver.hpp"
#include "tool_run.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// No display and no controlling terminal: the host PC finds no keyboard of its own.
const std::vector<std::string> detached{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "setsid", "-w"};

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

json logical(bool v) { return json{{"type", "LOGICAL"}, {"value", v}}; }
json string(std::string_view bytes) { return json{{"type", "CHARACTER"}, {"hex", hex(bytes)}}; }

// The results' values in order.
std::vector<json> resultValues(const json& report) {
    std::vector<json> out;
    for (const json& r : report.at("results")) out.push_back(r.at("result"));
    return out;
}

// The paths of the chdir events, as hex.
std::vector<std::string> chdirPaths(const json& report) {
    std::vector<std::string> out;
    for (const json& e : report.at("trace"))
        if (e.at("op") == "chdir") out.push_back(e.at("path"));
    return out;
}

// A folder to run in, with sub-folders made on request.
struct Workspace {
    TempDir dir;
    fs::path root() const { return fs::canonical(dir.path); }
    void folder(const std::string& rel) const { fs::create_directories(dir.path / rel); }
    void write(const std::string& name, const std::string& bytes) const { writeFile(dir.path / name, bytes); }
    // A run whose JSON report the test reads; a failed run fails the test.
    json report(const std::vector<std::string>& launcher, const std::vector<std::string>& args,
                const std::string& script, std::string* err = nullptr, const fs::path& from = {}) const {
        const ToolRun r = runToolVia(launcher, args, script, from.empty() ? dir.path : from);
        EXPECT_EQ(r.status, 0) << r.err;
        if (err) *err = r.err;
        if (r.status != 0) return json::object({{"results", json::array()}, {"trace", json::array()}, {"cwd", ""}});
        return json::parse(r.out);
    }
};

// The two machines the routines can run on, with host printers that never reach a scheduler.
struct MachineRun {
    const char* name;
    std::vector<std::string> launcher;
    std::vector<std::string> args;
};
const MachineRun machines[] = {
    {"sim", {}, {"run"}},
    {"host", detached, {"run", "--machine", "host", "--printers", "90"}},
};

std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
}

struct HostCdirCase {
    const char* what;
    std::string literal;                // the script's value for argument 1; %W% is the workspace
    std::optional<std::string> handed;  // the path the directory service is asked for, if any
    bool changed;
    const char* cwd;  // where the run ends, below the workspace
};

// Without drives the path goes to the host as it is, cut at the first blank or zero byte.
TEST(ToolCdir, HostPathsAsTheyAre) {
    const HostCdirCase cases[] = {
        {"blanks after the path", "'sub   '", "sub", true, "sub"},
        {"a blank inside: the part before it", "'sub dir'", "sub", true, "sub"},
        {"a zero byte inside: the part before it", "'sub\\0dir'", "sub", true, "sub"},
        {"two levels", "'sub/deeper'", "sub/deeper", true, "sub/deeper"},
        {"an absolute path followed by blanks", "'%W%/sub dir/x  '", "%W%/sub", true, "sub"},
        {"back up and down again", "'sub/../sub/deeper/..'", "sub/../sub/deeper/..", true, "sub"},
        {"the empty path", "''", "", false, ""},
        {"a blank first: the empty path", "' sub'", "", false, ""},
        {"a folder that does not exist", "'missing'", "missing", false, ""},
        {"a file, not a folder", "'file.txt'", "file.txt", false, ""},
        {"a number asks no service", "5", std::nullopt, false, ""},
        {"NIL asks no service", "NIL", std::nullopt, false, ""},
    };
    for (const MachineRun& m : machines) {
        for (const HostCdirCase& c : cases) {
            Workspace w;
            w.folder("sub/deeper");
            w.folder("sub dir");
            w.write("file.txt", "x");
            const auto place = [&](std::string s) {
                if (const size_t at = s.find("%W%"); at != std::string::npos) s.replace(at, 3, w.root().string());
                return s;
            };
            const std::string script = "p := " + place(c.literal) + "\n? CDIR(p)\n? CURDIR()\n";
            const json j = w.report(m.launcher, with(m.args, {"--format", "json", "--trace", "-"}), script);
            const std::string cwd = (c.cwd[0] == 0 ? w.root() : w.root() / c.cwd).string();
            const std::string label = std::string(m.name) + ": " + c.what;
            EXPECT_EQ(resultValues(j), (std::vector<json>{logical(c.changed), string(cwd)})) << label;
            EXPECT_EQ(j["cwd"], cwd) << label;
            const std::vector<std::string> asked =
                c.handed ? std::vector<std::string>{hex(place(*c.handed))} : std::vector<std::string>{};
            EXPECT_EQ(chdirPaths(j), asked) << label;
        }
    }
}

// The script's bytes are code page 437 and the host's names UTF-8: CDIR finds the folder the
// glyphs spell, and CURDIR gives the glyphs back; a character the PC has none for reads as '?'.
TEST(ToolCdir, NamesCrossBetweenCodePage437AndTheHost) {
    for (const MachineRun& m : machines) {
        Workspace w;
        w.folder("ünï/日本");
        const json j = w.report(m.launcher, with(m.args, {"--format", "json", "-"}),
                                "? CDIR(\"ünï\")\n? CURDIR()\n? CDIR(\"Ünï\")\n");
        const std::string shown = w.root().string() + "/\x81n\x8b";
        // The host's names are its own: without drives, case counts.
        EXPECT_EQ(resultValues(j), (std::vector<json>{logical(true), string(shown), logical(false)})) << m.name;
        EXPECT_EQ(j["cwd"], (w.root() / "ünï").string()) << m.name;
        const json inside = w.report(m.launcher, with(m.args, {"--format", "json", "-"}), "? CURDIR()\n", nullptr,
                                     w.root() / "ünï/日本");
        EXPECT_EQ(resultValues(inside), (std::vector<json>{string(shown + "/??")})) << m.name;
        EXPECT_EQ(inside["cwd"], (w.root() / "ünï/日本").string()) << m.name;
    }
}

// Argument 1 keeps its bytes and length, passed by value or by reference, blank and zero byte
// included.
TEST(ToolCdir, ArgumentUnchangedByValueAndByReference) {
    const std::string bytes{"sub dir\0x  ", 11};
    for (const MachineRun& m : machines) {
        Workspace w;
        w.folder("sub/sub");
        const json j = w.report(m.launcher, with(m.args, {"--format", "json", "--trace", "-"}),
                                "p := 'sub dir\\0x  '\n? CDIR(p)\n? REPLICATE(p, 1)\n? CDIR(@p)\n? REPLICATE(p, 1)\n");
        // REPLICATE(p, 1) is p itself, reported byte for byte.
        EXPECT_EQ(resultValues(j), (std::vector<json>{logical(true), string(bytes), logical(true), string(bytes)}))
            << m.name;
        EXPECT_EQ(chdirPaths(j), (std::vector<std::string>{hex("sub"), hex("sub")})) << m.name;
        EXPECT_EQ(j["cwd"], (w.root() / "sub/sub").string()) << m.name;
    }
}

struct DosStep {
    const char* literal;  // argument 1 of CDIR, as the script writes it
    bool changed;
    const char* cwd;      // CURDIR() after the call
};

// With drives mapped, CDIR follows DOS's rules; each step runs after the ones before it.
TEST(ToolCdir, DosDrivesFollowDosRules) {
    const DosStep steps[] = {
        {"'reports  '", true, "C:\\Reports"},            // any case, blanks cut
        {"'2026'", true, "C:\\Reports\\2026"},           // relative to the drive's directory
        {"'..\\\\..'", true, "C:\\"},                    // backslashes
        {"'..'", true, "C:\\"},                          // up from the root stays there
        {"'\\\\nothing\\\\..\\\\'", true, "C:\\"},         // "." and ".." go before the lookup
        {"'D:archive'", true, "C:\\"},                   // another drive: the current one stays
        {"'d:'", true, "C:\\"},                          // a drive alone names its directory
        {"'\\\\DATA/'", true, "C:\\Data"},               // from the root, either separator
        {"'E:\\\\'", false, "C:\\Data"},                 // not mapped
        {"'c:/reports/2026 and more'", true, "C:\\Reports\\2026"},
        {"'\\\\mixed'", false, "C:\\Reports\\2026"},     // two folders match without case
        {"'\\\\MIXED'", true, "C:\\MIXED"},              // the exact name wins
        {"'nothing'", false, "C:\\MIXED"},
        {"''", false, "C:\\MIXED"},
        {"'/Reports\\0/2026'", true, "C:\\Reports"},     // cut at the zero byte
    };
    std::string script;
    std::vector<json> expected;
    for (const DosStep& s : steps) {
        script += std::string("? CDIR(") + s.literal + ")\n? CURDIR()\n";
        expected.push_back(logical(s.changed));
        expected.push_back(string(s.cwd));
    }
    for (const MachineRun& m : machines) {
        Workspace w;
        for (const char* f : {"c/Reports/2026", "c/Data", "c/Mixed", "c/MIXED", "d/Archive"}) w.folder(f);
        w.write("steps.bk", script);
        // The script is read from the starting folder before the process enters drive C.
        const json j = w.report(m.launcher,
                                with(m.args, {"--drive", "C=c", "--drive", "d=" + (w.root() / "d").string(),
                                              "--format", "json", "steps.bk"}),
                                "");
        const std::vector<json> got = resultValues(j);
        ASSERT_EQ(got.size(), expected.size()) << m.name;
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(got[k], expected[k]) << m.name << ": after step " << k / 2 + 1 << ", CDIR(" << steps[k / 2].literal
                                           << ")";
        EXPECT_EQ(j["cwd"], "C:\\Reports") << m.name;
    }
}

TEST(ToolCdir, DriveStartsWhereTheProcessIs) {
    for (const MachineRun& m : machines) {
        Workspace w;
        w.folder("c/Data/Old");
        const json j = w.report(m.launcher, with(m.args, {"--drive", "C=" + (w.root() / "c").string(), "--format", "json", "-"}),
                                "? CURDIR()\n? CDIR('old')\n", nullptr, w.dir.path / "c/Data");
        EXPECT_EQ(resultValues(j), (std::vector<json>{string("C:\\Data"), logical(true)})) << m.name;
        EXPECT_EQ(j["cwd"], "C:\\Data\\Old") << m.name;
    }
}

const char* const printerScript = "? ISPRN(0)\n? ISPRN(1)\n? ISPRN(2)\n? ISPRN(-1)\n? ISPRN()\n? ISPRN(1.9)\n";

// The trace of printerScript when count printers are installed: the equipment list always, the
// printer status only for an installed printer.
json printerTrace(int count) {
    const int asked[] = {0, 1, 2, -1, 0, 1};
    json out = json::array();
    for (int line = 1; line <= 6; ++line) {
        out.push_back({{"op", "call"}, {"name", "ISPRN"}, {"line", line}});
        out.push_back({{"op", "equip"}});
        const int n = asked[line - 1];
        if (n >= 0 && n < count) out.push_back({{"op", "prnstat"}, {"n", n}});
    }
    return out;
}

std::vector<json> printerAnswers(std::initializer_list<bool> ready) {
    const std::vector<bool> r(ready);
    const auto at = [&](size_t n) { return n < r.size() && r[n]; };
    return {logical(at(0)), logical(at(1)), logical(at(2)), logical(false), logical(at(0)), logical(at(1))};
}

TEST(ToolIsprn, SimulatedPrinterList) {
    for (const auto& [launcher, args] : {std::pair{std::vector<std::string>{}, std::vector<std::string>{"run"}},
                                         std::pair{detached, std::vector<std::string>{"run", "--machine", "host"}}}) {
        Workspace w;
        const json j = w.report(launcher, with(args, {"--printers", "90,10", "--format", "json", "--trace", "-"}), printerScript);
        EXPECT_EQ(resultValues(j), printerAnswers({true, false})) << args.size();
        EXPECT_EQ(j["trace"], printerTrace(2)) << args.size();
    }
}

TEST(ToolIsprn, PrintSystemLibraryLoadedOnlyWhenPrintersAreAsked) {
    // The dynamic loader names every library it loads on standard error; no scheduler is there.
    std::vector<std::string> launcher = detached;
    launcher.insert(launcher.begin() + 5, {"LD_DEBUG=files", "CUPS_SERVER=/nonexistent/cups.sock"});
    struct Case {
        std::vector<std::string> args;
        const char* script;
        bool loads;
    };
    const Case cases[] = {
        {{"run", "-"}, "? ISPRN(0)\n", false},                                // simulated printers
        {{"run", "--machine", "host", "-"}, "PRNT(0, 0, 'x', 7)\n", false},    // never asked
        {{"run", "--machine", "host", "-"}, "? ISPRN(0)\n? ISPRN(1)\n", true},  // asked, at most once loaded
    };
    Workspace w;
    for (const Case& c : cases) {
        const ToolRun r = runToolVia(launcher, c.args, c.script, w.dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string loaded = "file=libcups.so.2 [0];  dynamically loaded";
        size_t loads = 0;
        for (size_t at = r.err.find(loaded); at != std::string::npos; at = r.err.find(loaded, at + 1)) ++loads;
        EXPECT_EQ(loads, c.loads ? 1u : 0u) << c.script;
    }
}

TEST(ToolIsprn, PrintSystemOfAPrivateScheduler) {
    if (const std::string why = schedulerMissing(); !why.empty()) GTEST_SKIP() << why;
    Scheduler scheduler;  // CUPS_SERVER names it for the tool
    for (const char* q : {"alpha", "bravo", "charlie", "delta"}) scheduler.addQueue(q, "file:///dev/null");
    scheduler.tool({"lpadmin", "-d", "charlie"});
    scheduler.tool({"cupsreject", "charlie"});
    scheduler.tool({"cupsdisable", "bravo"});
    // The default destination first, then by name: charlie (08h), alpha (90h), bravo (08h).
    Workspace w;
    const std::vector<std::string> args{"run", "--machine", "host", "--format", "json", "--trace", "-"};
    for (const bool named : {false, true}) {
        std::vector<std::string> a = args;
        if (named) a.insert(a.begin() + 3, {"--printers", "cups"});
        const json j = w.report(detached, a, printerScript);
        EXPECT_EQ(resultValues(j), printerAnswers({false, true, false})) << scheduler.log();
        EXPECT_EQ(j["trace"], printerTrace(3));
    }
    scheduler.tool({"cupsenable", "bravo"});
    const json j = w.report(detached, args, printerScript);
    EXPECT_EQ(resultValues(j), printerAnswers({false, true, true})) << "the state is read live";
}

TEST(ToolIsprn, NoSchedulerMeansNoPrinter) {
    Workspace w;
    // A ceiling far above what the run takes; exit status 124 would mean it was reached.
    std::vector<std::string> launcher{"timeout", "60", "env", "CUPS_SERVER=" + (w.root() / "nobody.sock").string()};
    launcher.insert(launcher.end(), detached.begin(), detached.end());
    const json j = w.report(launcher, {"run", "--machine", "host", "--printers", "cups", "--format", "json", "--trace", "-"},
                            printerScript);
    EXPECT_EQ(resultValues(j), printerAnswers({}));
    EXPECT_EQ(j["trace"], printerTrace(0));
}

TEST(ToolIsprn, NoParallelPort) {
    for (const char* dev : {"/dev/lp0", "/dev/lp1", "/dev/lp2"})
        if (fs::exists(dev)) GTEST_SKIP() << dev << " exists on this machine";
    Workspace w;
    const json j =
        w.report(detached, {"run", "--machine", "host", "--printers", "lp", "--format", "json", "--trace", "-"}, printerScript);
    EXPECT_EQ(resultValues(j), printerAnswers({}));
    EXPECT_EQ(j["trace"], printerTrace(0));
}

const char* const capsNotice = "boxkit: caps lock is simulated on this terminal; the keyboard's own is left alone\n";

// Without a console or a display caps lock lives in the simulated byte, and the host PC says so
// once; the simulated PC has nothing to say.
TEST(ToolCapslock, SimulatedWhereNothingIsReachable) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {"host", {"run", "--machine", "host", "--printers", "90"}, capsNotice},
        {"sim", {"run"}, ""},
    };
    for (const Case& c : cases) {
        Workspace w;
        std::string err;
        const json j = w.report(detached, with(c.args, {"--kbflags", "0x23", "--format", "json", "--trace", "-"}),
                                "CAPSLOCK()\n? CAPSLOCK(1, 'x')\nCAPSLOCK()\n", &err);
        EXPECT_EQ(err, c.err) << c.what;
        EXPECT_EQ(j["kbflags"], 0x63) << c.what;
        const json nil{{"type", "NIL"}};
        EXPECT_EQ(resultValues(j), (std::vector<json>{nil, nil, nil})) << c.what;
        json kbor = json::array();
        for (const json& e : j["trace"])
            if (e["op"] == "kbor") kbor.push_back(e["bits"]);
        EXPECT_EQ(kbor, json::array({64, 64, 64})) << c.what;
    }
}

TEST(ToolCapslock, XServerCarriesIt) {
    if (const std::string why = xserverMissing(); !why.empty()) GTEST_SKIP() << why;
    XServer x;
    auto observer = X11Locks::open(x.display());
    ASSERT_NE(observer, nullptr);
    ASSERT_EQ(observer->locks() & kbCapsLock, 0);
    Workspace w;
    std::string err;
    const json j = w.report({"env", "DISPLAY=" + x.display(), "setsid", "-w"},
                            {"run", "--machine", "host", "--printers", "90", "--kbflags", "0x23", "--format", "json", "-"},
                            "CAPSLOCK()\n", &err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(observer->locks() & kbCapsLock, kbCapsLock) << "the server's caps lock is on";
    // The lock bits the server carries are its own; shift states and the rest stay simulated.
    const uint8_t carried = observer->handles();
    const int expected = (0x23 & ~carried) | (observer->locks() & carried);
    EXPECT_EQ(j["kbflags"], expected);
    EXPECT_EQ(j["kbflags"].get<int>() & 0x43, 0x43);
}

// A server that goes away while the connection is open: the next request finds the
// connection dropped, and instead of ending the process the locks are given up and caps lock is
// simulated, with the notice, as when no display answers.
TEST(ToolCapslock, AServerThatGoesAwayLeavesTheLockSimulated) {
    if (const std::string why = xserverMissing(); !why.empty()) GTEST_SKIP() << why;
    XServer x;
    auto locks = X11Locks::open(x.display());
    ASSERT_NE(locks, nullptr);
    ASSERT_NE(locks->handles() & kbCapsLock, 0);
    HostPc pc;
    std::vector<std::string> notices;
    pc.setNotice([&](std::string_view text) { notices.emplace_back(text); });
    pc.setLockKeys(std::move(locks));
    x.stop();
    pc.keyboardFlagsOr(kbCapsLock);
    EXPECT_EQ(pc.lockKeys()->handles(), 0) << "given up";
    EXPECT_EQ(pc.sim().keyboardFlags().load() & kbCapsLock, kbCapsLock) << "simulated";
    EXPECT_EQ(notices, std::vector<std::string>{"boxkit: caps lock is simulated on this terminal; the keyboard's own is left alone"});
}

// A display that takes the connection and never answers: a run that does not touch caps lock
// never reaches it, and CAPSLOCK waits a bounded time and then keeps caps lock simulated.
TEST(ToolCapslock, ADisplayThatNeverAnswersHoldsNothingUp) {
    test::SilentDisplay silent;
    Workspace w;
    // A ceiling far above what the runs take; exit status 124 would mean it was reached.
    const std::vector<std::string> launcher{"timeout", "60", "env", "DISPLAY=" + silent.display(), "setsid", "-w"};
    const ToolRun plain = runToolVia(launcher, {"run", "--machine", "host", "--printers", "90", "-"}, "? 2\n", w.dir.path);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.substr(0, 2), "2\n");
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(silent.connections(), 0) << "a run without CAPSLOCK reaches no display";

    std::string err;
    const json j = w.report(launcher, {"run", "--machine", "host", "--printers", "90", "--format", "json", "-"},
                            "CAPSLOCK()\nCAPSLOCK()\n", &err);
    EXPECT_EQ(err, capsNotice);
    EXPECT_EQ(j["kbflags"], 0x40);
    EXPECT_EQ(silent.connections(), 1) << "the display was tried once";
}

struct UsageCase {
    std::vector<std::string> args;
    const char* message;
};

TEST(ToolMachine, BadMachineOptionsAreUsageErrors) {
    Workspace w;
    w.write("ok.bk", "CAPSLOCK()\n");
    const UsageCase cases[] = {
        {{"--machine", "vm"}, "boxkit run: --machine takes sim or host, not 'vm'\n"},
        {{"--printers", "cups"},
         "boxkit run: --printers cups needs --machine host; the simulated PC takes its printers as status bytes in hex "
         "without 0x, comma-separated (such as 90,10)\n"},
        {{"--printers", "lp"}, "boxkit run: --printers lp needs --machine host;"},
        {{"--machine", "host", "--printers", "laser"}, "boxkit run: --printers takes cups, lp, or at most 3 status bytes"},
        {{"--machine", "host", "--printers", "90,10,20,30"}, "boxkit run: --printers takes at most 3 status bytes"},
        {{"--machine", "host", "--printers", "CUPS"}, "not 'CUPS'"},
        {{"--drive", "C"}, "boxkit run: --drive takes a letter, '=' and a folder (such as C=/srv/reports), not 'C'\n"},
        {{"--drive", "1=."}, "not '1=.'"},
        {{"--drive", "C="}, "not 'C='"},
        {{"--drive", "C=missing"}, "boxkit run: --drive: no such folder: missing\n"},
        {{"--drive", "C=ok.bk"}, "boxkit run: --drive: not a folder: ok.bk\n"},
        {{"--drive", "C=.", "--drive", "c=."}, "boxkit run: --drive: drive mapped twice: C\n"},
        {{"--machine", "host", "--drive", "C=missing"}, "no such folder: missing"},
    };
    for (const UsageCase& c : cases) {
        std::vector<std::string> args{"run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("ok.bk");
        const ToolRun r = runToolVia(detached, args, "", w.dir.path);
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        const std::string m = c.message;
        if (m.back() == '\n')
            EXPECT_EQ(r.err, m) << shown;
        else
            EXPECT_NE(r.err.find(m), std::string::npos) << shown << ": " << r.err;
    }
}

}  // namespace
}  // namespace boxkit::test
