// The live view in a real terminal (tmux): the demo ends on the screen the text format shows, the
// terminal is given back after a normal end, an error and a signal, and without a terminal or with
// a small one the final screen is written as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "tmux.hpp"
#include "tool_run.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;

const fs::path demoScript = fs::path(BOXKIT_SOURCE_DIR) / "examples" / "demo.bk";

// What `boxkit run` reports for the demo script, with the demo's printers.
std::string demoAsText() {
    TempDir dir;
    const ToolRun r = runTool({"run", "--format", "text", "--printers", "90,10", demoScript.string()}, "", dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string toolCommand(const std::string& args) {
    return "env LANG=C.UTF-8 COLORTERM= " + shellQuote(BOXKIT_TOOL) + " " + args;
}

// The shell command for tmux: the tool in the background, its pid and exit status in files, and
// the pane kept open afterwards.
std::string watched(const std::string& args) {
    return toolCommand(args) + " & echo $! > pid; wait $!; echo $? > status; exec cat";
}

struct Pane {
    TempDir dir;
    std::unique_ptr<Tmux> tmux;
    // Files written into the pane's folder before the tool starts there.
    explicit Pane(const std::string& args, int cols = 80, int rows = 25,
                  const std::vector<std::pair<std::string, std::string>>& files = {}) {
        for (const auto& [name, bytes] : files) writeFile(dir.path / name, bytes);
        tmux = std::make_unique<Tmux>(watched(args), dir.path, cols, rows);
    }
    bool finished() const { return fs::exists(dir.path / "status") && !readFile(dir.path / "status").empty(); }
    int status() const { return std::stoi(readFile(dir.path / "status")); }
    int pid() const { return std::stoi(readFile(dir.path / "pid")); }
    bool restored() const { return tmux->format("#{alternate_on} #{cursor_flag}") == "0 1"; }
    // Keys typed now are echoed again (the pane runs cat afterwards).
    bool echoes(const std::string& word) const {
        tmux->keys(word);
        return eventually([&] { return tmux->capture().find(word) != std::string::npos; });
    }
};

TEST(LiveView, TheDemoEndsOnTheScreenOfTheTextFormatAndGivesTheTerminalBack) {
    const std::string expected = demoAsText();
    Pane pane("demo --turn-ns ring=0,cell=0");
    ASSERT_TRUE(pane.tmux->started());
    ASSERT_TRUE(eventually([&] { return pane.finished(); }, 1500)) << "the demo's pauses take about 7 s";
    EXPECT_EQ(pane.status(), 0);
    EXPECT_TRUE(pane.restored()) << pane.tmux->format("#{alternate_on} #{cursor_flag}");
    const std::string shown = pane.tmux->capture();
    EXPECT_TRUE(containsLines(shown, expected)) << "pane:\n" << shown << "\nexpected:\n" << expected;
}

TEST(LiveView, ASignalGivesTheTerminalBack) {
    for (const int sig : {SIGTERM, SIGINT, SIGQUIT}) {
        Pane pane("demo");
        ASSERT_TRUE(pane.tmux->started());
        // The live view is up once the menu shows on the alternate screen.
        ASSERT_TRUE(eventually([&] {
            return pane.tmux->format("#{alternate_on} #{cursor_flag}") == "1 0" &&
                   pane.tmux->capture().find("Main menu") != std::string::npos;
        })) << pane.tmux->capture();
        ASSERT_EQ(::kill(pane.pid(), sig), 0);
        ASSERT_TRUE(eventually([&] { return pane.finished(); }));
        EXPECT_EQ(pane.status(), 128 + sig);
        EXPECT_TRUE(pane.restored()) << sig;
        EXPECT_TRUE(pane.echoes("echoed-again")) << sig;
    }
}

TEST(LiveView, ALargerTerminalShowsTheScreenCentredAndAResizedOneCentresItAgain) {
    Pane pane("demo", 90, 27);
    ASSERT_TRUE(pane.tmux->started());
    const std::string menuTop = "╔═════ Main menu ════╗";
    // The menu's top row starts `left` columns in on pane row `row`.
    const auto menuAt = [&](size_t row, size_t left) {
        const auto lines = trimmedLines(pane.tmux->tmux("capture-pane -p"));
        return row < lines.size() && lines[row].substr(0, left + menuTop.size()) == std::string(left, ' ') + menuTop;
    };
    ASSERT_TRUE(eventually([&] { return menuAt(3, 5); })) << "one row down, five columns in:\n" << pane.tmux->capture();
    pane.tmux->tmux("resize-window -x 100 -y 31");
    ASSERT_TRUE(eventually([&] { return menuAt(5, 10); })) << pane.tmux->capture();
    ASSERT_EQ(::kill(pane.pid(), SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return pane.finished(); }));
    EXPECT_TRUE(pane.restored());
}

// The live view is up once the demo's menu shows on the alternate screen with the cursor hidden.
bool menuShown(const Tmux& tmux) {
    return tmux.format("#{alternate_on} #{cursor_flag}") == "1 0" && tmux.capture().find("Main menu") != std::string::npos;
}

// Ctrl-Z in an interactive shell: the shell's prompt comes back on the normal screen with the
// cursor on, and fg brings the view back, drawn afresh.
TEST(LiveView, StoppedItGivesTheTerminalBackAndContinuedItDrawsAgain) {
    TempDir dir;
    Tmux tmux("env PS1='shell$ ' bash --norc --noprofile -i", dir.path);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(eventually([&] { return tmux.capture().find("shell$") != std::string::npos; })) << tmux.capture();
    tmux.keys(toolCommand("demo"));
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return menuShown(tmux); })) << tmux.capture();
    tmux.key("C-z");
    ASSERT_TRUE(eventually([&] {
        return tmux.format("#{alternate_on} #{cursor_flag}") == "0 1" && tmux.capture().find("Stopped") != std::string::npos;
    })) << tmux.format("#{alternate_on} #{cursor_flag}") << "\n" << tmux.capture();
    tmux.keys("fg");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return menuShown(tmux); })) << tmux.format("#{alternate_on} #{cursor_flag}") << "\n"
                                                            << tmux.capture();
    tmux.key("C-c");
    ASSERT_TRUE(eventually([&] {
        return tmux.format("#{alternate_on} #{cursor_flag}") == "0 1" &&
               trimmedLines(tmux.tmux("capture-pane -p")).size() > 0 &&
               tmux.tmux("capture-pane -p").rfind("shell$") != std::string::npos;
    })) << tmux.capture();
}

// Stopped and continued during a SLEEP, the view pauses for what was left of it: the time away
// does not count against the pause, nor does continuing end it (the rest of a 6 s pause is
// still ahead after fg; the bound holds however slow the machine is).
TEST(LiveView, APauseStoppedAndContinuedResumesToItsDeadline) {
    TempDir dir;
    writeFile(dir.path / "pause.bk", "PRNT(0, 0, \"before\", 7)\nSLEEP(6000)\nPRNT(1, 0, \"after\", 7)\nSLEEP(100000)\n");
    Tmux tmux("env PS1='shell$ ' bash --norc --noprofile -i", dir.path);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(eventually([&] { return tmux.capture().find("shell$") != std::string::npos; })) << tmux.capture();
    tmux.keys(toolCommand("run --live pause.bk"));
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return tmux.capture().find("before") != std::string::npos; })) << tmux.capture();
    const auto shown = std::chrono::steady_clock::now();
    tmux.key("C-z");
    ASSERT_TRUE(eventually([&] { return tmux.capture().find("Stopped") != std::string::npos; })) << tmux.capture();
    tmux.keys("fg");
    tmux.key("Enter");
    const auto continued = std::chrono::steady_clock::now();
    ASSERT_LT(continued - shown, std::chrono::seconds(4)) << "too slow a machine to tell";
    ASSERT_TRUE(eventually([&] { return tmux.capture().find("after") != std::string::npos; }, 2000)) << tmux.capture();
    EXPECT_GE(std::chrono::steady_clock::now() - continued, std::chrono::seconds(1)) << "the rest of the pause was skipped";
    tmux.key("C-c");
}

TEST(LiveView, AShrunkTerminalSaysSoAndDrawsAgainWhenBigEnough) {
    Pane pane("demo");
    ASSERT_TRUE(pane.tmux->started());
    ASSERT_TRUE(eventually([&] { return menuShown(*pane.tmux); })) << pane.tmux->capture();
    pane.tmux->tmux("resize-window -x 70 -y 20");
    // Broken into lines at its blanks, never inside a word.
    const std::string notice = "boxkit: the terminal is 70 x 20, smaller than the 80 x 25 the live view needs; it draws "
                               "again when the terminal is that big";
    const auto asOneLine = [](const std::string& shown) {
        std::string line;
        for (const std::string& row : trimmedLines(shown))
            if (!row.empty()) line += (line.empty() ? "" : " ") + row;
        return line;
    };
    ASSERT_TRUE(eventually([&] {
        const std::string shown = pane.tmux->tmux("capture-pane -p");
        return asOneLine(shown) == notice && shown.find("Main menu") == std::string::npos;
    })) << pane.tmux->capture();
    pane.tmux->tmux("resize-window -x 80 -y 25");
    ASSERT_TRUE(eventually([&] {
        const std::string shown = pane.tmux->tmux("capture-pane -p");
        return shown.find("Main menu") != std::string::npos && shown.find("smaller than") == std::string::npos;
    })) << pane.tmux->capture();
    ASSERT_EQ(::kill(pane.pid(), SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return pane.finished(); }));
    EXPECT_TRUE(pane.restored());
}

// INKEY reads the terminal's keys, arrows and the rest decoded, typed ahead or waited for. The
// tool runs in the foreground here, so that its standard input is the terminal.
TEST(LiveView, InkeyReadsTheTerminalsKeys) {
    TempDir dir;
    writeFile(dir.path / "keys.bk", "PRNT(0, 0, \"press a key\", 7)\n? INKEY()\n? INKEY()\nPRNT(0, 0, \"and again  \", 7)\n"
                                    "? INKEY()\n? INKEY()\n? INKEY()\n");
    Tmux tmux(toolCommand("run --live keys.bk") + "; echo $? > status; exec cat", dir.path);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(eventually([&] { return tmux.capture().find("press a key") != std::string::npos; })) << tmux.capture();
    tmux.key("Down");
    tmux.keys("x");
    ASSERT_TRUE(eventually([&] { return tmux.capture().find("and again") != std::string::npos; })) << tmux.capture();
    tmux.key("Escape");
    tmux.key("PageUp");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return fs::exists(dir.path / "status") && !readFile(dir.path / "status").empty(); }))
        << tmux.capture();
    EXPECT_EQ(readFile(dir.path / "status"), "0\n");
    EXPECT_EQ(tmux.format("#{alternate_on} #{cursor_flag}"), "0 1");
    EXPECT_TRUE(containsLines(tmux.capture(), "24\n120\n27\n18\n13\nand again")) << tmux.capture();
}

// The README's example: the menu shows in the live view and stays until a key is pressed.
TEST(LiveView, TheMenuExampleShowsItsMenuUntilAKey) {
    TempDir dir;
    Tmux tmux(toolCommand("run --live " + shellQuote((fs::path(BOXKIT_SOURCE_DIR) / "examples" / "menu.bk").string())) +
                  "; echo $? > status; exec cat",
              dir.path);
    ASSERT_TRUE(tmux.started());
    const auto finished = [&] { return fs::exists(dir.path / "status") && !readFile(dir.path / "status").empty(); };
    ASSERT_TRUE(eventually([&] {
        return tmux.format("#{alternate_on}") == "1" && tmux.capture().find("Any key closes the menu") != std::string::npos;
    })) << tmux.capture();
    EXPECT_FALSE(finished()) << "the menu waits for a key";
    tmux.keys("x");
    ASSERT_TRUE(eventually(finished)) << tmux.capture();
    EXPECT_EQ(readFile(dir.path / "status"), "0\n");
    EXPECT_EQ(tmux.capture().find("Any key closes the menu"), std::string::npos) << "closed again";
}

TEST(LiveView, AnErrorIsReportedOnTheNormalScreen) {
    Pane pane("run --live --turn-ns ring=0,cell=0 bad.bk", 80, 25,
              {{"bad.bk", "XBXX(5, 10, 15, 50, 0x1E, 3, 0x08, \"\", 7)\nCHR(300)\n"}});
    ASSERT_TRUE(eventually([&] { return pane.finished(); }));
    EXPECT_EQ(pane.status(), 2);
    EXPECT_TRUE(pane.restored());
    EXPECT_NE(pane.tmux->capture().find("bad.bk:2:"), std::string::npos) << pane.tmux->capture();
}

TEST(LiveView, ASmallTerminalGetsOneLineAndTheFinalScreen) {
    const std::string expected = demoAsText();
    Pane pane("demo --turn-ns ring=0,cell=0", 80, 24);
    ASSERT_TRUE(eventually([&] { return pane.finished(); }));
    EXPECT_EQ(pane.status(), 0);
    const std::string shown = pane.tmux->capture();
    EXPECT_NE(shown.find("the terminal is 80 x 24, smaller than the 80 x 25"), std::string::npos) << shown;
    EXPECT_TRUE(containsLines(shown, expected)) << shown;
}

TEST(LiveView, KeysTypedWhileItRunsAndReadByNothingDoNotReachTheShell) {
    TempDir dir;
    writeFile(dir.path / "wait.bk", "PRNT(0, 0, \"waiting\", 7)\nSLEEP(2500)\n");
    // In the foreground, reading the terminal, as a shell runs it.
    Tmux tmux(toolCommand("run --live wait.bk") + "; echo $? > status; exec cat", dir.path);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(eventually([&] { return tmux.format("#{alternate_on}") == "1"; })) << tmux.capture();
    tmux.keys("echo LEAKED");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return fs::exists(dir.path / "status") && !readFile(dir.path / "status").empty(); }));
    EXPECT_EQ(readFile(dir.path / "status"), "0\n");
    // What the pane runs afterwards (cat) echoes what is typed from now on, and only that.
    tmux.keys("typed-after");
    EXPECT_TRUE(eventually([&] { return tmux.capture().find("typed-after") != std::string::npos; }));
    EXPECT_EQ(tmux.capture().find("LEAKED"), std::string::npos) << tmux.capture();
}

TEST(LiveView, ATerminalThatCannotMoveItsCursorGetsOneLineAndTheFinalScreen) {
    TempDir dir;
    writeFile(dir.path / "hello.bk", "PRNT(0, 0, \"hello\", 0x1F)\n");
    Tmux tmux("env TERM=dumb LANG=C.UTF-8 " + shellQuote(BOXKIT_TOOL) + " run --live hello.bk; echo $? > status; exec cat",
              dir.path);
    ASSERT_TRUE(eventually([&] { return fs::exists(dir.path / "status") && !readFile(dir.path / "status").empty(); }));
    EXPECT_EQ(readFile(dir.path / "status"), "0\n");
    const std::string shown = tmux.capture();
    EXPECT_NE(shown.find("boxkit: the terminal (TERM=dumb) cannot move its cursor, so there is no live view; the final "
                         "screen follows as text"),
              std::string::npos)
        << shown;
    EXPECT_TRUE(containsLines(shown, "hello")) << shown;
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
}

TEST(LiveView, WithoutATerminalTheFinalScreenIsText) {
    TempDir dir;
    const std::string expected = demoAsText();
    for (const auto& args : {std::vector<std::string>{"demo"},
                             std::vector<std::string>{"run", "--live", "--printers", "90,10", demoScript.string()}}) {
        const ToolRun r = runTool(args, "", dir.path);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out, expected) << args[0];
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 25) << "the screen alone, no values before it";
        EXPECT_EQ(r.err, "boxkit: standard output is not a terminal, so there is no live view; the final screen follows as text\n");
    }
}

TEST(LiveView, AsciiShapesInALocaleThatIsNotUtf8AreSaidOnce) {
    TempDir dir;
    writeFile(dir.path / "box.bk", "BXX(0, 0, 2, 3, 0x1F, 0, 0, \"\")\nXBXX(4, 0, 6, 3, 0x1F, 0, 0, \"\", 100)\n");
    Tmux tmux("env LANG=C LC_ALL= LC_CTYPE= " + shellQuote(BOXKIT_TOOL) + " run --live box.bk; echo $? > status; exec cat",
              dir.path);
    ASSERT_TRUE(eventually([&] { return fs::exists(dir.path / "status") && !readFile(dir.path / "status").empty(); }));
    const std::string shown = tmux.capture();
    const std::string note = "the locale is not UTF-8, so the PC's glyphs are drawn as ASCII shapes";
    const size_t at = shown.find(note);
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(shown.find(note, at + 1), std::string::npos) << "said once";
    EXPECT_TRUE(containsLines(shown, "+--+\n|  |\n+--+")) << shown;
}

}  // namespace
}  // namespace boxkit::test
