// boxkit repl through a pipe and in a terminal: each statement's value, errors that do not end
// the session, variables kept between lines, the screen above the prompt.
#include <gtest/gtest.h>

#include <algorithm>

#include "tmux.hpp"
#include "tool_run.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// Runs the repl command as a child process and checks what a user would see, first with its input
// piped in and its output, errors and exit status compared as text, then inside a tmux pane. The
// terminal tests send keys, poll the visible pane until an expected text or prompt count appears,
// and then compare rows. That polling carries the order of steps: a key sent before the previous
// prompt has appeared could reach the wrong reader. Each test has a temporary directory of its
// own, and most terminal tests learn the exit status from a file that the pane's shell writes
// there once the tool ends.
constexpr bool addressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through the macro tested first. The
// check is nested because a preprocessor without __has_feature could not parse the call, even
// behind a defined() in the same condition.
constexpr bool addressSanitized = true;
#else
constexpr bool addressSanitized = false;
#endif
#else
constexpr bool addressSanitized = false;
#endif

// The failing statements print to the error stream and the session goes on, yet the exit status is
// 2 at the end. Blank and comment lines give no answer but still count in the positions, so
// CHR(300) is reported at 9:1. The unclosed call is 19 characters long and its error points at
// column 20, one past the end. ALENG({1, NIL, 3}) gives 2, and its line ends in CR LF to show that
// the CR does no harm.
TEST(Repl, ThroughAPipeAnswersEachLineAndEndsWithTheScreen) {
    TempDir dir;
    const ToolRun r = runTool({"repl"},
                              "PRNT(1, 2, \"Hello\", 0x1E)\n"
                              "field := TAKEOUT(\"a;bc;d\", \";\", 2)\n"
                              "? field\n"
                              "NOSUCH(1)\n"
                              "PRNT(2, 2, field, 7\n"
                              "\n"
                              "* a comment\n"
                              "? ALENG({1, NIL, 3})\r\n"
                              "CHR(300)\n"
                              "PRNT(2, 2, field, 7)\n",
                              dir.path);
    EXPECT_EQ(r.status, 2) << "statements failed";
    // The screen is printed after the answers as 25 rows of 80 columns, padded with spaces. PRNT
    // counts rows and columns from 0, so PRNT(1, 2, "Hello") lands in the second row after two
    // blanks: 2 + 5 + 73 = 80. The loop from 3 to 24 adds the remaining 22 blank rows.
    std::string screen = std::string(80, ' ') + "\n";
    screen += "  Hello" + std::string(73, ' ') + "\n";
    screen += "  bc" + std::string(76, ' ') + "\n";
    for (int i = 3; i < 25; ++i) screen += std::string(80, ' ') + "\n";
    EXPECT_EQ(r.out, "= 3\nfield = bc\nbc\n2\n= 3\n" + screen);
    EXPECT_EQ(r.err,
              "<repl>:4:1: unknown routine or builtin 'NOSUCH'\n"
              "<repl>:5:20: expected ',' or ')', found the end of the line\n"
              "<repl>:9:1: CHR: argument 1 (code) must be a whole number from 0 to 255\n");
}

TEST(Repl, TakesTheMachineOptionsOfRun) {
    TempDir dir;
    fs::create_directory(dir.path / "Reports");
    // The directory is made as Reports and entered as reports, so the expected C:\Reports shows
    // that the lookup ignores case and that CURDIR gives the name as it is on disk, with
    // backslashes.
    const ToolRun r = runTool({"repl", "--printers", "90,10", "--drive", "C=" + dir.path.string()},
                              "? ISPRN(0)\n? ISPRN(1)\n? CDIR(\"C:/reports\")\n? CURDIR()\n", dir.path);
    EXPECT_EQ(r.status, 0);
    // Cuts the output after the line holding "C:", which leaves out the screen that follows. If
    // "C:" is missing, both searches give npos, npos + 1 wraps to 0, and the comparison fails on
    // an empty string instead of throwing.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find("C:")) + 1), ".T.\n.F.\n.T.\nC:\\Reports\n");

    // A bad combination of options gives status 2 even though the input is empty and no statement
    // could fail.
    const ToolRun bad = runTool({"repl", "--printers", "cups"}, "", dir.path);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--printers cups needs --machine host"), std::string::npos) << bad.err;
}

TEST(Repl, ThroughAPipeInkeyTakesTheKeysOption) {
    TempDir dir;
    // Down reads as 24 and Q as its character code 81. SLEEP takes no key from the list, and once
    // the list is used up INKEY gives 0 instead of waiting.
    const ToolRun r = runTool({"repl", "--keys", "down,Q"}, "? INKEY()\nSLEEP(5)\n? INKEY()\n? INKEY()\n", dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // The 14 characters are the four answers, 3 + 6 + 3 + 2 with their line breaks; the screen
    // comes after them.
    EXPECT_EQ(r.out.substr(0, 14), "24\n= NIL\n81\n0\n");
}

// A line as long as a person may paste, and endless input without a line break, refused once it
// passes the bound (the run is held to 1 GB of address space, so that an unbounded read fails
// fast).
TEST(Repl, LongLinesAreReadAndEndlessOnesRefused) {
    TempDir dir;
    std::string list = "x := {1";
    // Starts at 1 because the first element is already in the string: 1 + 29999 gives the 30000
    // that ALENG must report, in a line of about 60 KB.
    for (int i = 1; i < 30000; ++i) list += ",1";
    list += "}\n? ALENG(x)\n";
    const ToolRun r = runTool({"repl"}, list, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // Skips the answer to the assignment, which is the first output line, and compares the next
    // one.
    EXPECT_EQ(r.out.substr(r.out.find("\n") + 1, 6), "30000\n");

    // A sanitizer reserves far more address space of its own, so there the bound goes unchecked.
    const std::string limit = addressSanitized ? "" : "ulimit -v 1000000; ";
    // The shell sets the limit and then replaces itself with the tool, which inherits it. With sh
    // -c the words after the script become $0 and $@, so the tool's path and arguments need no
    // quoting inside the script. The redirection takes the place of the empty input passed here,
    // and /dev/zero never yields a line break.
    const ToolRun zero = runToolVia({"sh", "-c", limit + "exec \"$0\" \"$@\" < /dev/zero"}, {"repl"}, "", dir.path);
    EXPECT_EQ(zero.status, 2);
    EXPECT_EQ(zero.err, "<repl>:1: the line is longer than 16 MiB, the most a line may have; the session ends\n");
}

TEST(Repl, InATerminalTheScreenStaysAboveThePromptAndHistoryRecallsLines) {
    TempDir dir;
    // The closing cat keeps the pane alive after the tool has ended, so that its contents and
    // terminal modes can still be read.
    Tmux tmux("env LANG=C.UTF-8 " + shellQuote(BOXKIT_TOOL) + " repl; echo $? > status; exec cat", dir.path, 80, 40);
    ASSERT_TRUE(tmux.started());
    // Gives an empty string for a row past the end, so a short capture fails the comparison rather
    // than reading out of bounds.
    const auto row = [&](int r) {
        const auto lines = trimmedLines(tmux.tmux("capture-pane -p"));
        return r < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(r)] : std::string();
    };
    const auto count = [&](const std::string& what) {
        const std::string s = tmux.tmux("capture-pane -p");
        int n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    };
    // The number of prompts in view serves as the progress mark: one at the start and one more
    // after each finished statement. This holds while none has scrolled away, which is why the
    // pane is 40 rows high.
    ASSERT_TRUE(eventually([&] { return count("boxkit>") == 1; })) << tmux.capture();
    tmux.keys("XBXX(2, 4, 6, 30, 0x1E, 0, 0, \"\", 5)");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return count("= 3") == 1 && count("boxkit>") == 2; })) << tmux.capture();
    // Rows 2 to 6 and columns 4 to 30 are the box's corners, so four blanks precede a frame 27
    // columns wide.
    EXPECT_EQ(row(2), "    ┌─────────────────────────┐");
    EXPECT_EQ(row(6), "    └─────────────────────────┘");

    tmux.keys("PRNT(4, 8, \"typed ░\", 0x1F)");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return count("= 3") == 2 && count("boxkit>") == 3; })) << tmux.capture();
    // Column 8 is three blanks inside the left border at column 4. The box from the previous
    // statement must still be there around the text.
    EXPECT_EQ(row(4), "    │   typed ░               │") << "glyphs typed in the terminal's encoding";

    // The line again from history, edited: Up, then the end of the line rewritten.
    tmux.key("Up");
    // Five backspaces remove "0x1F)", which is then typed again unchanged. Home and five Rights
    // put the cursor behind "PRNT(", where Delete takes the 4 and 5 is typed, so the recalled line
    // now prints to row 5.
    tmux.key("BSpace");
    tmux.key("BSpace");
    tmux.key("BSpace");
    tmux.key("BSpace");
    tmux.key("BSpace");
    tmux.keys("0x1F)");
    tmux.key("Home");
    tmux.key("Right");
    tmux.key("Right");
    tmux.key("Right");
    tmux.key("Right");
    tmux.key("Right");
    tmux.key("Delete");
    tmux.keys("5");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return count("= 3") == 3; })) << tmux.capture();
    EXPECT_EQ(row(5), "    │   typed ░               │");

    tmux.keys("CHR(300)");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return count("CHR: argument 1") == 1 && count("boxkit>") == 5; })) << tmux.capture();

    tmux.key("C-d");
    // The shell creates the file before echo writes to it, so existence alone is not enough and
    // the content is awaited too.
    ASSERT_TRUE(eventually([&] { return fs::exists(dir.path / "status") && !readFile(dir.path / "status").empty(); }));
    // A failed statement does not change the status of a terminal session, unlike one read from a
    // pipe, which ends with 2.
    EXPECT_EQ(readFile(dir.path / "status"), "0\n");
    // The terminal is left on its normal screen with the cursor visible.
    EXPECT_EQ(tmux.format("#{alternate_on} #{cursor_flag}"), "0 1");
}

}  // namespace
}  // namespace boxkit::test

namespace boxkit::test {
namespace {

// A REPL in a tmux pane of 80 x 40, its rows read one at a time.
struct ReplPane {
    explicit ReplPane(int cols = 80, int rows = 40)
        : tmux("env LANG=C.UTF-8 " + shellQuote(BOXKIT_TOOL) + " repl; echo $? > status; exec cat", dir.path, cols, rows) {}
    // Must stay declared before tmux: members are initialised in this order and tmux starts in
    // dir.path. Destruction runs the other way, so the pane goes before its directory.
    TempDir dir;
    Tmux tmux;
    std::vector<std::string> rows() const { return trimmedLines(tmux.tmux("capture-pane -p")); }
    // Counts matches in the visible pane, not in the scrollback, so a count can fall when rows
    // scroll out or are redrawn.
    int count(const std::string& what) const {
        const std::string s = tmux.tmux("capture-pane -p");
        int n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    }
    void line(const std::string& text) const {
        tmux.keys(text);
        tmux.key("Enter");
    }
    bool ended() const { return fs::exists(dir.path / "status") && !readFile(dir.path / "status").empty(); }
};

// Keys the line editor has no use for (function keys, keys with modifiers, Page Up and Down)
// insert nothing; the editing keys still edit.
TEST(Repl, KeysTheEditorDoesNotKnowInsertNothing) {
    ReplPane p;
    ASSERT_TRUE(eventually([&] { return p.count("boxkit>") == 1; })) << p.tmux.capture();
    p.tmux.keys("? \"ab\"");
    // Left comes last and is the one key here that should act: it moves the cursor before the
    // closing quote, so the + typed next gives "ab+". A stray insertion or movement by an earlier
    // key would change that text.
    for (const char* key : {"F1", "F5", "F12", "S-F5", "C-Delete", "S-Up", "PPage", "NPage", "Left"}) p.tmux.key(key);
    p.tmux.keys("+");
    p.tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return p.count("boxkit>") == 2; })) << p.tmux.capture();
    EXPECT_EQ(p.count("boxkit> ? \"ab+\""), 1) << p.tmux.capture();
    // Many function and paging keys send sequences that end in a tilde, which would show up if
    // only their start were recognised.
    EXPECT_EQ(p.count("~"), 0) << p.tmux.capture();
}

TEST(Repl, CtrlCDropsTheLineAndTheSessionGoesOnAndInkeyReadsTheTerminal) {
    ReplPane p;
    ASSERT_TRUE(p.tmux.started());
    ASSERT_TRUE(eventually([&] { return p.count("boxkit>") == 1; })) << p.tmux.capture();
    p.line("x := 5");
    ASSERT_TRUE(eventually([&] { return p.count("x = 5") == 1 && p.count("boxkit>") == 2; })) << p.tmux.capture();
    EXPECT_EQ(p.count("X = 5"), 0) << "the name as typed";
    p.tmux.keys("PRNT(3, 3, \"dropped\"");
    // Waits until the text is on screen, so that Ctrl-C meets a line that is partly typed rather
    // than an empty prompt.
    ASSERT_TRUE(eventually([&] { return p.count("dropped") == 1; })) << p.tmux.capture();
    p.tmux.key("C-c");
    ASSERT_TRUE(eventually([&] { return p.count("boxkit>") == 3; })) << p.tmux.capture();
    p.line("? x");
    ASSERT_TRUE(eventually([&] { return p.count("boxkit>") == 4; })) << p.tmux.capture();
    const auto rows = p.rows();
    const auto at = std::find(rows.begin(), rows.end(), "boxkit> PRNT(3, 3, \"dropped\"^C");
    ASSERT_NE(at, rows.end()) << p.tmux.capture();
    // Keeps the three rows read below within the capture.
    ASSERT_LT(at + 3, rows.end());
    EXPECT_EQ(at[1], "boxkit> ? x");
    EXPECT_EQ(at[2], "5") << "the variables are kept";
    EXPECT_EQ(at[3], "boxkit>");
    EXPECT_EQ(p.rows()[3].find("dropped"), std::string::npos) << "the dropped line did not run";

    // INKEY at the prompt's terminal: a key read, and Ctrl-C while it waits gives 0.
    p.line("? INKEY()");
    // The statement must be in view before the key is sent, as Down is meant for INKEY and not for
    // the line editor.
    ASSERT_TRUE(eventually([&] { return p.count("boxkit> ? INKEY()") == 1; })) << p.tmux.capture();
    p.tmux.key("Down");
    ASSERT_TRUE(eventually([&] { return p.count("boxkit>") == 5; })) << p.tmux.capture();
    p.line("? INKEY()");
    ASSERT_TRUE(eventually([&] { return p.count("boxkit> ? INKEY()") == 2; })) << p.tmux.capture();
    p.tmux.key("C-c");
    ASSERT_TRUE(eventually([&] { return p.count("boxkit>") == 6; })) << p.tmux.capture();
    const auto after = p.rows();
    const auto first = std::find(after.begin(), after.end(), "boxkit> ? INKEY()");
    ASSERT_NE(first, after.end());
    ASSERT_LT(first + 4, after.end());
    EXPECT_EQ(first[1], "24");
    EXPECT_EQ(first[2], "boxkit> ? INKEY()");
    EXPECT_EQ(first[3], "^C") << "the hurried statement marked on a line of its own";
    EXPECT_EQ(first[4], "0");
    p.tmux.key("C-d");
    ASSERT_TRUE(eventually([&] { return p.ended(); }));
    EXPECT_EQ(readFile(p.dir.path / "status"), "0\n");
}

// Ctrl-Z gives the whole terminal back to the shell (no scroll region left behind) and fg lays the
// screen and the prompt out again.
TEST(Repl, StoppedTheTerminalIsTheShellsAndContinuedTheScreenComesBack) {
    TempDir dir;
    // An interactive shell is needed for job control, so that Ctrl-Z and fg work. Skipping the
    // startup files keeps the prompt as set here.
    Tmux tmux("env PS1='shell$ ' bash --norc --noprofile -i", dir.path, 80, 40);
    ASSERT_TRUE(tmux.started());
    const auto shown = [&](const std::string& what) { return tmux.tmux("capture-pane -p").find(what) != std::string::npos; };
    ASSERT_TRUE(eventually([&] { return shown("shell$"); })) << tmux.capture();
    tmux.keys("env LANG=C.UTF-8 " + shellQuote(BOXKIT_TOOL) + " repl");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return shown("boxkit>"); })) << tmux.capture();
    tmux.keys("XBXX(0, 0, 24, 79, 0x1E, 0, 0, \"\", 0)");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return shown("= 3"); })) << tmux.capture();
    const std::string region = "#{scroll_region_upper} #{scroll_region_lower}";
    // tmux counts rows from 0. The screen takes rows 0 to 24, row 25 is left blank, and the prompt
    // scrolls in rows 26 to 39 of the 40.
    EXPECT_EQ(tmux.format(region), "26 39");
    tmux.key("C-z");
    ASSERT_TRUE(eventually([&] { return shown("Stopped"); })) << tmux.capture();
    EXPECT_EQ(tmux.format(region), "0 39") << "the shell gets the whole terminal";
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
    tmux.keys("fg");
    tmux.key("Enter");
    // The scroll region coming back shows that the tool has laid out the terminal again, so the
    // next keys go to its prompt and not to the shell.
    ASSERT_TRUE(eventually([&] { return tmux.format(region) == "26 39"; })) << tmux.capture();
    tmux.keys("? 7");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] {
        const auto rows = trimmedLines(tmux.tmux("capture-pane -p"));
        // The corner glyphs take three bytes each in UTF-8, hence the substr of 3. The size is
        // checked first because the later conditions index rows and search from row 26.
        return rows.size() > 28 && rows[0].substr(0, 3) == "┌" && rows[24].substr(0, 3) == "└" &&
               std::find(rows.begin() + 26, rows.end(), "boxkit> ? 7") != rows.end() &&
               std::find(rows.begin() + 26, rows.end(), "7") != rows.end();
    })) << tmux.capture();
    // The tool runs under an interactive shell here and writes no status file, so its end is seen
    // from the restored scroll region and cursor.
    tmux.key("C-d");
    EXPECT_TRUE(eventually([&] { return tmux.format(region) == "0 39" && tmux.format("#{cursor_flag}") == "1"; }))
        << tmux.capture();
}

// In the smallest terminal that shows the screen, 80 x 28, a statement, its answer and the next
// prompt are all in view below it.
TEST(Repl, TheSmallestTerminalShowsAStatementWithItsAnswer) {
    ReplPane p(80, 28);
    ASSERT_TRUE(p.tmux.started());
    ASSERT_TRUE(eventually([&] { return p.count("boxkit>") == 1; })) << p.tmux.capture();
    p.line("PRNT(1, 1, \"abc\", 7)");
    ASSERT_TRUE(eventually([&] {
        const auto rows = p.rows();
        // With 28 rows there is no room for the blank row that taller terminals have below the
        // screen: 25 rows of screen leave rows 25 to 27 for the statement, its answer and the
        // prompt.
        return rows.size() >= 28 && std::vector<std::string>(rows.begin() + 25, rows.begin() + 28) ==
                                        std::vector<std::string>{"boxkit> PRNT(1, 1, \"abc\", 7)", "= 3", "boxkit>"};
    })) << p.tmux.capture();
    EXPECT_EQ(p.rows()[1], " abc");
    p.tmux.key("C-d");
    ASSERT_TRUE(eventually([&] { return p.ended(); }));
}

// A session started in a terminal too small for the screen says so, in words not broken across
// lines, and shows the screen once the terminal is big enough; INKEY says that it waits; a
// statement hurried by Ctrl-C is marked on a line of its own; Ctrl-D while INKEY waits ends the
// session as at the prompt.
TEST(Repl, StartedTooSmallItShowsTheScreenOnceBigEnoughAndSaysWhatItWaitsFor) {
    ReplPane p(60, 20);
    ASSERT_TRUE(p.tmux.started());
    const std::string notice = "boxkit repl: the terminal is 60 x 20, smaller than the 80 x 28 that shows the screen "
                               "above the prompt; it shows when the terminal is that big";
    // Joins the rows that are not empty with single spaces. A notice wrapped between words at 60
    // columns reads as one sentence again, while a word split across two rows would gain a space
    // and not match.
    const auto text = [&] {
        std::string all;
        for (const std::string& row : p.rows())
            if (!row.empty()) all += (all.empty() ? "" : " ") + row;
        return all;
    };
    ASSERT_TRUE(eventually([&] { return text().find(notice) != std::string::npos; })) << p.tmux.capture();
    p.tmux.tmux("resize-window -x 80 -y 30");
    p.line("BXX(0, 0, 24, 79, 0x1E, 0, 0, \"\")");
    ASSERT_TRUE(eventually([&] {
        const auto rows = p.rows();
        return rows.size() > 27 && rows[0].substr(0, 3) == "┌" && rows[24].substr(0, 3) == "└" && p.count("= 3") == 1;
    })) << p.tmux.capture();

    p.line("? INKEY()");
    ASSERT_TRUE(eventually([&] { return p.count("INKEY() waits for a key") == 1; })) << p.tmux.capture();
    p.tmux.key("Down");
    // Gives the n rows below the first row equal to the statement, or an empty list when it is not
    // found or fewer than n rows follow, so a poll can simply try again.
    const auto after = [&](const std::string& statement, size_t n) {
        const auto rows = p.rows();
        const auto at = std::find(rows.begin(), rows.end(), statement);
        return at != rows.end() && rows.end() - at > static_cast<std::ptrdiff_t>(n)
                   ? std::vector<std::string>(at + 1, at + 1 + static_cast<std::ptrdiff_t>(n))
                   : std::vector<std::string>{};
    };
    ASSERT_TRUE(eventually([&] { return after("boxkit> ? INKEY()", 1) == std::vector<std::string>{"24"}; })) << p.tmux.capture();
    EXPECT_EQ(p.count("INKEY() waits"), 0) << "the sign is gone with the wait";

    // The argument is large so that the answer comes from Ctrl-C and not from the sleep running
    // out.
    p.line("SLEEP(3600000)");
    ASSERT_TRUE(eventually([&] { return p.count("boxkit> SLEEP(3600000)") == 1; })) << p.tmux.capture();
    p.tmux.key("C-c");
    ASSERT_TRUE(eventually([&] { return after("boxkit> SLEEP(3600000)", 3).size() == 3; })) << p.tmux.capture();
    const auto hurried = after("boxkit> SLEEP(3600000)", 3);
    EXPECT_EQ(hurried[0], "^C");
    // Checks the prefix alone and leaves the value open.
    EXPECT_EQ(hurried[1].substr(0, 2), "= ") << "the answer on its own line";
    EXPECT_EQ(hurried[2], "boxkit>");

    p.line("? INKEY()");
    ASSERT_TRUE(eventually([&] { return p.count("INKEY() waits for a key") == 1; })) << p.tmux.capture();
    p.tmux.key("C-d");
    ASSERT_TRUE(eventually([&] { return p.ended(); })) << p.tmux.capture();
    EXPECT_EQ(readFile(p.dir.path / "status"), "0\n");
}

// After a resize the screen is drawn again in rows 1 to 25 and the prompt scrolls below it; a
// terminal too small for both gets a notice until it is big enough again.
TEST(Repl, TheScreenAndThePromptFollowResizes) {
    ReplPane p;
    ASSERT_TRUE(p.tmux.started());
    ASSERT_TRUE(eventually([&] { return p.count("boxkit>") == 1; })) << p.tmux.capture();
    // Ten statements and their answers need 20 rows, more than the 14 below the screen, so the
    // lower part has already scrolled before the first resize.
    for (int i = 0; i < 10; ++i) p.line("? " + std::to_string(i));
    ASSERT_TRUE(eventually([&] { return p.count("boxkit> ? 9") == 1; })) << p.tmux.capture();
    // The left corners in rows 0 and 24 and an empty row 25 show that the box is whole and that
    // nothing from the prompt has spilled into the gap.
    const auto boxed = [&] {
        const auto rows = p.rows();
        return rows.size() > 27 && rows[0].substr(0, 3) == "┌" && rows[24].substr(0, 3) == "└" && rows[25].empty();
    };
    // Looks at rows 0 to 25, the screen and the blank row below it, where no prompt may appear.
    const auto promptsBelowTheScreen = [&] {
        const auto rows = p.rows();
        for (size_t r = 0; r < 26 && r < rows.size(); ++r)
            if (rows[r].find("boxkit>") != std::string::npos) return false;
        return true;
    };
    p.tmux.tmux("resize-window -x 90 -y 32");
    p.line("XBXX(0, 0, 24, 79, 0x1E, 0, 0, \"\", 0)");
    ASSERT_TRUE(eventually([&] { return p.count("= 3") == 1 && boxed(); })) << p.tmux.capture();
    // At 32 rows just six are left below the screen, so these eight statements scroll it several
    // times while the box must stay in place.
    for (int i = 0; i < 8; ++i) p.line("? " + std::to_string(i));
    ASSERT_TRUE(eventually([&] { return p.count("boxkit> ? 7") == 1; })) << p.tmux.capture();
    EXPECT_TRUE(boxed()) << p.tmux.capture();
    EXPECT_TRUE(promptsBelowTheScreen()) << p.tmux.capture();

    p.tmux.tmux("resize-window -x 80 -y 20");
    ASSERT_TRUE(eventually([&] { return p.count("the terminal is 80 x 20, smaller than the 80 x 28") == 1; }))
        << p.tmux.capture();
    p.line("? 42");
    // The number shows twice, once in the statement and once in its answer, so statements still
    // run while the terminal is too small.
    ASSERT_TRUE(eventually([&] { return p.count("42") == 2; })) << p.tmux.capture();
    // Laid out again, the latest statements and answers show above the prompt, as before.
    p.tmux.tmux("resize-window -x 80 -y 30");
    // Reads the four rows under the blank row of a 30-row terminal, 26 to 29. The next statement
    // moves them up by two: 7 and "? 42" leave, and the answer 42 becomes the top row.
    const auto below = [&] {
        const auto rows = p.rows();
        return rows.size() >= 30 ? std::vector<std::string>(rows.begin() + 26, rows.begin() + 30) : std::vector<std::string>{};
    };
    ASSERT_TRUE(eventually([&] {
        return boxed() && below() == std::vector<std::string>{"7", "boxkit> ? 42", "42", "boxkit>"};
    })) << p.tmux.capture();
    p.line("? 43");
    ASSERT_TRUE(eventually([&] {
        return below() == std::vector<std::string>{"42", "boxkit> ? 43", "43", "boxkit>"};
    })) << p.tmux.capture();
    EXPECT_TRUE(boxed()) << p.tmux.capture();
    EXPECT_TRUE(promptsBelowTheScreen()) << p.tmux.capture();
    p.tmux.key("C-d");
    ASSERT_TRUE(eventually([&] { return p.ended(); }));
}

}  // namespace
}  // namespace boxkit::test
