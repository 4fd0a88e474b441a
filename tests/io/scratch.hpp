// A fresh folder that a test works in as its current folder, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <boxkit/io/output.hpp>

namespace boxkit::test {

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Writes bytes to the output named path (as a caller gives it) and commits it.
inline void writeOutput(const std::filesystem::path& path, const std::string& bytes) {
    Output out(path, {}, {}, "test");
    out.write(bytes);
    out.commit();
}

// A new empty folder, made the current folder; the old one is current again at the end.
class InScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = std::filesystem::current_path();
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("boxkit-io-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directory(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(before_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }
    // How many entries the folder holds (no temporary file left beside an output).
    static size_t entries(const std::filesystem::path& folder) {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
        return n;
    }

private:
    std::filesystem::path before_;
    std::filesystem::path dir_;
};

}  // namespace boxkit::test
