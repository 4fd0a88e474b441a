// boxkit run writing ANSI, HTML, PNG and GIF files: the bytes match what the renderers make of the
// final screen, the output path is fixed before the script runs, and a failed run leaves no file.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <pty.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <filesystem>

#include <boxkit/pc/simpc.hpp>
#include "support/trace.hpp"
#include <boxkit/render/font.hpp>
#include <boxkit/render/html.hpp>
#include <boxkit/render/png.hpp>
#include <boxkit/render/raster.hpp>
#include <boxkit/script/script.hpp>
#include "tool/display.hpp"
#include "support/gif.hpp"
#include "support/psf.hpp"
#include "tool_run.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;

// Read once, before any test runs. The same bytes are written out for the tool and run in this
// process, so both sides of a comparison come from one script.
const std::string explode = readFile(fs::path(BOXKIT_SOURCE_DIR) / "examples" / "explode.bk");

// The script run in this process, for the screen the tool should have drawn.
Snapshot finalScreen(const std::string& source, TraceRecorder* trace = nullptr) {
    // The expected screen comes from an interpreter run here, with no tool process involved. A
    // difference from the tool's file therefore lies in the tool's handling or in the options
    // passed to it.
    SimPc pc;
    pc.setDirectory(std::make_shared<MemoryDirectory>());
    if (trace) pc.attach(trace);
    script::Interpreter(pc).run(script::parse(source));
    // Detached before the screen is read, so the caller's recorder holds only what happened while
    // the script ran.
    pc.attach(nullptr);
    return Snapshot::of(pc);
}

// Files are read as strings while the PNG renderer returns unsigned bytes. The range copy converts
// each char, so a PNG's first byte, 0x89, arrives as 137 even where char is signed.
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Each test makes its own temporary folder, and the tool starts in it. Relative names in the
// arguments, in write, read and has therefore all mean the same files.
struct Workspace {
    TempDir dir;
    ToolRun run(const std::vector<std::string>& args) const { return runTool(args, "", dir.path); }
    void write(const std::string& name, const std::string& bytes) const { writeFile(dir.path / name, bytes); }
    std::string read(const std::string& name) const { return readFile(dir.path / name); }
    bool has(const std::string& name) const { return fs::exists(dir.path / name); }
};

TEST(FileOutputs, EachFormatIsTheRenderersViewOfTheFinalScreen) {
    Workspace w;
    w.write("explode.bk", explode);
    const Snapshot screen = finalScreen(explode);
    const Font& font = builtInFont();

    // The format name doubles as the file extension, so the four runs leave four separate files
    // for the checks after the loop.
    for (const char* format : {"ansi", "html", "png", "gif"}) {
        const std::string out = std::string("out.") + format;
        // The charset is forced so that the box-drawing check on the ANSI file does not hang on
        // the environment. A ring turn of 20 ms spans two of the GIF's 10 ms ticks, long enough
        // for the opening boxes to get frames of their own.
        const ToolRun r =
            w.run({"run", "--format", format, "--out", out, "--charset", "utf8", "--turn-ns", "ring=20000000", "explode.bk"});
        // A fatal check, since everything after the loop reads the files these runs write.
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
        EXPECT_EQ(r.out, "") << format;
        EXPECT_EQ(r.err, "") << format;
    }
    EXPECT_EQ(w.read("out.html"), htmlPage(screen));
    EXPECT_EQ(bytesOf(w.read("out.png")), pngOf(screen, font));
    // The ANSI file is only searched for an escape sequence, a caption and a double-line corner;
    // it is not compared byte for byte as the HTML and PNG files are.
    const std::string ansi = w.read("out.ansi");
    EXPECT_NE(ansi.find("\x1b["), std::string::npos);
    EXPECT_NE(ansi.find("A wide, flat box"), std::string::npos);
    EXPECT_NE(ansi.find("╔═"), std::string::npos);

    const DecodedGif gif = decodeGif(w.read("out.gif"));
    // Must stay fatal: back() on an empty list of frames is undefined.
    ASSERT_FALSE(gif.frames.empty());
    EXPECT_EQ(gif.frames.back(), rasterize(screen, font)) << "the last frame is the final screen";
    EXPECT_GT(gif.frames.size(), 10u) << "the boxes open over many frames";
}

TEST(FileOutputs, ScaleBitSevenAndCharsetReachTheRenderers) {
    Workspace w;
    // 0x9E has bit 7 set over background 1 and foreground 14. Without that bit, blink and bright
    // would draw the same picture and the --bit7 checks would prove nothing.
    const std::string script = "PRNT(0, 0, \"╔═ blink\", 0x9E)\n";
    w.write("s.bk", script);
    const Snapshot screen = finalScreen(script);
    ASSERT_EQ(w.run({"run", "--format", "png", "--out", "s.png", "--scale", "2", "--bit7", "bright", "s.bk"}).status, 0);
    // The expected options repeat the command line: bit 7 as a bright background, and scale 2.
    EXPECT_EQ(bytesOf(w.read("s.png")), pngOf(screen, builtInFont(), RasterOptions{Bit7::BrightBackground, 2, false}));
    // --font draws with the PSF1 font given, in both picture formats.
    writePsf(w.dir.path / "inverted.psf", invertedFont());
    // The font written to the file is also the one given to the renderer here, so the pictures
    // match only if the tool draws with the file's glyphs.
    ASSERT_EQ(w.run({"run", "--format", "png", "--font", "inverted.psf", "--out", "f.png", "s.bk"}).status, 0);
    EXPECT_EQ(bytesOf(w.read("f.png")), pngOf(screen, invertedFont()));
    ASSERT_EQ(w.run({"run", "--format", "gif", "--font", "inverted.psf", "--out", "f.gif", "s.bk"}).status, 0);
    EXPECT_EQ(decodeGif(w.read("f.gif")).frames.back(), rasterize(screen, invertedFont()));
    ASSERT_EQ(w.run({"run", "--format", "html", "--out", "s.html", "--bit7", "bright", "s.bk"}).status, 0);
    EXPECT_EQ(w.read("s.html"), htmlPage(screen, HtmlOptions{Bit7::BrightBackground, "boxkit screen"}));

    // Numbers as every number option takes them, and the charsets' usual spellings.
    for (const char* scale : {"02", "0x2", "0X2"}) {
        // Same script, scale and --bit7 as s.png, so each spelling of 2 must give exactly that
        // file again.
        ASSERT_EQ(w.run({"run", "--format", "png", "--out", "t.png", "--scale", scale, "--bit7", "bright", "s.bk"}).status, 0) << scale;
        EXPECT_EQ(w.read("t.png"), w.read("s.png")) << scale;
    }
    for (const char* name : {"ascii", "ASCII", "us-ascii"}) {
        const ToolRun ascii = w.run({"run", "--charset", name, "s.bk"});
        ASSERT_EQ(ascii.status, 0) << name;
        // Each box character becomes one ASCII byte. The text fills 8 cells, and the ninth byte is
        // the blank cell after it.
        EXPECT_EQ(ascii.out.substr(0, 9), "+= blink ") << name;
        EXPECT_EQ(ascii.err, "") << "a forced charset says nothing";
    }
    for (const char* name : {"utf8", "utf-8", "UTF-8", "UTF8"}) {
        const ToolRun utf8 = w.run({"run", "--charset", name, "s.bk"});
        ASSERT_EQ(utf8.status, 0) << name;
        // Twelve bytes for eight cells: the two box characters take 3 bytes each in UTF-8, and the
        // blank and the word take 6.
        EXPECT_EQ(utf8.out.substr(0, 12), "╔═ blink") << name;
    }
}

TEST(FileOutputs, PrintedValuesTakeTheCharsetOfTheScreen) {
    Workspace w;
    // One bare string and one string inside an array, because the array is printed by way of its
    // elements and must convert them too.
    w.write("p.bk", "? \"┌─┐\"\n? {\"╔\", 1}\n");
    for (const char* format : {"text", "ansi"}) {
        const ToolRun ascii = w.run({"run", "--format", format, "--charset", "ascii", "p.bk"});
        ASSERT_EQ(ascii.status, 0) << format;
        // Printed values come out ahead of the screen, so only the start of the output is
        // compared, over the length of the expected lines.
        const std::string asciiLines = "+-+\n{+, 1}\n";
        EXPECT_EQ(ascii.out.substr(0, asciiLines.size()), asciiLines) << format;
        const ToolRun utf8 = w.run({"run", "--format", format, "--charset", "utf8", "p.bk"});
        const std::string utf8Lines = "┌─┐\n{╔, 1}\n";
        EXPECT_EQ(utf8.out.substr(0, utf8Lines.size()), utf8Lines) << format;
    }
}

// The colour parameters among the SGR sequences of ANSI output.
std::vector<std::string> colourParameters(const std::string& ansi) {
    std::vector<std::string> found;
    // Group 1 holds the parameters between the bracket and the final m, possibly none, as in a
    // plain reset.
    const std::regex sgr("\x1b\\[([0-9;]*)m");
    for (auto it = std::sregex_iterator(ansi.begin(), ansi.end(), sgr); it != std::sregex_iterator(); ++it) {
        std::stringstream params((*it)[1].str());
        std::string p;
        // Foregrounds are 30 to 39 and 90 to 97, backgrounds 40 to 49 and 100 to 107. The length
        // test drops one-digit effects such as 1, 4 and 5. For 38;2;255;255;85 only the 38 is
        // kept, which is enough to tell whether any colour was set.
        while (std::getline(params, p, ';'))
            if (p.size() >= 2 && (p[0] == '3' || p[0] == '4' || p[0] == '9' || p.substr(0, 2) == "10")) found.push_back(p);
    }
    return found;
}

TEST(FileOutputs, AnsiColoursFollowColortermAndNoColor) {
    Workspace w;
    w.write("c.bk", "PRNT(0, 0, \"colour\", 0x1E)\n");
    const auto ansiWith = [&](const char* colorterm, const char* noColor) {
        // The variables are set in this process for the tool to inherit. A null removes the
        // variable, so a value from the tester's own shell cannot decide the result.
        colorterm ? ::setenv("COLORTERM", colorterm, 1) : ::unsetenv("COLORTERM");
        noColor ? ::setenv("NO_COLOR", noColor, 1) : ::unsetenv("NO_COLOR");
        const ToolRun r = w.run({"run", "--format", "ansi", "c.bk"});
        ::unsetenv("COLORTERM");
        ::unsetenv("NO_COLOR");
        // Not ASSERT_EQ: gtest's fatal checks return without a value, which does not compile in a
        // lambda that returns a string.
        EXPECT_EQ(r.status, 0);
        return r.out;
    };
    const std::string sixteen = ansiWith(nullptr, nullptr);
    const std::string truecolour = ansiWith("truecolor", nullptr);
    // Both variables are set here, so this also checks that NO_COLOR wins over COLORTERM.
    const std::string mono = ansiWith("truecolor", "1");
    EXPECT_NE(sixteen.find("colour"), std::string::npos);
    EXPECT_FALSE(colourParameters(sixteen).empty());
    // Attribute 0x1E has foreground 14, and 38;2 introduces a foreground given as red, green and
    // blue.
    EXPECT_NE(truecolour.find("38;2;255;255;85"), std::string::npos) << "yellow as the VGA shows it";
    EXPECT_EQ(colourParameters(mono), std::vector<std::string>{}) << "NO_COLOR leaves only effects";
    EXPECT_NE(mono.find("colour"), std::string::npos);
}

TEST(FileOutputs, TheGifsDelaysAddUpToTheVirtualTimeOfItsWaits) {
    Workspace w;
    w.write("explode.bk", explode);
    // Must stay equal to the --turn-ns values on the next line, ring first and then cell; the
    // expected time is computed from these.
    const tool::TurnDurations turns{3'000'000, 50'000};
    ASSERT_EQ(w.run({"run", "--format", "gif", "--out", "a.gif", "--turn-ns", "ring=3000000,cell=50000", "explode.bk"}).status, 0);
    TraceRecorder trace;
    // Run only for its trace; the returned screen is not needed.
    finalScreen(explode, &trace);
    uint64_t ns = 0;
    // Each wait counts n turns of its kind. Two ring turns, for instance, make 6 ms, less than one
    // GIF tick, so the sum is kept in nanoseconds and divided only at the end.
    for (const Event& e : trace.events())
        if (e.op == Event::Op::Wait) ns += turns.of(e.kind) * e.n;
    const DecodedGif gif = decodeGif(w.read("a.gif"));
    int total = 0;
    for (const int d : gif.delays) total += d;
    // The last frame is held for this extra time, which no wait in the script accounts for, so it
    // is taken off before comparing.
    const int hold = static_cast<int>(tool::gifFinalHoldCs);
    // Frames start on 10 ms ticks, so the sum may fall short of the waits by one tick.
    EXPECT_NEAR(total - hold, static_cast<double>(ns / 10'000'000), 1.0);

    ASSERT_EQ(w.run({"run", "--format", "gif", "--out", "still.gif", "--turn-ns", "ring=0,cell=0", "explode.bk"}).status, 0);
    const DecodedGif still = decodeGif(w.read("still.gif"));
    EXPECT_EQ(still.frames.size(), 1u) << "with no pause there is only the final screen";
}

TEST(FileOutputs, SleepShowsInTheGifsDelays) {
    Workspace w;
    // Milliseconds become hundredths of a second: 1250 gives 125 and 40 gives 4. SLEEP(0) must add
    // no frame, and the last pause joins the final hold because nothing is drawn after it.
    w.write("pause.bk", "PRNT(0, 0, \"one\", 7)\nSLEEP(1250)\nPRNT(0, 0, \"two\", 7)\nSLEEP(0)\nSLEEP(40)\n");
    ASSERT_EQ(w.run({"run", "--format", "gif", "--out", "p.gif", "pause.bk"}).status, 0);
    const DecodedGif gif = decodeGif(w.read("p.gif"));
    const int hold = static_cast<int>(tool::gifFinalHoldCs);
    EXPECT_EQ(gif.delays, (std::vector<int>{125, 4 + hold})) << "the first screen for 1.25 s, the second for 40 ms and the hold";
}

TEST(FileOutputs, LongPausesShowForAsLongAsTheClockShowsThem) {
    Workspace w;
    const int hold = static_cast<int>(tool::gifFinalHoldCs);
    // One pause of an hour, and many short pauses on one screen that add up to far more than
    // one frame's longest delay.
    std::string many = "PRNT(0, 0, \"many\", 7)\n";
    // 40000 pauses of 20 ms make 800 s, or 80000 hundredths, more than the 65535 that a GIF
    // frame's 16-bit delay can hold.
    for (int k = 0; k < 40000; ++k) many += "SLEEP(20)\n";
    w.write("many.bk", many + "PRNT(0, 0, \"done\", 7)\n");
    w.write("hour.bk", "PRNT(0, 0, \"one\", 7)\nSLEEP(3600000)\nPRNT(0, 0, \"two\", 7)\n");
    const struct {
        const char* script;
        std::vector<int> cs;
    } cases[] = {
        {"hour.bk", {360000, hold}},
        {"many.bk", {80000, hold}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(w.run({"run", "--format", "gif", "--out", "p.gif", c.script}).status, 0) << c.script;
        // The expected delays are whole showing times. An hour is 360000 hundredths, which takes
        // at least six frames of the same picture in the file.
        EXPECT_EQ(decodeGif(w.read("p.gif"), true).delays, c.cs) << c.script;
        // Read again without the flag, for the delays of the single frames as stored, each of
        // which has to fit in 16 bits.
        for (const int d : decodeGif(w.read("p.gif")).delays) EXPECT_LE(d, 65535) << c.script;
    }

    // Turns too long to wait for: every ring of the box is still a screen of its own, each shown
    // as long as a GIF shows one (30 days), in the order the rings open.
    w.write("box.bk", "XBXX(5, 10, 15, 50, 0x1E, 3, 0x08, \"\", 7)\n");
    // One second a turn is short enough to be timed exactly, so this run supplies the pictures
    // that the huge durations below must reproduce.
    ASSERT_EQ(w.run({"run", "--format", "gif", "--out", "slow.gif", "--turn-ns", "ring=1000000000,cell=0", "box.bk"}).status, 0);
    const DecodedGif slow = decodeGif(w.read("slow.gif"), true);
    ASSERT_GE(slow.frames.size(), 6u);
    // Each ring waits 2 turns: 2^63 ns a turn makes 2^64 ns, which a wrapping product would
    // read as no pause at all.
    for (const char* ring : {"ring=18446744073709551615", "ring=9223372036854775808"}) {
        // The first value is 2^64 - 1, the largest the option accepts. Doubled with wrapping it
        // would give 2^64 - 2, so only the second value exposes a wrap to zero.
        ASSERT_EQ(w.run({"run", "--format", "gif", "--out", "huge.gif", "--turn-ns", ring, "box.bk"}).status, 0);
        const DecodedGif huge = decodeGif(w.read("huge.gif"), true);
        // Compared inside EXPECT_TRUE so that a failure prints the two frame counts instead of the
        // pictures' contents.
        EXPECT_TRUE(huge.frames == slow.frames) << ring << ": " << huge.frames.size() << " pictures, not " << slow.frames.size();
        // The last frame is left out because it carries only the hold. Writing i + 1 < size() also
        // avoids the unsigned wrap that size() - 1 has on an empty list.
        for (size_t i = 0; i + 1 < huge.delays.size(); ++i)
            EXPECT_EQ(huge.delays[i], static_cast<int>(GifAnimation::maxShowingCs)) << ring << " " << i;
        EXPECT_EQ(huge.delays.back(), hold) << ring;
    }
}

// Without a terminal INKEY takes the --keys in order, then 0.
TEST(FileOutputs, KeysGiveInkeyItsKeys) {
    Workspace w;
    w.write("keys.bk", "? INKEY()\n? INKEY()\n? INKEY()\n? INKEY()\n? INKEY()\n");
    // Four keys for five calls, so the fifth INKEY shows what follows when the list runs out.
    // Enter is capitalised here and lower case in the tool's own message.
    const ToolRun r = w.run({"run", "--keys", "down,x,Enter,esc", "keys.bk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 15), "24\n120\n13\n27\n0\n");
    const ToolRun none = w.run({"run", "keys.bk"});
    EXPECT_EQ(none.out.substr(0, 10), "0\n0\n0\n0\n0\n");
    const ToolRun bad = w.run({"run", "--keys", "down,,enter", "keys.bk"});
    // An empty item is refused as a usage error, not skipped.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "boxkit run: --keys takes key names and characters separated by commas (such as down,down,enter); an "
                       "item is empty in 'down,,enter'\n");
}

// What the tool writes with its standard error (and output) on a terminal: a pseudo-terminal of
// the test's own, read to the end.
ToolRun runOnTerminal(const std::vector<std::string>& args, const fs::path& dir) {
    // argv points into these strings, so the vector must not change once the pointers are taken;
    // the loop below goes by reference for the same reason. execv needs the closing null pointer.
    std::vector<std::string> words{BOXKIT_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, so both output
    // streams arrive mixed in r.err and r.out stays empty.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ToolRun r;
    if (pid < 0) return r;
    if (pid == 0) {
        // The child leaves by _exit on failure, so it neither flushes stdio buffers copied from
        // the test process nor runs its exit handlers. The caller sees status 127.
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    char buf[4096];
    // Reading comes before waitpid, since a child that fills the terminal's buffer would block for
    // ever if nobody drained it. On Linux the master reports an error rather than end of file once
    // the child's side is closed, so zero and negative both end the loop.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
    ::close(master);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    // A child ended by a signal has no exit status and reads as -1, which no expected status
    // equals.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(FileOutputs, ALongGifShowsItsProgressOnATerminalAndNowhereElse) {
    Workspace w;
    std::string script;
    // The top row cycles through 0 to 9, so each box differs from the one before it and its
    // opening adds new screens to the GIF.
    for (int i = 0; i < 80; ++i) script += "XBXX(" + std::to_string(i % 10) + ", 10, 20, 70, 0x1F, 3, 0x08, \"\", 5)\n";
    w.write("boxes.bk", script);
    const std::vector<std::string> args{"run", "--format", "gif", "--out", "a.gif", "boxes.bk"};

    const ToolRun tty = runOnTerminal(args, w.dir.path);
    ASSERT_EQ(tty.status, 0) << tty.err;
    const size_t frames = decodeGif(w.read("a.gif")).frames.size();
    // The texts expected below name 50 and 100 frames, so they have to change together with
    // gifProgressFrames.
    ASSERT_GE(frames, 2 * tool::gifProgressFrames) << "long enough to show progress twice";
    EXPECT_NE(tty.err.find("\rboxkit: GIF of 50 frames so far, 0:0"), std::string::npos) << tty.err;
    EXPECT_NE(tty.err.find("\rboxkit: GIF of 100 frames so far"), std::string::npos) << tty.err;
    // A carriage return and then erase to end of line, so the shell's prompt does not land on
    // leftover progress text.
    EXPECT_TRUE(tty.err.ends_with("\r\x1b[K")) << "the line is cleared at the end: " << tty.err;

    // The same run without a terminal overwrites a.gif; the equal frame count below shows that
    // reporting progress does not alter the GIF.
    const ToolRun file = w.run(args);
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.err, "") << "no progress where standard error is not a terminal";
    EXPECT_EQ(decodeGif(w.read("a.gif")).frames.size(), frames);
}

TEST(FileOutputs, TheOutputPathIsFixedBeforeTheScriptChangesFolder) {
    Workspace w;
    fs::create_directory(w.dir.path / "sub");
    // CDIR moves the tool's process into sub before the screen is written, so a relative path
    // resolved only at the end would land there.
    w.write("cd.bk", "CDIR(\"sub\")\nPRNT(0, 0, \"moved\", 7)\n");
    for (const char* format : {"text", "html", "png"}) {
        const std::string out = std::string("cd.") + format;
        ASSERT_EQ(w.run({"run", "--format", format, "--out", out, "cd.bk"}).status, 0) << format;
        EXPECT_TRUE(w.has(out)) << format;
        EXPECT_FALSE(w.has("sub/" + out)) << format;
    }
    // Shows that the script went on past CDIR: the five letters, then the blank cell after them.
    EXPECT_EQ(w.read("cd.text").substr(0, 6), "moved ");
}

TEST(FileOutputs, AFailedRunLeavesNoFileAndKeepsAnOldOne) {
    Workspace w;
    w.write("bad.bk", "PRNT(0, 0, \"half\", 7)\nCHR(300)\n");
    w.write("old.png", "old bytes");
    for (const char* format : {"html", "png", "gif", "ansi", "text"}) {
        const std::string out = std::string("new.") + format;
        const ToolRun r = w.run({"run", "--format", format, "--out", out, "bad.bk"});
        EXPECT_EQ(r.status, 2) << format;
        EXPECT_NE(r.err.find("bad.bk:2:"), std::string::npos) << r.err;
        EXPECT_FALSE(w.has(out)) << format;
    }
    // An existing file must survive a failed run, so the tool may not truncate the output before
    // the script has succeeded.
    EXPECT_EQ(w.run({"run", "--format", "png", "--out", "old.png", "bad.bk"}).status, 2);
    EXPECT_EQ(w.read("old.png"), "old bytes");

    // A folder that does not exist: the run fails on writing and leaves nothing behind.
    w.write("ok.bk", "PRNT(0, 0, \"x\", 7)\n");
    const ToolRun r = w.run({"run", "--format", "png", "--out", "nowhere/x.png", "ok.bk"});
    // Failing to write the output is status 1, while script errors and bad options are status 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nowhere/x.png"), std::string::npos) << r.err;
    EXPECT_FALSE(w.has("nowhere"));
}

TEST(FileOutputs, BadDisplayOptionsAreUsageErrors) {
    Workspace w;
    w.write("ok.bk", "PRNT(0, 0, \"x\", 7)\n");
    // Each message is searched for within standard error, so an entry need only hold the part that
    // identifies the mistake.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"run", "--format", "bmp", "ok.bk"}, "--format takes text, json, ansi, html, png or gif, not 'bmp'"},
        {{"run", "--format", "png", "--out", "x.png", "--scale", "9", "ok.bk"}, "--scale takes a number from 1 to 8, not '9'"},
        {{"run", "--format", "png", "--out", "x.png", "--scale", "0", "ok.bk"}, "--scale takes a number from 1 to 8, not '0'"},
        {{"run", "--bit7", "flash", "ok.bk"}, "--bit7 takes blink or bright, not 'flash'"},
        {{"run", "--charset", "latin1", "ok.bk"}, "--charset takes utf8 or ascii, not 'latin1'"},
        {{"run", "--turn-ns", "ring=fast", "ok.bk"}, "--turn-ns takes ring=N,cell=N"},
        {{"run", "--format", "png", "--out", "x.png", "--font", "missing.psf", "ok.bk"}, "missing.psf"},
        {{"run", "--format", "png", "--out", ".", "ok.bk"}, "is a folder"},
        {{"run", "--live", "--format", "png", "ok.bk"}, "--live shows the screen in the terminal"},
        {{"demo", "--turn-ns", "cell"}, "--turn-ns takes ring=N,cell=N"},
        {{"run", "--format", "png", "--out", "x.png", "--scale", "2.5", "ok.bk"}, "boxkit run: --scale takes a number from 1 to 8, not '2.5'\n"},
        {{"run", "--format", "png", "--out", "x.png", "--scale", "", "ok.bk"}, "--scale takes a number from 1 to 8, not ''"},
        {{"run", "--turn-ns", "", "ok.bk"}, "--turn-ns takes ring=N,cell=N in nanoseconds (either or both, each once), not ''"},
        {{"run", "--turn-ns", "ring=1,ring=2", "ok.bk"}, "not 'ring=1,ring=2'"},
        {{"run", "--turn-ns", "cell=1,ring=2,cell=3", "ok.bk"}, "not 'cell=1,ring=2,cell=3'"},
        {{"run", "--turn-ns", "ring=18446744073709551616", "ok.bk"}, "not 'ring=18446744073709551616'"},
        {{"run", "--out", "", "ok.bk"}, "boxkit run: --out needs a file name (or - for standard output)\n"},
    };
    // The range cases sit just past the limits: scale 0 and 9 around 1 to 8, and a ring of 2^64,
    // one more than the largest duration accepted above.
    for (const auto& c : cases) {
        const ToolRun r = w.run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // Cases that name x.png must be refused before the file is created.
        EXPECT_FALSE(w.has("x.png"));
    }
}

}  // namespace
}  // namespace boxkit::test
