// The output writer's rules that hold on every system: relative names, names of one file, what is
// refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scratch.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;

using OutputWriter = InScratchFolder;

// A bare name has the current folder as its folder: the file is made there, whole, with nothing
// left beside it, and a new run replaces it.
TEST_F(OutputWriter, ABareRelativeNameMakesTheFileInTheCurrentFolder) {
    writeOutput("new.bin", "first");
    EXPECT_EQ(readAll(dir() / "new.bin"), "first");
    writeOutput(fs::path("new.bin"), "second, longer");
    EXPECT_EQ(readAll(dir() / "new.bin"), "second, longer");
    fs::create_directory("sub");
    writeOutput("sub/inner.bin", "inner");
    EXPECT_EQ(readAll(dir() / "sub" / "inner.bin"), "inner");
    EXPECT_EQ(entries(dir()), 2u);
    EXPECT_EQ(entries(dir() / "sub"), 1u);
}

// The name is fixed when the output is made: a later change of folder does not move it.
TEST_F(OutputWriter, TheNameIsResolvedWhenTheOutputIsMade) {
    fs::create_directory("elsewhere");
    Output out("here.bin", {}, {}, "test");
    fs::current_path("elsewhere");
    out.write("bytes");
    out.commit();
    EXPECT_EQ(readAll(dir() / "here.bin"), "bytes");
    EXPECT_FALSE(fs::exists(dir() / "elsewhere" / "here.bin"));
}

TEST_F(OutputWriter, TwoNamesOfOneFileEndInOnePlace) {
    writeAll("old.bin", "old");
    fs::create_directory("sub");
    const auto make = [](const char* name) { return std::make_unique<Output>(name, std::span<const FileId>{}, "", "test"); };
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"new.bin", "./new.bin", true},       // a new file
        {"new.bin", "sub/../new.bin", true},
        {"old.bin", "./old.bin", true},       // a file that exists
        {"old.bin", "sub/../old.bin", true},
        {"new.bin", "old.bin", false},
        {"new.bin", "sub/new.bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        const auto a = make(c.a);
        const auto b = make(c.b);
        EXPECT_EQ(a->sameAs(*b), c.same);
        EXPECT_EQ(b->sameAs(*a), c.same);
    }
    // Standard output is one place however often it is named; a file is not standard output.
    const Output out1;
    const Output out2;
    EXPECT_TRUE(out1.sameAs(out2));
    EXPECT_TRUE(out1.toStandardOutput());
    EXPECT_FALSE(make("new.bin")->sameAs(out1));
    EXPECT_FALSE(make("new.bin")->toStandardOutput());
}

TEST_F(OutputWriter, WhatMayNotBeAnOutputIsRefusedAndLeftAsItWas) {
    writeAll("input.bin", "the input");
    fs::create_directory("folder");
    FileId input{"the input", "input.bin"};
    ASSERT_TRUE(identify("input.bin", input.dev, input.ino));
    const std::vector<FileId> inputs{input};
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"", "test is an empty name"},
        {"folder", "test 'folder' is a folder"},
        {"input.bin", "test 'input.bin' is the input 'input.bin'; write the output elsewhere"},
        {"./input.bin", "test './input.bin' is the input 'input.bin'; write the output elsewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Output out(c.name, inputs, {}, "test");
            ADD_FAILURE() << "not refused";
        } catch (const OutputError& e) {
            EXPECT_EQ(e.kind(), OutputError::Kind::Refused);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(readAll("input.bin"), "the input");
    EXPECT_TRUE(fs::is_directory("folder"));
    EXPECT_EQ(entries(dir()), 2u);
}

// Without commit the file named is left as it was, and no temporary file is left beside it.
TEST_F(OutputWriter, AnOutputNotCommittedChangesNothing) {
    writeAll("old.bin", "old");
    {
        Output out("old.bin", {}, {}, "test");
        out.write("new");
        out.flush();
        Output fresh("fresh.bin", {}, {}, "test");
        fresh.write("new");
        fresh.flush();
    }
    EXPECT_EQ(readAll("old.bin"), "old");
    EXPECT_EQ(entries(dir()), 1u);
}

}  // namespace
}  // namespace boxkit::test
