// The boxkit tool from outside: options, exit codes, messages on standard error with nothing on
// standard output when a run fails, and the text and JSON reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_run.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A folder holding a script, where the tool runs.
struct Workspace {
    // Removed with the workspace, so files written for one test or case don't reach another.
    TempDir dir;
    // The tool starts in `dir`, so a bare name such as ok.bk in `args` means a file put there by
    // write(). Standard input is always a file, empty by default, so a run that reads it meets the
    // end at once instead of waiting at a terminal.
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "") const {
        return runTool(args, input, dir.path);
    }
    // Bytes go to disk unchanged, which screen files with NUL and 0xFF in them depend on. An
    // existing file of that name is replaced.
    void write(const std::string& name, const std::string& bytes) const { writeFile(dir.path / name, bytes); }
};

// A full 80 x 25 screen in the layout --screen reads: 2000 cells of two bytes, the character and
// then its attribute, 4000 bytes in all. Cell k has its character at byte 2k and its attribute at
// byte 2k + 1.
std::string screenOf(char ch, char attr) {
    std::string s;
    // The braces make a string of these two characters. With parentheses the same arguments would
    // mean `ch` copies of `attr`.
    for (int k = 0; k < 2000; ++k) s += std::string{ch, attr};
    return s;
}

// One command line that must be refused. `args` leaves out the tool's own name, and `message` is
// searched for as a substring, so a case that ends in \n also pins where the line stops.
struct UsageCase {
    std::vector<std::string> args;
    const char* message;  // a part of what standard error says
};

// Every case must end with exit status 2, an empty standard output and its message on standard
// error. The cases share one workspace, as none of them is meant to write a file.
TEST(Tool, BadOptionsAreUsageErrors) {
    Workspace w;
    // A script that runs by itself, so a case naming it fails because of its options and not
    // because of the script.
    w.write("ok.bk", "PRNT(0, 0, 'x', 7)\n");
    // One byte less than the 4000 of a full screen, the nearest size that must be refused.
    w.write("short.scr", std::string(3999, ' '));
    // Number cases sit at the edges of their ranges: 256 and 0x100 are the same value, one above
    // the top of --mode, and 9 is one above the top of --scale. The -1 case also shows that a
    // value starting with a dash reaches the range check instead of being taken for an option.
    const UsageCase cases[] = {
        {{}, "boxkit: a command is needed: run, demo or repl\nRun 'boxkit --help'"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--bogus"}, "boxkit: unknown option '--bogus'\nRun 'boxkit --help'"},
        // The option parser's complaints in the tool's words, pointing to the command's help.
        {{"run"}, "boxkit run: a SCRIPT to run is needed (a file, or - for standard input)\nRun 'boxkit run --help'"},
        {{"run", "--bogus", "ok.bk"}, "boxkit run: unknown option '--bogus'\nRun 'boxkit run --help'"},
        {{"run", "--bogus"}, "boxkit run: unknown option '--bogus'\n"},
        {{"run", "--bogus=1", "ok.bk"}, "boxkit run: unknown option '--bogus'\n"},
        {{"run", "ok.bk", "more.bk"}, "boxkit run: unexpected argument 'more.bk' (run takes one SCRIPT)\n"},
        {{"run", "ok.bk", "--mode"}, "boxkit run: --mode needs a value (N)\n"},
        {{"run", "ok.bk", "--out"}, "boxkit run: --out needs a value (FILE)\n"},
        {{"run", "--format", "png", "--format", "gif", "ok.bk"}, "boxkit run: --format may be given once, not 2 times ('png', 'gif')\n"},
        {{"demo", "x"}, "boxkit demo: unexpected argument 'x' (demo takes no arguments)\nRun 'boxkit demo --help'"},
        {{"demo", "--live"}, "boxkit demo: unknown option '--live'\nRun 'boxkit demo --help'"},
        {{"repl", "--out", "x"}, "boxkit repl: unknown option '--out'\n"},
        // Every empty path is refused, as --out "" is.
        {{"run", "--emit-dos", "", "ok.bk"}, "boxkit run: --emit-dos needs a file name (or - for standard output)\n"},
        {{"run", "--screen", "", "ok.bk"}, "boxkit run: --screen needs a file name\n"},
        {{"run", "--format", "png", "--font", "", "--out", "x.png", "ok.bk"}, "boxkit run: --font needs a file name\n"},
        {{"run", "--out", "", "ok.bk"}, "--out needs a file name"},
        {{"run", "--charset", "", "ok.bk"}, "--charset takes utf8 or ascii, not ''"},
        {{"run", "--charset", "latin1", "ok.bk"}, "--charset takes utf8 or ascii, not 'latin1'"},
        {{"run", "--format", "png", "--scale", "9", "--out", "x.png", "ok.bk"}, "--scale takes a number from 1 to 8, not '9'"},
        {{"run", "--format", "png", "--scale", "0x", "--out", "x.png", "ok.bk"}, "not '0x'"},
        {{"run", "--format", "png", "--scale", "", "--out", "x.png", "ok.bk"}, "not ''"},
        {{"run", "--keys", "pgdown", "ok.bk"}, "--keys: 'pgdown' (item 1) is no key name"},
        {{"run", "--mode", "256", "ok.bk"}, "--mode takes a number from 0 to 255, in decimal or as 0x hex, not '256'"},
        {{"run", "--mode", "-1", "ok.bk"}, "--mode takes a number from 0 to 255"},
        {{"run", "--mode", "three", "ok.bk"}, "not 'three'"},
        {{"run", "--mode", "0x", "ok.bk"}, "not '0x'"},
        {{"run", "--mode", "0x100", "ok.bk"}, "not '0x100'"},
        {{"run", "--mode", "1F", "ok.bk"}, "not '1F'"},
        {{"run", "--kbflags", "0x1FF", "ok.bk"}, "--kbflags takes a number from 0 to 255"},
        {{"run", "--printers", "90,10,20,30", "ok.bk"}, "--printers takes at most 3 status bytes"},
        {{"run", "--printers", "9G", "ok.bk"}, "not '9G'"},
        {{"run", "--printers", "90,,10", "ok.bk"}, "not '90,,10'"},
        {{"run", "--printers", "90,", "ok.bk"}, "not '90,'"},
        {{"run", "--printers", "0x90", "ok.bk"}, "not '0x90'"},
        {{"run", "--printers", "190", "ok.bk"}, "not '190'"},
        {{"run", "--format", "xml", "ok.bk"}, "--format takes text, json, ansi, html, png or gif, not 'xml'"},
        {{"run", "--trace", "ok.bk"}, "--trace needs --format json"},
        {{"run", "--format", "text", "--trace", "ok.bk"}, "--trace needs --format json"},
        {{"run", "--font", "f.psf", "ok.bk"}, "--font needs --format png or gif"},
        {{"run", "--format", "html", "--scale", "2", "ok.bk"}, "--scale needs --format png or gif"},
        {{"run", "--format", "json", "--scale", "1", "ok.bk"}, "--scale needs --format png or gif"},
        {{"run", "--screen", "missing.scr", "ok.bk"}, "cannot read screen file 'missing.scr'"},
        {{"run", "--screen", "short.scr", "ok.bk"}, "--screen needs a file of exactly 4000 bytes; 'short.scr' has 3999"},
        {{"run", "missing.bk"}, "cannot read script 'missing.bk'"},
        {{"run", "."}, "cannot read script '.'"},
    };
    for (const UsageCase& c : cases) {
        const ToolRun r = w.run(c.args);
        // The arguments joined by blanks go into each failure message, since the loop would
        // otherwise not tell which case failed.
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        // The real text is added to the failure message because the search itself reports no more
        // than a position.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
        // Holds for the cases whose `message` has no newline too: what is written must contain at
        // least one ended line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n') >= 1, true) << shown;
    }
}

// Help and version are answers and not errors: status 0, with the text on standard output.
TEST(Tool, HelpAndVersion) {
    Workspace w;
    const ToolRun help = w.run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("run"), std::string::npos);
    EXPECT_NE(help.out.find("--version"), std::string::npos);

    // Kept for the comparison with -h further down, which expects the very same text.
    const ToolRun runHelp = w.run({"run", "--help"});
    EXPECT_EQ(runHelp.status, 0);
    for (const char* option : {"SCRIPT", "--mode", "--kbflags", "--printers", "--screen", "--format", "--trace"})
        EXPECT_NE(runHelp.out.find(option), std::string::npos) << option;

    // --version before or after the command, and help before it, as users type them.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"--version", "run"},
                                                 {"run", "--version"}, {"demo", "--version"}, {"repl", "--version"}}) {
        const ToolRun version = w.run(args);
        EXPECT_EQ(version.status, 0) << args.back();
        // Compared whole, so nothing may follow the version. For `--version run` this also means
        // that the absent SCRIPT is not complained about.
        EXPECT_EQ(version.out, std::string("boxkit ") + BOXKIT_VERSION + "\n") << args.back();
    }
    // -h ahead of the command must give that command's help, byte for byte, and not the general
    // one.
    EXPECT_EQ(w.run({"-h", "run"}).out, runHelp.out);
    for (const char* command : {"demo", "repl"}) {
        const ToolRun sub = w.run({command, "--help"});
        EXPECT_EQ(sub.status, 0);
        EXPECT_NE(sub.out.find(std::string("boxkit ") + command), std::string::npos) << sub.out;
        EXPECT_NE(sub.out.find("--charset"), std::string::npos) << sub.out;
    }
}

// Each command's help speaks of what that command has: repl and demo make no GIF and have no
// --out or --live, and each says where its turns take time and where INKEY() reads keys.
TEST(Tool, EachCommandsHelpIsItsOwn) {
    // Each text in `says` must occur in the help of `command`, and none of those in `never` may.
    struct HelpCase {
        const char* command;
        std::vector<const char*> says;
        std::vector<const char*> never;
    };
    const HelpCase cases[] = {
        {"run", {"Live view and GIF: nanoseconds", "INKEY() gives 0 (a live view then reads the terminal)", "--out", "--live"}, {}},
        {"repl",
         {"The screen above the prompt: nanoseconds", "INKEY() reads a key typed at the terminal (0 when the screen is not shown on one)"},
         {"GIF", "live view", "--out", "--live", "--scale", "--font"}},
        {"demo", {"Nanoseconds of virtual time", "once they run out INKEY() reads a key typed at the terminal\n"},
         {"GIF", "live view", "--out", "--live", "--scale", "--font", "--machine", "--drive"}},
    };
    Workspace w;
    for (const HelpCase& c : cases) {
        const ToolRun help = w.run({c.command, "--help"});
        EXPECT_EQ(help.status, 0) << c.command;
        // The help wraps nothing: each option's text is one line.
        for (const char* text : c.says) EXPECT_NE(help.out.find(text), std::string::npos) << c.command << ": " << text << "\n" << help.out;
        // A plain, case-sensitive substring search: a longer option that begins with --out would
        // fail this as well, while "Live view" with a capital would not match "live view".
        for (const char* text : c.never) EXPECT_EQ(help.out.find(text), std::string::npos) << c.command << ": " << text << "\n" << help.out;
    }
}

// A script that must fail, with the options to run it under. `error` starts at LINE:COLUMN, both
// counted from 1, and runs to the final newline.
struct ScriptErrorCase {
    std::string script;
    std::vector<std::string> extra;
    std::string error;  // after "FILE:"
};

// Each script runs twice, from a file and from standard input. The two messages may differ only in
// the name before the first colon.
TEST(Tool, ScriptErrorsGoToStandardErrorAndNothingElse) {
    // In the first case the quote opens after "? " on the second line, hence 2:3. In the last, two
    // blanks of indent put SPACE at column 3. Echoed names keep their first 60 characters and then
    // get three dots, whether 70 or 100,000 long.
    const ScriptErrorCase cases[] = {
        {"? 1\n? 'open", {}, "2:3: unterminated string\n"},
        {"? 1\nFOO()", {}, "2:1: unknown routine or builtin 'FOO'\n"},
        // A name echoed in a message is cut short: a huge one makes a short line.
        {"? 1\n" + std::string(100'000, 'Z') + "()", {}, "2:1: unknown routine or builtin '" + std::string(60, 'Z') + "...'\n"},
        {"? " + std::string(70, 'v'), {}, "1:3: variable '" + std::string(60, 'v') + "...' is used before it is assigned\n"},
        {"? 1\n? x", {"--format", "json"}, "2:3: variable 'x' is used before it is assigned\n"},
        // A runtime error: the first line has run, yet nothing reaches standard output.
        {"? 1\nPRNT(0, 0, 'a', 7)\n? CHR(300)\n? 2", {}, "3:3: CHR: argument 1 (code) must be a whole number from 0 to 255\n"},
        {"PRNT(0, 0, 'a', 7)\n  SPACE(-1)", {"--format", "json", "--trace"},
         "2:3: SPACE: argument 1 (count) must be a whole number from 0 to 2147483647\n"},
    };
    for (const ScriptErrorCase& c : cases) {
        Workspace w;
        w.write("bad.bk", c.script);
        std::vector<std::string> args{"run"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());

        // A copy, because `args` itself gets "-" in place of the file name for the second run.
        std::vector<std::string> fromFile = args;
        fromFile.push_back("bad.bk");
        const ToolRun file = w.run(fromFile);
        EXPECT_EQ(file.status, 2) << c.script;
        EXPECT_EQ(file.out, "") << c.script;
        // Equality, not a search: standard error may hold this one message and nothing more, even
        // for the script with the huge name.
        EXPECT_EQ(file.err, std::string("bad.bk:") + c.error);

        args.push_back("-");
        const ToolRun in = w.run(args, c.script);
        EXPECT_EQ(in.status, 2) << c.script;
        EXPECT_EQ(in.out, "") << c.script;
        EXPECT_EQ(in.err, std::string("<stdin>:") + c.error);
    }
}

// Checks the order and exact shape of the text report: the values printed by `?`, then 25 rows of
// 80 columns.
TEST(Tool, TextPrintsValuesThenTheScreen) {
    Workspace w;
    std::string screen = screenOf(' ', 0x07);
    // Even offsets are characters, so the attributes stay 0x07. Bytes 0, 2 and 4 are the first
    // three cells of the top row, and 3998 is cell 1999, the last column of the last row.
    screen[0] = '\0';
    screen[2] = '\xFF';
    screen[4] = '\xDA';
    screen[3998] = 'Z';
    w.write("start.scr", screen);
    const ToolRun r = w.run({"run", "--screen", "start.scr", "-"},
                            "? 'ab'\n? {1, 2.5, NIL}\nPRNT(1, 0, '┌─┐', 0x1F)\n? DATE('2026-12-20')\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    size_t from = 0;
    // Collects the text before each newline. `from` ends just past the last one, so it equals the
    // size only if no unfinished line is left over.
    for (size_t nl; (nl = r.out.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(r.out.substr(from, nl - from));
    EXPECT_EQ(from, r.out.size()) << "the output ends with a newline";
    // Three values, as the PRNT without `?` prints none, and then the 25 rows. It must stop the
    // test on failure, because the checks below index up to lines[27].
    ASSERT_EQ(lines.size(), 3u + 25u);
    EXPECT_EQ(lines[0], "ab");
    EXPECT_EQ(lines[1], "{1, 2.5, NIL}");
    EXPECT_EQ(lines[2], "2026-12-20");
    // The NUL cell shows as a blank, 0xFF as a no-break space and 0xDA as a box corner. Those 3
    // columns and 77 blanks make 80.
    EXPECT_EQ(lines[3], " \u00A0┌" + std::string(77, ' '));
    EXPECT_EQ(lines[4], "┌─┐" + std::string(77, ' '));
    // Row 24 is at 3 + 24 = 27. The 79 blanks before the Z show that empty cells are written out.
    EXPECT_EQ(lines[27], std::string(79, ' ') + "Z");
}

TEST(Tool, ModeChoosesTheScreenShownAndWritten) {
    Workspace w;
    // Decimal, padded hex and a capital X are three spellings of the same mode.
    for (const std::string& mode : {std::string("7"), std::string("0x07"), std::string("0X7")}) {
        const ToolRun r = w.run({"run", "--mode", mode, "--format", "json", "-"}, "PRNT(0, 0, 'M', 0x70)\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const json j = json::parse(r.out);
        EXPECT_EQ(j["mode"], 7);
        // The result of PRNT is 7, which matches the mode and not the single character written.
        EXPECT_EQ(j["results"].dump(), R"([{"line":1,"name":"PRNT","result":{"type":"NUMERIC","value":7}}])");
        // Four hex digits are one cell: 4d is 'M' and 70 its attribute. The other segment still
        // starts with a blank cell, 20 with attribute 07.
        EXPECT_EQ(j["b000"].get<std::string>().substr(0, 4), "4d70");
        EXPECT_EQ(j["b800"].get<std::string>().substr(0, 4), "2007");
    }
    // The M goes to the screen of mode 7 and the C to that of mode 3. The text must show the
    // second, and begins with it because no `?` printed a value first.
    const ToolRun text = w.run({"run", "--mode", "7", "-"}, "PRNT(0, 0, 'M', 0x70)\nSETMODE(3)\nPRNT(0, 0, 'C', 7)\n");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.substr(0, 2), "C ") << "the screen of the mode at the end";
    // A run that failed with no output would make the parse throw, which fails the test without a
    // separate status check. The mode reported is the script's 19, not the 0 of the option.
    const json j = json::parse(w.run({"run", "--mode", "0", "--format", "json", "-"}, "SETMODE(19)\n").out);
    EXPECT_EQ(j["mode"], 19);
}

// With an empty script, the file's cells must fill the segment the start mode uses, b000 for mode
// 7 and b800 for mode 3, and leave the other one blank.
TEST(Tool, ScreenFileFillsTheStartModesSegment) {
    Workspace w;
    w.write("start.scr", screenOf('\xB1', 0x1E));
    for (const auto& [mode, seg, other] : {std::tuple{"3", "b800", "b000"}, std::tuple{"7", "b000", "b800"}}) {
        const ToolRun r = w.run({"run", "--mode", mode, "--screen", "start.scr", "--format", "json", "-"}, "");
        ASSERT_EQ(r.status, 0) << r.err;
        const json j = json::parse(r.out);
        std::string loaded, blank;
        // The comma keeps both appends in the body of a loop without braces. Each string ends up
        // with 2000 cells of 4 hex digits, a whole segment.
        for (int k = 0; k < 2000; ++k) loaded += "b11e", blank += "2007";
        EXPECT_EQ(j[seg], loaded) << mode;
        EXPECT_EQ(j[other], blank) << mode;
    }
}

// Runs without --trace, so the report must hold its fixed set of keys and no trace.
TEST(Tool, JsonReportsTheMachineAtTheEnd) {
    Workspace w;
    const ToolRun r = w.run({"run", "--kbflags", "0x11", "--printers", "90,10", "--format", "json", "-"},
                            "? PRNT(0, 78, \"ABC\", 0x1F)\nx := CHR(7)\n? x\nCLS()\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["format"], 1);
    EXPECT_EQ(j["kbflags"], 0x11);
    // contains() is needed here: indexing a const json object with an absent key is not allowed.
    EXPECT_FALSE(j.contains("trace"));
    EXPECT_EQ(j["results"].dump(),
              R"([{"line":1,"name":"PRNT","result":{"type":"NUMERIC","value":3}},)"
              R"({"line":2,"name":"CHR","result":{"type":"CHARACTER","hex":"07"}},)"
              R"({"line":4,"name":"CLS","result":{"type":"NIL"}}])");
    // The temporary folder may be reached through a symbolic link, so the expected path is
    // resolved first.
    EXPECT_EQ(j["cwd"], fs::canonical(w.dir.path).string());
    std::vector<std::string> keys;
    // The order can be checked because ordered_json keeps the keys as they came. The default json
    // type would sort them by name.
    for (const auto& item : j.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "mode", "results", "b800", "b000", "kbflags", "cwd"}));
}

TEST(Tool, TraceOfTheExampleCall) {
    Workspace w;
    const ToolRun r = w.run({"run", "--format", "json", "--trace", "-"}, "PRNT(0, 78, \"ABC\", 0x1F)\nSPACE(1)\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    // A cell's index is row * 80 + column, so writing from column 78 of row 0 gives 78, 79 and
    // then 80, the first cell of row 1: text runs on past the right edge. 65 to 67 are A to C, and
    // 31 is 0x1F. SPACE leaves no entry.
    EXPECT_EQ(j["trace"].dump(),
              R"([{"op":"call","name":"PRNT","line":1},{"op":"vidmode"},)"
              R"({"op":"cell","seg":"b800","i":78,"ch":65,"attr":31},)"
              R"({"op":"cell","seg":"b800","i":79,"ch":66,"attr":31},)"
              R"({"op":"cell","seg":"b800","i":80,"ch":67,"attr":31}])");
}

}  // namespace
}  // namespace boxkit::test
