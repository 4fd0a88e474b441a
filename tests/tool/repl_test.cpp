// boxkit repl through a pipe and in a terminal: each statement's value, errors that do not end
// the session, variables kept between lines, the screen above the prompt.
#include <gtest/gtest.h>

#include "tmux.hpp"
#include "tool_run.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_EQ(r.status, 0);
    std::string screen = std::string(80, ' ') + "\n";
    screen += "  Hello" + std::string(73, ' ') + "\n";
    screen += "  bc" + std::string(76, ' ') + "\n";
    for (int i = 3; i < 25; ++i) screen += std::string(80, ' ') + "\n";
    EXPECT_EQ(r.out, "= 3\nFIELD = bc\nbc\n2\n= 3\n" + screen);
    EXPECT_EQ(r.err,
              "<repl>:4:1: unknown routine or builtin 'NOSUCH'\n"
              "<repl>:5:20: expected ',' or ')', found the end of the line\n"
              "<repl>:9:1: CHR: argument 1 (code) must be a whole number from 0 to 255\n");
}

TEST(Repl, TakesTheMachineOptionsOfRun) {
    TempDir dir;
    fs::create_directory(dir.path / "Reports");
    const ToolRun r = runTool({"repl", "--printers", "90,10", "--drive", "C=" + dir.path.string()},
                              "? ISPRN(0)\n? ISPRN(1)\n? CDIR(\"C:/reports\")\n? CURDIR()\n", dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find("C:")) + 1), ".T.\n.F.\n.T.\nC:\\Reports\n");

    const ToolRun bad = runTool({"repl", "--printers", "cups"}, "", dir.path);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--printers cups needs --machine host"), std::string::npos) << bad.err;
}

TEST(Repl, InATerminalTheScreenStaysAboveThePromptAndHistoryRecallsLines) {
    TempDir dir;
    Tmux tmux("env LANG=C.UTF-8 " + shellQuote(BOXKIT_TOOL) + " repl; echo $? > status; exec cat", dir.path, 80, 40);
    ASSERT_TRUE(tmux.started());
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
    ASSERT_TRUE(eventually([&] { return count("boxkit>") == 1; })) << tmux.capture();
    tmux.keys("XBXX(2, 4, 6, 30, 0x1E, 0, 0, \"\", 5)");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return count("= 3") == 1 && count("boxkit>") == 2; })) << tmux.capture();
    EXPECT_EQ(row(2), "    ┌─────────────────────────┐");
    EXPECT_EQ(row(6), "    └─────────────────────────┘");

    tmux.keys("PRNT(4, 8, \"typed ░\", 0x1F)");
    tmux.key("Enter");
    ASSERT_TRUE(eventually([&] { return count("= 3") == 2 && count("boxkit>") == 3; })) << tmux.capture();
    EXPECT_EQ(row(4), "    │   typed ░               │") << "glyphs typed in the terminal's encoding";

    // The line again from history, edited: Up, then the end of the line rewritten.
    tmux.key("Up");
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
    ASSERT_TRUE(eventually([&] { return fs::exists(dir.path / "status") && !readFile(dir.path / "status").empty(); }));
    EXPECT_EQ(readFile(dir.path / "status"), "0\n");
    EXPECT_EQ(tmux.format("#{alternate_on} #{cursor_flag}"), "0 1");
}

}  // namespace
}  // namespace boxkit::test
