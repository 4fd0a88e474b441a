// The C interface's description of a PC (boxkit_pc_config, boxkit_pc_open): its defaults, a
// description of an older, smaller size, the refusals, the PC's own last error, and the report of
// a script run through it, which is the tool's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "boxkit.h"

namespace {

namespace fs = std::filesystem;

// Lets a unique_ptr release the C handle through the library's own function, so a PC is freed even
// when a failed ASSERT returns from the test early.
struct PcDeleter {
    void operator()(boxkit_pc* pc) const noexcept { boxkit_pc_free(pc); }
};
using PcPtr = std::unique_ptr<boxkit_pc, PcDeleter>;

// The struct is left uninitialised on purpose: the init call is given its full size and has to
// fill it. EXPECT is used here and in the other helpers because ASSERT cannot return from a
// function that has a value to give back.
boxkit_pc_config defaults() {
    boxkit_pc_config c;
    EXPECT_EQ(boxkit_pc_config_init(&c, sizeof c), BOXKIT_OK) << boxkit_last_error();
    return c;
}

// A failed open is recorded here, and the null that pc starts with comes back in the PcPtr.
// Callers that go on to use the PC therefore check it with ASSERT_NE first.
PcPtr open(const boxkit_pc_config& c) {
    boxkit_pc* pc = nullptr;
    EXPECT_EQ(boxkit_pc_open(&c, &pc), BOXKIT_OK) << boxkit_last_error();
    return PcPtr(pc);
}

// Wraps each value as a by-value argument and returns the library's status unchecked, so that
// callers can also expect a failure. With the default null result, the routine's value is not
// asked for.
int call(boxkit_pc* pc, const char* name, std::vector<boxkit_value> values, boxkit_value* result = nullptr) {
    std::vector<boxkit_arg> args;
    for (const boxkit_value& v : values) args.push_back(boxkit_by_value(v));
    return boxkit_call(pc, name, args.data(), args.size(), result);
}

uint8_t modeOf(boxkit_pc* pc) {
    uint8_t m = 0;
    EXPECT_EQ(boxkit_pc_mode(pc, &m), BOXKIT_OK);
    return m;
}

// A failed call would give 0, which is also the default for the flags; the EXPECT is what still
// makes the test fail in that case.
uint8_t kbflagsOf(boxkit_pc* pc) {
    uint8_t f = 0;
    EXPECT_EQ(boxkit_pc_kbflags(pc, &f), BOXKIT_OK);
    return f;
}

// The library hands over an allocated string, so it is copied into s before boxkit_free releases
// it.
std::string cwdOf(boxkit_pc* pc) {
    char* p = nullptr;
    EXPECT_EQ(boxkit_pc_current_directory(pc, &p), BOXKIT_OK);
    std::string s = p != nullptr ? p : "";
    boxkit_free(p);
    return s;
}

// Gives a pointer to the PC's bytes for one segment. Unlike the string in cwdOf, it is not handed
// to boxkit_free.
const uint8_t* video(boxkit_pc* pc, int segment) {
    const uint8_t* v = nullptr;
    EXPECT_EQ(boxkit_pc_video(pc, segment, &v), BOXKIT_OK);
    return v;
}

// The defaults describe the PC that boxkit_pc_new(SIM) makes.
TEST(CapiConfig, TheDefaultsAreBoxkitPcNewsSimulatedPc) {
    const boxkit_pc_config c = defaults();
    EXPECT_EQ(c.size, sizeof c);
    EXPECT_EQ(c.machine, BOXKIT_MACHINE_SIM);
    EXPECT_EQ(c.mode, 3);
    EXPECT_EQ(c.real_locks, 1);
    PcPtr made = open(c);
    ASSERT_NE(made, nullptr);
    boxkit_pc* raw = nullptr;
    ASSERT_EQ(boxkit_pc_new(BOXKIT_MACHINE_SIM, &raw), BOXKIT_OK);
    // Takes ownership as soon as the raw handle is known to be good, so the failures that follow
    // cannot leak it.
    PcPtr old(raw);
    EXPECT_EQ(modeOf(made.get()), modeOf(old.get()));
    EXPECT_EQ(kbflagsOf(made.get()), kbflagsOf(old.get()));
    EXPECT_EQ(cwdOf(made.get()), "/");
    // Compares the whole screen, not just its first byte, so any difference in how the two PCs
    // start out shows up.
    EXPECT_EQ(std::memcmp(video(made.get(), BOXKIT_B800), video(old.get(), BOXKIT_B800), BOXKIT_SCREEN_BYTES), 0);
    boxkit_value r;
    ASSERT_EQ(call(made.get(), "ISPRN", {boxkit_int(0)}, &r), BOXKIT_OK);
    EXPECT_EQ(r.u.logical, 0);  // no printers
}

// The values checked here differ from the defaults (mode 7 against 3, flags 0x40 against 0, an 'M'
// against a blank), so a field that open ignored would show its default and fail.
TEST(CapiConfig, EveryFieldReachesThePc) {
    boxkit_pc_config c = defaults();
    // The position in the array is the printer's number, and the two values differ only in bit
    // 0x80. ISPRN gives 1 for printer 0 (0x90) and 0 for printer 1 (0x10).
    const uint8_t statuses[] = {0x90, 0x10};
    const char* const folders[] = {"/reports/2026"};
    std::vector<uint8_t> screen(BOXKIT_SCREEN_BYTES, 0);
    screen[0] = 'M';
    c.printers = BOXKIT_PRINTERS_SIMULATED;
    c.printer_statuses = statuses;
    c.printer_count = 2;
    c.directory = BOXKIT_DIRECTORY_MEMORY;
    c.folders = folders;
    c.folder_count = 1;
    // The mode also decides where the given screen lands: with 7 the 'M' is found in the B000
    // segment, while B800 keeps its blank.
    c.mode = 7;
    c.kbflags = 0x40;
    c.screen = screen.data();
    PcPtr pc = open(c);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(modeOf(pc.get()), 7);
    EXPECT_EQ(kbflagsOf(pc.get()), 0x40);
    EXPECT_EQ(video(pc.get(), BOXKIT_B000)[0], 'M');
    EXPECT_EQ(video(pc.get(), BOXKIT_B800)[0], ' ');
    boxkit_value r;
    ASSERT_EQ(call(pc.get(), "ISPRN", {boxkit_int(0)}, &r), BOXKIT_OK);
    EXPECT_EQ(r.u.logical, 1);
    ASSERT_EQ(call(pc.get(), "ISPRN", {boxkit_int(1)}, &r), BOXKIT_OK);
    EXPECT_EQ(r.u.logical, 0);
    // CDIR can only succeed in moving there because the folder was listed in the description. The
    // move itself is checked through cwdOf, not through the value in r.
    ASSERT_EQ(call(pc.get(), "CDIR", {boxkit_str("/reports/2026")}, &r), BOXKIT_OK);
    EXPECT_EQ(cwdOf(pc.get()), "/reports/2026");
}

// A program built against an older header passes a smaller size: the fields past it are never
// read and take their defaults, whatever the memory after them holds.
TEST(CapiConfig, AnOlderSmallerSizeTakesTheDefaultsForTheRest) {
    std::vector<uint8_t> screen(BOXKIT_SCREEN_BYTES, 'S');
    boxkit_pc_config c = defaults();
    c.kbflags = 0x40;
    c.mode = 7;
    c.screen = screen.data();
    // The size ends just before mode, so the 7, the 0x40 and the 'S' screen set above all lie
    // outside it. The PC has to come up with mode 3, flags 0 and a blank screen.
    c.size = offsetof(boxkit_pc_config, mode);
    {
        PcPtr pc = open(c);
        ASSERT_NE(pc, nullptr);
        EXPECT_EQ(modeOf(pc.get()), 3);
        EXPECT_EQ(kbflagsOf(pc.get()), 0);
        EXPECT_EQ(video(pc.get(), BOXKIT_B800)[0], ' ');
    }
    // One field more than before: mode is now inside the size and takes effect as 7, while kbflags
    // and screen are still outside. This shows that the cut falls at the exact field and not at
    // some coarser version step.
    c.size = offsetof(boxkit_pc_config, kbflags);
    {
        PcPtr pc = open(c);
        ASSERT_NE(pc, nullptr);
        EXPECT_EQ(modeOf(pc.get()), 7);
        EXPECT_EQ(kbflagsOf(pc.get()), 0);
        EXPECT_EQ(video(pc.get(), BOXKIT_B000)[0], ' ');
    }
    // The smallest description names the machine alone (its size counts no padding after it).
    struct Oldest {
        // These members must match the first two of boxkit_pc_config in type and order, because
        // the object is passed as one through a cast. With an 8-byte size_t, machine sits at
        // offset 8 and the size given is 12, where sizeof(Oldest) would be 16.
        size_t size;
        int32_t machine;
    } oldest{offsetof(Oldest, machine) + sizeof(int32_t), BOXKIT_MACHINE_SIM};
    boxkit_pc* raw = nullptr;
    ASSERT_EQ(boxkit_pc_open(reinterpret_cast<const boxkit_pc_config*>(&oldest), &raw), BOXKIT_OK) << boxkit_last_error();
    PcPtr pc(raw);
    EXPECT_EQ(modeOf(pc.get()), 3);

    // Initialising a smaller description writes no byte past its size.
    std::vector<unsigned char> bytes(sizeof(boxkit_pc_config) + 8, 0xEE);
    // The buffer is a full struct plus 8 bytes, all 0xEE. Init is told that the struct ends before
    // directory, so the bytes from there to the end of the buffer must still be 0xEE afterwards.
    const size_t size = offsetof(boxkit_pc_config, directory);
    ASSERT_EQ(boxkit_pc_config_init(reinterpret_cast<boxkit_pc_config*>(bytes.data()), size), BOXKIT_OK);
    for (size_t k = size; k < bytes.size(); ++k) ASSERT_EQ(bytes[k], 0xEE) << "byte " << k;
    // The size recorded is the one the caller passed, not the library's own, so a later open with
    // this description stops at the same field.
    EXPECT_EQ(reinterpret_cast<boxkit_pc_config*>(bytes.data())->size, size);
}

TEST(CapiConfig, DescriptionsThatCannotBeAreRefusedWithTheirStatus) {
    const uint8_t four[] = {1, 2, 3, 4};
    const char* const relative[] = {"reports"};
    const char* const malformed[] = {"CC=/tmp"};
    const char* const holed[] = {nullptr};
    const struct {
        const char* what;
        // Lambdas convert to a plain function pointer only when they capture nothing, so a row
        // that needs an array receives it through the untyped data pointer and casts it back.
        void (*change)(boxkit_pc_config&, const void*);
        const void* data;
        int status;
        // Only the start of the message is compared. The rows about size stop before the numbers
        // that depend on the struct's layout.
        const char* message;
    } cases[] = {
        {"size 0", [](boxkit_pc_config& c, const void*) { c.size = 0; }, nullptr, BOXKIT_ERR_BAD_ARGUMENT,
         "boxkit_pc_open: size 0 is not from "},
        {"a size larger than this library's",
         [](boxkit_pc_config& c, const void*) { c.size = sizeof c + 8; }, nullptr, BOXKIT_ERR_BAD_ARGUMENT,
         "boxkit_pc_open: size "},
        {"machine 5", [](boxkit_pc_config& c, const void*) { c.machine = 5; }, nullptr, BOXKIT_ERR_BAD_ARGUMENT,
         "boxkit_pc_open: machine 5 is neither SIM nor HOST"},
        {"printers 9", [](boxkit_pc_config& c, const void*) { c.printers = 9; }, nullptr, BOXKIT_ERR_BAD_ARGUMENT,
         "boxkit_pc_open: printers 9 is none of DEFAULT, SIMULATED, CUPS and LP"},
        {"four printers",
         [](boxkit_pc_config& c, const void* d) {
             c.printers = BOXKIT_PRINTERS_SIMULATED;
             // The array really holds four statuses, so the count above the limit of 3 is the only
             // thing wrong with this description.
             c.printer_statuses = static_cast<const uint8_t*>(d);
             c.printer_count = 4;
         },
         four, BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_open: at most 3 printers, not 4"},
        {"statuses missing",
         [](boxkit_pc_config& c, const void*) {
             // printer_statuses keeps its default, null, while the count promises two entries. The
             // status is therefore the one for null, not the one for a bad argument.
             c.printers = BOXKIT_PRINTERS_SIMULATED;
             c.printer_count = 2;
         },
         nullptr, BOXKIT_ERR_NULL, "boxkit_pc_open: printer_statuses is null"},
        {"the host's printers on the simulated PC", [](boxkit_pc_config& c, const void*) { c.printers = BOXKIT_PRINTERS_CUPS; },
         nullptr, BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_open: the host's printers need the host machine"},
        {"directory 9", [](boxkit_pc_config& c, const void*) { c.directory = 9; }, nullptr, BOXKIT_ERR_BAD_ARGUMENT,
         "boxkit_pc_open: directory 9 is none of DEFAULT, MEMORY, PROCESS and DRIVES"},
        {"a folder not absolute",
         [](boxkit_pc_config& c, const void* d) {
             c.directory = BOXKIT_DIRECTORY_MEMORY;
             c.folders = static_cast<const char* const*>(d);
             c.folder_count = 1;
         },
         relative, BOXKIT_ERR_BAD_ARGUMENT, "boxkit_pc_open: folder 'reports' is not absolute"},
        {"a null folder",
         [](boxkit_pc_config& c, const void* d) {
             c.directory = BOXKIT_DIRECTORY_MEMORY;
             c.folders = static_cast<const char* const*>(d);
             // The array itself is valid and its single entry is null, so this row tests the check
             // on each entry and not the check on the array pointer.
             c.folder_count = 1;
         },
         holed, BOXKIT_ERR_NULL, "boxkit_pc_open: a folder is null"},
        {"a malformed drive",
         [](boxkit_pc_config& c, const void* d) {
             // With DRIVES, the same folders field holds entries of a letter, '=' and a folder.
             // "CC=/tmp" has two letters before the '='.
             c.directory = BOXKIT_DIRECTORY_DRIVES;
             c.folders = static_cast<const char* const*>(d);
             c.folder_count = 1;
         },
         malformed, BOXKIT_ERR_BAD_ARGUMENT,
         "boxkit_pc_open: a drive is a letter, '=' and a folder (such as C=/srv/reports), not 'CC=/tmp'"},
    };
    for (const auto& k : cases) {
        // Each row starts from fresh defaults, so one row's change cannot cause or hide the
        // refusal in the next.
        boxkit_pc_config c = defaults();
        k.change(c, k.data);
        boxkit_pc* pc = reinterpret_cast<boxkit_pc*>(&c);  // not null before: the call clears it
        EXPECT_EQ(boxkit_pc_open(&c, &pc), k.status) << k.what;
        EXPECT_EQ(pc, nullptr) << k.what;
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // error begins with the expected text.
        EXPECT_EQ(std::string(boxkit_last_error()).rfind(k.message, 0), 0u) << k.what << ": " << boxkit_last_error();
    }
    boxkit_pc* pc = nullptr;
    EXPECT_EQ(boxkit_pc_open(nullptr, &pc), BOXKIT_ERR_NULL);
    const boxkit_pc_config c = defaults();
    EXPECT_EQ(boxkit_pc_open(&c, nullptr), BOXKIT_ERR_NULL);
    EXPECT_EQ(boxkit_pc_config_init(nullptr, sizeof c), BOXKIT_ERR_NULL);
    boxkit_pc_config small;
    // Four bytes cannot hold even the size and machine members, the smallest description that open
    // accepts.
    EXPECT_EQ(boxkit_pc_config_init(&small, 4), BOXKIT_ERR_BAD_ARGUMENT);
}

// Each PC keeps the message of its own last failure; another PC's failure leaves it.
TEST(CapiConfig, EachPcKeepsItsOwnLastError) {
    PcPtr a = open(defaults());
    PcPtr b = open(defaults());
    EXPECT_STREQ(boxkit_pc_last_error(a.get()), "");
    EXPECT_EQ(call(a.get(), "NOSUCH", {}), BOXKIT_ERR_UNKNOWN_ROUTINE);
    // Copied at once, because b's failure further down replaces the message that boxkit_last_error
    // gives.
    const std::string failure = boxkit_last_error();
    EXPECT_EQ(boxkit_pc_last_error(a.get()), failure);
    // A call that succeeds on the same PC does not clear its message: a still reports the unknown
    // routine afterwards.
    EXPECT_EQ(call(a.get(), "PRNT", {boxkit_int(0), boxkit_int(0), boxkit_str("x"), boxkit_int(7)}), BOXKIT_OK);
    EXPECT_EQ(boxkit_pc_set_mode(b.get(), 3), BOXKIT_OK);
    // Four is also above the limit of 3 printers, but the null array is what gets reported. This
    // failure is now the latest one overall, so b's message equals boxkit_last_error while a's
    // stays as it was.
    EXPECT_EQ(boxkit_pc_set_printers(b.get(), nullptr, 4), BOXKIT_ERR_NULL);
    EXPECT_EQ(boxkit_pc_last_error(a.get()), failure);
    EXPECT_EQ(boxkit_pc_last_error(b.get()), std::string(boxkit_last_error()));
    // Asking without a PC gives an empty string, not a null pointer, so the result can be compared
    // or printed directly.
    EXPECT_STREQ(boxkit_pc_last_error(nullptr), "");
}

// Reads in binary so that the bytes reach the parser unchanged. A file that cannot be opened gives
// an empty string and no error, which is why the golden test asserts that the script is not empty.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every example with a golden report gives that report through the C interface as `boxkit run
// --format json --trace` gives it (tests/tool's golden test): one run behind both. Its machine is
// the tool's: the process's own directory.
TEST(CapiReport, TheGoldenReportsHold) {
    const fs::path source{BOXKIT_SOURCE_DIR};
    size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(source / "tests/tool/golden")) {
        if (entry.path().extension() != ".json") continue;
        // The golden file's stem picks the example: a report named demo.json would be checked
        // against examples/demo.bk, and "demo.bk" would be the script name passed to the run.
        const std::string name = entry.path().stem().string();
        const std::string script = readFile(source / "examples" / (name + ".bk"));
        ASSERT_FALSE(script.empty()) << name;
        boxkit_pc_config c = defaults();
        c.directory = BOXKIT_DIRECTORY_PROCESS;
        PcPtr pc = open(c);
        char* out = nullptr;
        size_t len = 0;
        ASSERT_EQ(boxkit_run_report(pc.get(), script.data(), script.size(), (name + ".bk").c_str(), BOXKIT_REPORT_TRACE,
                                    &out, &len),
                  BOXKIT_OK)
            << name << ": " << boxkit_last_error();
        // The text is taken by its length, and the copy is complete before the library's buffer is
        // freed.
        nlohmann::json actual = nlohmann::json::parse(std::string(out, len));
        boxkit_free(out);
        nlohmann::json expected = nlohmann::json::parse(readFile(entry.path()));
        // The process's directory differs from one machine to the next, so both sides get the same
        // placeholder and the rest of the report is compared exactly.
        actual["cwd"] = expected["cwd"] = "<masked>";
        EXPECT_EQ(actual, expected) << name << ": " << nlohmann::json::diff(expected, actual).dump().substr(0, 2000);
        ++checked;
    }
    // Without this, an empty golden folder would let the test pass with nothing compared.
    EXPECT_GT(checked, 0u);
}

TEST(CapiReport, TraceOnlyWhenAskedAndARecorderSeesItToo) {
    PcPtr pc = open(defaults());
    std::vector<int> ops;
    // The op numbers go into ops through the user pointer, since a C callback cannot capture. The
    // recorder stays set for both runs below.
    ASSERT_EQ(boxkit_pc_set_recorder(
                  pc.get(), [](void* user, const boxkit_event* e) { static_cast<std::vector<int>*>(user)->push_back(e->op); },
                  &ops),
              BOXKIT_OK);
    const std::string script = "PRNT(0, 0, \"ab\", 7)\n";
    char* out = nullptr;
    size_t len = 0;
    ASSERT_EQ(boxkit_run_report(pc.get(), script.data(), script.size(), "s.bk", 0, &out, &len), BOXKIT_OK);
    nlohmann::json plain = nlohmann::json::parse(std::string(out, len));
    boxkit_free(out);
    EXPECT_FALSE(plain.contains("trace"));
    EXPECT_EQ(plain["results"].size(), 1u);
    // Keeps the first run's ops and empties the vector, so the second run is recorded on its own.
    // Both runs use the same PC, and the second starts from the screen that the first one left.
    const std::vector<int> untraced = ops;
    ops.clear();
    ASSERT_EQ(boxkit_run_report(pc.get(), script.data(), script.size(), "s.bk", BOXKIT_REPORT_TRACE, &out, &len), BOXKIT_OK);
    nlohmann::json traced = nlohmann::json::parse(std::string(out, len));
    boxkit_free(out);
    ASSERT_TRUE(traced.contains("trace"));
    EXPECT_EQ(traced["trace"][0]["op"], "call");
    // The recorder hears the same events with the trace recorded beside it.
    EXPECT_EQ(ops, untraced);
    // The trace holds one entry for each event the recorder received, so neither of them drops or
    // merges events.
    EXPECT_EQ(traced["trace"].size(), ops.size());

    const std::string bad = "PRNT(\n";
    // Any non-null address would do here. It is never read through; it only shows that a failed
    // run sets out to null.
    out = reinterpret_cast<char*>(&len);
    EXPECT_EQ(boxkit_run_report(pc.get(), bad.data(), bad.size(), "bad.bk", 0, &out, &len), BOXKIT_ERR_SCRIPT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(std::string(boxkit_last_error()).rfind("bad.bk:1:", 0), 0u) << boxkit_last_error();
    // The flags 0 and BOXKIT_REPORT_TRACE were accepted above; an unknown flag is refused even
    // though the script itself is good.
    EXPECT_EQ(boxkit_run_report(pc.get(), script.data(), script.size(), "s.bk", 2, &out, &len), BOXKIT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(boxkit_run_report(pc.get(), script.data(), script.size(), "s.bk", 0, nullptr, &len), BOXKIT_ERR_NULL);
}

}  // namespace
