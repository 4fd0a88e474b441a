// Output files are complete or absent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "render/atomicfile.hpp"

namespace boxkit {
namespace {

namespace fs = std::filesystem;

// Checks writeFileAtomically on a temporary directory: a successful write leaves exactly the given
// bytes under the target name, and a failed one throws and leaves the directory as it was. SetUp
// gives each test an empty directory named after the process id; the tests then compare contents()
// for bytes and names() for stray entries.
class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("boxkit-out-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so sorting makes the comparisons stable.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
};

TEST_F(AtomicFile, WritesANewFileAndReplacesAnOldOne) {
    const fs::path out = dir / "screen.png";
    // The explicit length 7 keeps the embedded NUL and the two bytes after it.
    const std::string bytes("\x89PNG\0\1\2", 7);
    writeFileAtomically(out, bytes);
    EXPECT_EQ(contents(out), bytes);
    writeFileAtomically(out, "second");
    EXPECT_EQ(contents(out), "second");
    writeFileAtomically(out, "");
    EXPECT_EQ(contents(out), "");
    const std::vector<uint8_t> image{0x89, 'P', 'N', 'G', 0};
    writeFileAtomically(out, image);
    EXPECT_EQ(contents(out), std::string("\x89PNG\0", 5));
    EXPECT_EQ(names(), std::vector<std::string>{"screen.png"});

    // umask can be read only by setting it, so the old value is put back at once. A mask of 022
    // gives 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(AtomicFile, AFailureLeavesNothingBehind) {
    fs::create_directories(dir / "taken");
    std::ofstream(dir / "taken" / "inside") << "kept";
    const struct {
        const char* what;
        fs::path path;
    } cases[] = {
        {"a missing directory", dir / "missing" / "out.html"},
        {"a directory in the way", dir / "taken"},
        {"no file name", dir / ""},
    };
    for (const auto& c : cases) {
        try {
            writeFileAtomically(c.path, "bytes");
            // Reached only when nothing was thrown; being non-fatal, it lets the remaining cases
            // run.
            ADD_FAILURE() << c.what << ": written";
        } catch (const std::system_error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot write " + c.path.string()), std::string::npos) << e.what();
        }
        // Any leftover temporary file in dir would show up here as a second name.
        EXPECT_EQ(names(), std::vector<std::string>{"taken"}) << c.what;
        EXPECT_EQ(contents(dir / "taken" / "inside"), "kept");
    }
}

}  // namespace
}  // namespace boxkit
