// Where the tool writes and what it reads, on real files: devices, FIFOs, symbolic links, a full
// file system, files of other users, inputs without end, and too little memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <boxkit/render/font.hpp>
#include <boxkit/io/output.hpp>
#include "support/psf.hpp"
#include "tool_run.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;

const std::string explode = readFile(fs::path(BOXKIT_SOURCE_DIR) / "examples" / "explode.bk");

struct Workspace {
    TempDir dir;
    Workspace() {
        writeFile(dir.path / "explode.bk", explode);
        writeFile(dir.path / "ok.bk", "PRNT(0, 0, \"ok\", 7)\n");
    }
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "") const {
        return runTool(args, input, dir.path);
    }
    fs::path at(const std::string& name) const { return dir.path / name; }
    // A shell command run in the folder; its exit status, and what it wrote on standard error.
    int shell(const std::string& cmd, std::string* err = nullptr) const {
        const std::string full = "cd " + shellQuote(dir.path.string()) + " && { " + cmd + " ; } 2> shell.err";
        const int raw = std::system(("bash -c " + shellQuote(full)).c_str());
        if (err) *err = readFile(dir.path / "shell.err");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
};

std::string tool() { return shellQuote(BOXKIT_TOOL); }

bool isRoot() { return ::geteuid() == 0; }

// The tool built with a sanitizer reserves far more address space than any `ulimit -v` here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// A shell prefix that limits the tool's address space to kb, or none under a sanitizer.
std::string memoryLimit(int kb) { return sanitized ? "" : "ulimit -v " + std::to_string(kb) + "; "; }

// The bytes of the JSON report of explode.bk with its trace, as standard output gets them.
std::string explodeReport(const Workspace& w) {
    const ToolRun r = w.run({"run", "--format", "json", "--trace", "explode.bk"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(Output, AFailedWriteOnStandardOutputIsAnErrorInEveryFormat) {
    Workspace w;
    for (const char* format : {"text", "json", "ansi", "html", "png", "gif"}) {
        std::string err;
        EXPECT_EQ(w.shell(tool() + " run --format " + format + " explode.bk > /dev/full", &err), 1) << format;
        EXPECT_EQ(err, "boxkit: cannot write standard output: No space left on device\n") << format;
    }
    std::string err;
    EXPECT_EQ(w.shell(tool() + " run --format json --trace explode.bk > /dev/full", &err), 1);
    EXPECT_EQ(w.shell(tool() + " --help > /dev/full", &err), 1);
    EXPECT_NE(err.find("cannot write standard output"), std::string::npos) << err;
}

TEST(Output, AReaderThatGoesAwayNeverMeansSuccess) {
    Workspace w;
    ASSERT_GT(explodeReport(w).size(), 100000u) << "more than a pipe holds";
    // With SIGPIPE ignored the write fails with EPIPE: status 1, quietly; by default the signal ends it.
    std::string err;
    EXPECT_EQ(w.shell("trap '' PIPE; " + tool() + " run --format json --trace explode.bk | head -c 10 > /dev/null; "
                      "exit ${PIPESTATUS[0]}", &err), 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(w.shell(tool() + " run --format json --trace explode.bk | head -c 10 > /dev/null; exit ${PIPESTATUS[0]}"),
              128 + SIGPIPE);
}

TEST(Output, DevicesAndFifosAreWrittenInPlace) {
    Workspace w;
    const std::string expected = explodeReport(w);

    ToolRun r = w.run({"run", "--format", "json", "--trace", "--out", "/dev/null", "explode.bk"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = w.run({"run", "--format", "png", "--out", "/dev/full", "explode.bk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "boxkit: cannot write '/dev/full': No space left on device\n");
    for (const char* device : {"/dev/null", "/dev/full"}) {
        struct stat st {};
        ASSERT_EQ(::stat(device, &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << device << " is still a device";
    }

    // A FIFO: the reader gets the report, and the FIFO stays one.
    ASSERT_EQ(::mkfifo(w.at("fifo").c_str(), 0600), 0);
    auto reader = std::async(std::launch::async, [&] { return readFile(w.at("fifo")); });
    r = w.run({"run", "--format", "json", "--trace", "--out", "fifo", "explode.bk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reader.get(), expected);
    EXPECT_TRUE(fs::is_fifo(w.at("fifo")));

    // A link to the process's own standard output.
    fs::create_symlink("/proc/self/fd/1", w.at("stdout"));
    r = w.run({"run", "--format", "json", "--trace", "--out", "stdout", "explode.bk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_TRUE(fs::is_symlink(w.at("stdout")));
}

TEST(Output, ALinkIsFollowedAndTheFileKeepsItsModeAndOwner) {
    Workspace w;
    const std::string expected = w.run({"run", "explode.bk"}).out;
    writeFile(w.at("real.txt"), "old");
    ::chmod(w.at("real.txt").c_str(), 0640);
    const bool chowned = isRoot() && ::chown(w.at("real.txt").c_str(), 65534, 65534) == 0;
    fs::create_symlink("real.txt", w.at("link.txt"));
    fs::create_symlink("sub/new.txt", w.at("dangling.txt"));
    fs::create_directory(w.at("sub"));

    ToolRun r = w.run({"run", "--out", "link.txt", "explode.bk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(w.at("link.txt")));
    EXPECT_EQ(readFile(w.at("real.txt")), expected);
    struct stat st {};
    ASSERT_EQ(::stat(w.at("real.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (chowned) {
        EXPECT_EQ(st.st_uid, 65534u);
    }

    // A link to a file that does not exist yet makes the file it names.
    r = w.run({"run", "--out", "dangling.txt", "explode.bk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(w.at("dangling.txt")));
    EXPECT_EQ(readFile(w.at("sub/new.txt")), expected);
    // Nothing is left beside them.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(w.at("sub"))) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(Output, AFileTheUserMayNotWriteIsRefused) {
    if (!isRoot()) GTEST_SKIP() << "needs root, to give the file to another user and run the tool as nobody";
    if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
    Workspace w;
    ::chmod(w.dir.path.c_str(), 0777);
    writeFile(w.at("theirs.txt"), "theirs");
    ::chmod(w.at("theirs.txt").c_str(), 0444);
    writeFile(w.at("mine.txt"), "mine");
    ::chmod(w.at("mine.txt").c_str(), 0444);
    ASSERT_EQ(::chown(w.at("mine.txt").c_str(), 65534, 65534), 0);
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (w.shell(nobody + tool() + " --version > /dev/null") != 0) GTEST_SKIP() << "nobody cannot run the built tool here";
    for (const char* name : {"theirs.txt", "mine.txt"}) {
        std::string err;
        EXPECT_EQ(w.shell(nobody + tool() + " run --out " + name + " ok.bk", &err), 1) << name;
        EXPECT_EQ(err, std::string("boxkit run: cannot write '") + name + "': Permission denied\n");
        EXPECT_EQ(readFile(w.at(name)), name == std::string("mine.txt") ? "mine" : "theirs");
    }
    // A folder nobody may write, with a file they may: it cannot be replaced whole, so it is
    // refused and left as it was, for a run that succeeds as for one that would fail.
    fs::create_directory(w.at("locked"));
    writeFile(w.at("locked/open.txt"), "old and longer than any output of the run");
    ::chmod(w.at("locked/open.txt").c_str(), 0666);
    ::chmod(w.at("locked").c_str(), 0755);
    writeFile(w.at("fails.bk"), "PRNT(0, 0, \"x\", 7)\nSLEEP(1)\nPRNT(\n");
    for (const char* script : {"ok.bk", "fails.bk"}) {
        std::string err;
        EXPECT_EQ(w.shell(nobody + tool() + " run --out locked/open.txt " + script, &err), 1) << script;
        EXPECT_EQ(err, "boxkit run: cannot replace 'locked/open.txt' whole: its folder takes no new file (Permission denied); "
                       "a file is only ever replaced whole, so write through standard output (> FILE) instead\n");
        EXPECT_EQ(readFile(w.at("locked/open.txt")), "old and longer than any output of the run");
    }
    // A sticky folder with another user's file in it, which they may write: the rename at the
    // end would fail, so it is refused before the script is even read.
    fs::create_directory(w.at("sticky"));
    writeFile(w.at("sticky/theirs.txt"), "theirs");
    ::chmod(w.at("sticky/theirs.txt").c_str(), 0666);
    ::chmod(w.at("sticky").c_str(), 01777);
    std::string err;
    EXPECT_EQ(w.shell(nobody + tool() + " run --out sticky/theirs.txt fails.bk", &err), 1);
    EXPECT_EQ(err, "boxkit run: cannot replace 'sticky/theirs.txt' whole: its folder is sticky, and neither the folder "
                   "nor the file is the user's; a file is only ever replaced whole, so write through standard output "
                   "(> FILE) instead\n");
    EXPECT_EQ(readFile(w.at("sticky/theirs.txt")), "theirs");
}

// A file is replaced only once its bytes are on the disk: when fsync fails, the run fails and
// the old file stays as it was, for every way of writing it.
TEST(Output, AFailedFsyncFailsTheRunAndKeepsTheOldFile) {
    Workspace w;
    const std::string old = "the old file, longer than nothing";
    const std::string preload = "env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + shellQuote(BOXKIT_FSYNC_FAILS) + " ";
    for (const char* format : {"text", "json", "png", "gif"}) {
        writeFile(w.at("out.txt"), old);
        std::string err;
        EXPECT_EQ(w.shell(preload + tool() + " run --format " + format + " --out out.txt explode.bk", &err), 1) << format;
        EXPECT_EQ(err, "boxkit: cannot write 'out.txt': Input/output error\n") << format;
        EXPECT_EQ(readFile(w.at("out.txt")), old) << format;
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(w.dir.path)) ++files;
        EXPECT_EQ(files, 4u) << "nothing left beside it (explode.bk, ok.bk, out.txt, shell.err)";
    }
    // A new file is not made either.
    EXPECT_EQ(w.shell(preload + tool() + " run --out new.txt ok.bk"), 1);
    EXPECT_FALSE(fs::exists(w.at("new.txt")));
}

TEST(Output, TheOutputMayNotBeAFileTheRunReads) {
    Workspace w;
    writeFile(w.at("screen.bin"), std::string(4000, ' '));
    writePsf(w.at("font.psf"), invertedFont());
    fs::create_hard_link(w.at("explode.bk"), w.at("hard.bk"));
    fs::create_symlink("explode.bk", w.at("soft.bk"));
    fs::create_symlink("new.bin", w.at("dangling"));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"run", "--out", "explode.bk", "explode.bk"}, "--out 'explode.bk' is the script 'explode.bk'"},
        {{"run", "--out", "hard.bk", "explode.bk"}, "--out 'hard.bk' is the script 'explode.bk'"},
        {{"run", "--out", "soft.bk", "./explode.bk"}, "--out 'soft.bk' is the script './explode.bk'"},
        {{"run", "--screen", "screen.bin", "--out", "screen.bin", "ok.bk"}, "is the --screen file 'screen.bin'"},
        {{"run", "--format", "png", "--font", "font.psf", "--out", "font.psf", "ok.bk"}, "is the --font file 'font.psf'"},
        {{"run", "--emit-dos", "soft.bk", "explode.bk"}, "--emit-dos 'soft.bk' is the script 'explode.bk'"},
        {{"run", "--emit-dos", "calls.bin", "--out", "./calls.bin", "ok.bk"}, "--emit-dos and --out name the same file"},
        // A dangling link and the file it would make are one file.
        {{"run", "--out", "dangling", "--emit-dos", "new.bin", "ok.bk"}, "--emit-dos and --out name the same file 'new.bin'"},
        {{"run", "--emit-dos", "-", "ok.bk"}, "--emit-dos and --out both write standard output"},
        {{"run", "--emit-dos", "-", "--out", "/dev/stdout", "ok.bk"}, "--emit-dos and --out both write standard output"},
    };
    const std::string font = readFile(w.at("font.psf"));
    for (const auto& c : cases) {
        const ToolRun r = w.run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The script read through standard input from a file is protected as well; from a pipe
    // there is no file to protect.
    std::string err;
    EXPECT_EQ(w.shell(tool() + " run --out explode.bk - < explode.bk", &err), 2);
    EXPECT_EQ(err, "boxkit run: --out 'explode.bk' is the script on standard input; write the output elsewhere\n");
    EXPECT_EQ(w.shell(tool() + " run --out piped.txt - < <(cat explode.bk)", &err), 0) << err;
    EXPECT_EQ(readFile(w.at("explode.bk")), explode);
    EXPECT_EQ(readFile(w.at("screen.bin")), std::string(4000, ' '));
    EXPECT_EQ(readFile(w.at("font.psf")), font);
    EXPECT_FALSE(fs::exists(w.at("new.bin")));
}

// A name of the tool's own standard output or error is written through it, as the shell opened
// it: a log appended to keeps its lines.
TEST(Output, TheToolsOwnDescriptorsAreWrittenThroughNeverReplaced) {
    Workspace w;
    const std::string screen = w.run({"run", "ok.bk"}).out;
    ASSERT_FALSE(screen.empty());
    writeFile(w.at("log.txt"), "kept\n");
    fs::create_symlink("/dev/stdout", w.at("out-link"));
    std::string err;
    EXPECT_EQ(w.shell(tool() + " run --out /dev/stdout ok.bk >> log.txt", &err), 0) << err;
    EXPECT_EQ(w.shell(tool() + " run --out /dev/stderr ok.bk 2>> log.txt"), 0);
    EXPECT_EQ(w.shell(tool() + " run --out /dev/fd/3 ok.bk 3>> log.txt", &err), 0) << err;
    EXPECT_EQ(w.shell(tool() + " run --out /proc/self/fd/1 ok.bk >> log.txt", &err), 0) << err;
    EXPECT_EQ(w.shell(tool() + " run --out out-link ok.bk >> log.txt", &err), 0) << err;
    EXPECT_EQ(readFile(w.at("log.txt")), "kept\n" + screen + screen + screen + screen + screen);
    EXPECT_TRUE(fs::is_symlink(w.at("out-link")));
}

// --emit-dos - writes the call file to standard output, as --out - writes the report.
TEST(Output, EmitDosDashIsStandardOutput) {
    Workspace w;
    ToolRun r = w.run({"run", "--emit-dos", "calls.bin", "--out", "a.txt", "ok.bk"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string calls = readFile(w.at("calls.bin"));
    ASSERT_EQ(calls.substr(0, 4), "BXKC");
    r = w.run({"run", "--emit-dos", "-", "--out", "b.txt", "ok.bk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, calls);
    EXPECT_EQ(readFile(w.at("b.txt")), readFile(w.at("a.txt")));
    EXPECT_FALSE(fs::exists(w.at("-")));
}

// A 64 KiB file system of the test's own, unmounted again with the object.
struct SmallFileSystem {
    fs::path path;
    bool mounted = false;
    explicit SmallFileSystem(const fs::path& where) : path(where) {
        fs::create_directory(path);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
};

TEST(Output, AFullFileSystemIsAnErrorAndKeepsTheOldFile) {
    Workspace w;
    SmallFileSystem small(w.at("small"));
    if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and a mount namespace that allows it)";
    writeFile(w.at("small/report.json"), "old");
    ToolRun r = w.run({"run", "--format", "json", "--trace", "--out", "small/report.json", "explode.bk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "boxkit: cannot write 'small/report.json': No space left on device\n");
    EXPECT_EQ(readFile(w.at("small/report.json")), "old");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(w.at("small"))) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file left behind";

    // The shell's redirection onto the full file system: the write fails, and so does the run.
    std::string err;
    EXPECT_EQ(w.shell(tool() + " run --format json --trace explode.bk > small/shell.json", &err), 1);
    EXPECT_EQ(err, "boxkit: cannot write standard output: No space left on device\n");

    // A trace too long to keep in memory, with no room for it in the temporary folder: the
    // report is not written at all, neither on standard output nor in a file.
    std::string lines;
    for (int k = 0; k < 1000; ++k) lines += "ATT(0, 0, 24, 79, 0x17)\n";
    writeFile(w.at("long.bk"), lines);
    fs::remove(w.at("small/shell.json"));
    for (const char* out : {"> report.json", "--out report.json"}) {
        EXPECT_EQ(w.shell("TMPDIR=small " + tool() + " run --format json --trace " + out + " long.bk", &err), 1) << out;
        EXPECT_EQ(err, "boxkit: cannot write a temporary file in 'small': No space left on device\n") << out;
        EXPECT_TRUE(!fs::exists(w.at("report.json")) || fs::file_size(w.at("report.json")) == 0) << out;
        fs::remove(w.at("report.json"));
    }
}

TEST(Output, TheLiveViewWithOutWritesTheFinalScreenAsText) {
    Workspace w;
    const std::string text = w.run({"run", "explode.bk"}).out;
    if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "script(1) is not installed";
    // Standard output a terminal (script's pseudo-terminal): the live view plays there, the file
    // gets the text report.
    const int status =
        w.shell("script -qec " + shellQuote("stty rows 30 cols 100; " + tool() +
                                            " run --live --turn-ns ring=0,cell=0 --out final.txt explode.bk") +
                " /dev/null > terminal.out");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(w.at("final.txt")), text);
    EXPECT_NE(readFile(w.at("terminal.out")).find("\x1b[?1049h"), std::string::npos) << "the live view was shown";
}

TEST(Input, InputsWithoutEndAreRefusedWhileTheyAreRead) {
    Workspace w;
    fs::create_directory(w.at("folder"));
    const struct {
        std::string cmd;
        const char* message;
    } cases[] = {
        {"run /dev/zero", "boxkit run: script '/dev/zero' is larger than 256 MiB, the most a script may have\n"},
        {"run - < /dev/zero", "boxkit run: the script on standard input is larger than 256 MiB, the most a script may have\n"},
        {"run --screen /dev/zero ok.bk", "boxkit run: --screen needs a file of exactly 4000 bytes; '/dev/zero' has more\n"},
        {"run /proc/self/mem", "boxkit run: cannot read script '/proc/self/mem': Input/output error\n"},
        {"run folder", "boxkit run: cannot read script 'folder': it is a folder\n"},
    };
    for (const auto& c : cases) {
        // The bound and the tool's own pages and no more: reading costs what was read, and
        // growing the buffer never holds two copies of it.
        std::string err;
        EXPECT_EQ(w.shell(memoryLimit(300000) + tool() + " " + c.cmd + " > out", &err), 2) << c.cmd;
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(readFile(w.at("out")), "");
    }
    std::string err;
    EXPECT_EQ(w.shell(memoryLimit(60000) + tool() + " run --screen /dev/zero ok.bk", &err), 2) << "reads 4001 bytes";
}

TEST(Input, OutOfMemoryIsOneLineAndStatusOne) {
    if (sanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
    Workspace w;
    // A printed array of 1500 strings of 65535 bytes is about 100 MB of text, streamed to the
    // output: it fits where building the text whole would not.
    std::string big = "s := REPLICATE(\"a\", 65535)\nx := {";
    for (int k = 0; k < 1500; ++k) big += k == 0 ? "s" : ", s";
    writeFile(w.at("big.bk"), big + "}\n? x\n");
    std::string err;
    EXPECT_EQ(w.shell("ulimit -v 200000; " + tool() + " run big.bk | wc -c > size", &err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(readFile(w.at("size")), std::to_string(1500 * 65535 + 1499 * 2 + 3 + 25 * 81) + "\n");

    // Reading without end, and a script of two million lines that reading admits but running
    // does not fit.
    for (const char* cmd : {"run - < /dev/zero", "run --format json --trace - < <(yes 'PRNT(0, 0, \"x\", 7)' | head -n 2000000)"}) {
        EXPECT_EQ(w.shell("ulimit -v 100000; " + tool() + " " + cmd + " > out", &err), 1) << cmd;
        EXPECT_EQ(err, "boxkit: out of memory\n") << cmd;
        EXPECT_EQ(readFile(w.at("out")), "");
    }
}

TEST(Messages, OutsideTextIsShownWithItsControlCharactersEscaped) {
    Workspace w;
    const std::string esc = "a\x1b]0;owned\x07\x9b\xc2\x9b\n";
    const std::string shown = "a\\x1b]0;owned\\x07\\x9b\\u009b\\n";
    const std::vector<std::vector<std::string>> cases = {
        {"run", esc},
        {"run", "--out", "missing/" + esc, "ok.bk"},
        {"run", "--format", esc, "ok.bk"},
        {"run", "--screen", esc, "ok.bk"},
        {esc},
    };
    for (const auto& args : cases) {
        const ToolRun r = w.run(args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(shown), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    }
    // A script error names its file the same way.
    writeFile(w.at(esc), "CHR(300)\n");
    const ToolRun r = w.run({"run", esc});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, shown.size() + 3), shown + ":1:") << r.err;
}

TEST(Messages, ShownEscapesOnlyWhatATerminalWouldObey) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain name.bk", "plain name.bk"},
        {"tab\there\r\n", "tab\\there\\r\\n"},
        {"\x7f\x01", "\\x7f\\x01"},
        {"caf\xc3\xa9 \xe2\x95\x94 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x95\x94 \xf0\x9f\x98\x80"},
        {"\xc2\x85 \xc2\xa0", "\\u0085 \xc2\xa0"},
        {"\xff\xc3", "\\xff\\xc3"},
        {"\xe0\x80\xaf \xed\xa0\x80", "\\xe0\\x80\\xaf \\xed\\xa0\\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.text), c.shown) << c.text;
}

// A quoted name is cut after 60 characters (never inside one), then escaped: a huge name makes a
// short message.
TEST(Messages, EchoedNamesAreCutShortAndEscaped) {
    const auto repeated = [](const std::string& piece, int times) {
        std::string s;
        for (int k = 0; k < times; ++k) s += piece;
        return s;
    };
    const std::string sixty(60, 'A');
    const std::string glyphs = repeated("\xe2\x95\x94", 61);  // ╔
    const struct {
        std::string text;
        std::string echoed;
    } cases[] = {
        {"FOO", "FOO"},
        {sixty, sixty},
        {sixty + "B", sixty + "..."},
        {std::string(100'000, 'X'), std::string(60, 'X') + "..."},
        {glyphs, glyphs.substr(0, 180) + "..."},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string(59, 'A') + "\n\n", std::string(59, 'A') + "\\n..."},
        {std::string("PRNT\0X", 6), "PRNT\\x00X"},
        {std::string(40, '\x80'), repeated("\\x80", 40)},  // no lead bytes: taken 4 bytes a character
    };
    for (const auto& c : cases) EXPECT_EQ(echoed(c.text), c.echoed) << c.text.substr(0, 80);
}

}  // namespace
}  // namespace boxkit::test
