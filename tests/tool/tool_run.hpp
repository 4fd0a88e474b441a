// Runs the built boxkit tool as a separate process and collects what it wrote.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace boxkit::test {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A fresh empty folder, removed again with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "boxkit-tool-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// LAUNCHER... boxkit ARGS..., started in folder `dir`, with `input` on its standard input; the
// launcher words (such as env -u DISPLAY setsid -w) come before the tool, none when empty.
inline ToolRun runToolVia(const std::vector<std::string>& launcher, const std::vector<std::string>& args,
                          const std::string& input, const std::filesystem::path& dir) {
    TempDir io;
    writeFile(io.path / "in", input);
    std::string cmd = "cd ";
    cmd += shellQuote(dir.string());
    cmd += " &&";
    for (const std::string& w : launcher) {
        cmd += ' ';
        cmd += shellQuote(w);
    }
    cmd += ' ';
    cmd += shellQuote(BOXKIT_TOOL);
    for (const std::string& a : args) {
        cmd += ' ';
        cmd += shellQuote(a);
    }
    for (const auto& [redirect, name] : {std::pair{" <", "in"}, std::pair{" >", "out"}, std::pair{" 2>", "err"}}) {
        cmd += redirect;
        cmd += shellQuote((io.path / name).string());
    }
    const int raw = std::system(cmd.c_str());
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(io.path / "out");
    r.err = readFile(io.path / "err");
    return r;
}

// boxkit ARGS..., started in folder `dir`, with `input` on its standard input.
inline ToolRun runTool(const std::vector<std::string>& args, const std::string& input, const std::filesystem::path& dir) {
    return runToolVia({}, args, input, dir);
}

}  // namespace boxkit::test
