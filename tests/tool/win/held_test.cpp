// Files on Windows that another program holds open, sharing them with no one: reading one as the
// script and replacing one as an output are refused in plain words; a folder given as the script
// is said to be one. The names go beyond ASCII, as they may.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <boxkit/io/output.hpp>
#include <boxkit/io/path.hpp>
#include "tool/input.hpp"

namespace boxkit::tool {
namespace {

class HeldFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("boxkit-held-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(dir_);
        name_ = utf8Of(dir_) + "\\held-\xc3\xa9.bk";  // held-é.bk
        std::ofstream(pathOf(name_), std::ios::binary) << "PRNT(0, 0, \"x\", 7)\n";
    }
    void TearDown() override {
        if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
        std::filesystem::remove_all(dir_);
    }
    // Opened as another program does that shares it with no one.
    void hold() {
        held_ = CreateFileW(pathOf(name_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held_, INVALID_HANDLE_VALUE);
    }
    std::filesystem::path dir_;
    std::string name_;
    HANDLE held_ = INVALID_HANDLE_VALUE;
};

TEST_F(HeldFile, ReadingItIsRefusedAsInUse) {
    EXPECT_EQ(readInput(name_, "script", "the script", 1 << 20).bytes.size(), 19u);
    hold();
    try {
        readInput(name_, "script", "the script", 1 << 20);
        ADD_FAILURE() << "a held file was read";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read script '" + name_ + "': in use by another program");
    }
}

TEST_F(HeldFile, ReplacingItIsRefusedAsInUse) {
    hold();
    try {
        Output out(pathOf(name_), {}, name_, "--out");
        ADD_FAILURE() << "a held file was taken as an output";
    } catch (const OutputError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write '" + name_ + "': in use by another program");
    }
}

TEST_F(HeldFile, AFolderIsSaidToBeOne) {
    const std::string folder = utf8Of(dir_) + "\\\xe6\x97\xa5\xe6\x9c\xac";  // 日本
    std::filesystem::create_directory(pathOf(folder));
    try {
        readInput(folder, "script", "the script", 1 << 20);
        ADD_FAILURE() << "a folder was read";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read script '" + folder + "': it is a folder");
    }
}

}  // namespace
}  // namespace boxkit::tool
