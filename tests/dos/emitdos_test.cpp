// `boxkit run --emit-dos`: the call file byte for byte, and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tool/tool_run.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;

// Runs scripts through the tool with --emit-dos and compares the call file with one built here by
// hand. The helpers nest: le16 puts the low byte first, le32 joins two of those, value lays out
// one argument or result, and call wraps them in a record headed by its size. The tests check the
// bytes, the folder the file lands in, and the refusals, which must leave no file.
std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }
std::string blank() {
    std::string s;
    for (int k = 0; k < 2000; ++k) s += "\x20\x07";
    return s;
}
std::string value(uint16_t type, uint16_t flags, uint16_t len, const std::string& rest) {
    return le16(type) + le16(flags) + le16(len) + rest;
}
// The size counts the body alone, not the "C" or its own four bytes, so it can only be written
// once the body is complete.
std::string call(uint8_t code, uint32_t line, const std::string& result, const std::vector<std::string>& args) {
    std::string body(1, static_cast<char>(code));
    body += le32(line);
    body += result;
    body += le16(static_cast<uint16_t>(args.size()));
    for (const std::string& a : args) body += a;
    std::string out = "C";
    out += le32(static_cast<uint32_t>(body.size()));
    out += body;
    return out;
}

TEST(EmitDos, WritesEveryRoutineCallWithItsEvaluatedArguments) {
    TempDir dir;
    const std::string script =
        "s := \"AB\"\n"
        "PRNT(1, 2.5, @s, 0x1F)\n"
        "CLS()\n"
        "? ALENG({NIL, .T., {1}, DATE(\"2026-12-20\"), BLOCK()})\n"
        "PRNT(0, 0, TAKEOUT(\"a;b\", \";\", 2), 7)\n";
    writeFile(dir.path / "s.bk", script);
    const ToolRun r = runTool({"run", "--emit-dos", "calls.bin", "s.bk"}, "", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string three = value(2, 0, 0, le32(3));
    std::string afterPrnt = blank();
    afterPrnt[2 * 82] = 'A';
    afterPrnt[2 * 82 + 1] = 0x1F;
    afterPrnt[2 * 83] = 'B';
    afterPrnt[2 * 83 + 1] = 0x1F;
    std::string half;
    const double twoAndAHalf = 2.5;
    half.assign(reinterpret_cast<const char*>(&twoAndAHalf), 8);
    // The zero byte is built by count because a "\0" literal would be taken as an empty string and
    // add nothing.
    std::string expected = "BXKC" + le16(1) + "\x03" + std::string(1, '\0') + blank();
    // The double 2.5 carries flag 1 and its eight raw bytes, and @s carries flag 0x20. The length
    // of "AB" is 2 although the zero byte behind it is written too.
    expected += call(0, 2, three,
                     {value(2, 0, 0, le32(1)), value(2, 1, 0, half), value(1, 0x20, 2, std::string("AB\0", 3)),
                      value(2, 0, 0, le32(0x1F))});
    // CLS changed the screen outside the routines: it is loaded before the next call.
    expected += "S" + blank();
    // An array's length field is its element count, 5 here, and the elements follow inline, each
    // with its own header. The block is written just like NIL, so ALENG counts the other three.
    expected += call(6, 4, value(2, 0, 0, le32(3)),
                     {value(0x200, 0, 5,
                            value(0, 0, 0, le32(0)) + value(4, 0, 0, le32(1)) +
                                value(0x200, 0, 1, value(2, 0, 0, le32(1))) + value(8, 0, 0, le32(20261220)) +
                                value(0, 0, 0, le32(0)))});
    // A nested call comes first, with its own result; the outer call gets that result.
    expected += call(5, 5, value(1, 0, 1, std::string("b\0", 2)),
                     {value(1, 0, 3, std::string("a;b\0", 4)), value(1, 0, 1, std::string(";\0", 2)), value(2, 0, 0, le32(2))});
    // No "S" record stands before this call, as nothing outside the routines has changed the
    // screen since the last load.
    expected += call(0, 5, three,
                     {value(2, 0, 0, le32(0)), value(2, 0, 0, le32(0)), value(1, 0, 1, std::string("b\0", 2)),
                      value(2, 0, 0, le32(7))});
    expected += "E";
    const std::string got = readFile(dir.path / "calls.bin");
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    // The first differing offset is reported instead of two dumps of several thousand bytes. Extra
    // bytes at the end would pass here, so the sizes are compared as well.
    EXPECT_EQ(at, expected.size()) << "the call file differs first at byte " << at << " of " << got.size();
    EXPECT_EQ(got.size(), expected.size());
}

// The call file is named from the folder the tool starts in, even when a drive is mapped.
TEST(EmitDos, NamedFromTheStartingFolder) {
    TempDir dir;
    fs::create_directories(dir.path / "c" / "SUB");
    writeFile(dir.path / "s.bk", "CDIR(\"SUB\")\n");
    const ToolRun r = runTool({"run", "--drive", "C=c", "--emit-dos", "calls.bin", "s.bk"}, "", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.path / "calls.bin"));
    EXPECT_FALSE(fs::exists(dir.path / "c" / "calls.bin"));
}

TEST(EmitDos, RefusesWhatACallFileCannotHoldAndLeavesNoFile) {
    std::string deep = "1";
    // Wraps the 1 in 33 pairs of braces, one level more than the 32 that fit.
    for (int k = 0; k < 33; ++k) deep = "{" + deep + "}";
    struct Case {
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"PRNT(0, 0, \"x\", 7)\nSETMODE(7)\nPRNT(0, 0, \"y\", 7)\n",
         "s.bk:3:1: PRNT: --emit-dos: the video mode is 7 here, not 3 as at the start; a call file holds one mode\n"},
        {"ALENG(" + deep + ")\n", "s.bk:1:1: ALENG: --emit-dos: arrays nested more than 32 deep do not fit a call file\n"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so that a call file found at the end can only come from
        // this run.
        TempDir dir;
        writeFile(dir.path / "s.bk", c.script);
        const ToolRun r = runTool({"run", "--emit-dos", "calls.bin", "s.bk"}, "", dir.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir.path / "calls.bin"));
    }
}

}  // namespace
}  // namespace boxkit::test
