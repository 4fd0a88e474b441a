// A private tmux server with one 80 x 25 pane, for driving the tool as a person at a terminal
// would. Completion is found by polling with a bounded number of retries.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "tool_run.hpp"

namespace boxkit::test {

inline std::string commandOutput(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

class Tmux {
public:
    // Starts `command` (a shell command) in a new pane of cols x rows, in folder dir.
    Tmux(const std::string& command, const std::filesystem::path& dir, int cols = 80, int rows = 25)
        : sock_((tmp_.path / "sock").string()) {
        const std::string cmd = "cd " + shellQuote(dir.string()) + " && tmux -u -S " + shellQuote(sock_) +
                                " -f /dev/null new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                                " " + shellQuote(command);
        started_ = std::system(cmd.c_str()) == 0;
    }
    ~Tmux() { std::system(("tmux -S " + shellQuote(sock_) + " kill-server 2>/dev/null").c_str()); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool started() const { return started_; }
    std::string tmux(const std::string& args) const { return commandOutput("tmux -S " + shellQuote(sock_) + " " + args); }
    // The pane's text, its history included.
    std::string capture() const { return tmux("capture-pane -p -J -S -200"); }
    // tmux's reading of a format, such as #{alternate_on}.
    std::string format(const std::string& f) const {
        std::string s = tmux("display-message -p " + shellQuote(f));
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    void keys(const std::string& literal) const { tmux("send-keys -l " + shellQuote(literal)); }
    void key(const std::string& name) const { tmux("send-keys " + name); }

private:
    TempDir tmp_;
    std::string sock_;
    bool started_ = false;
};

// Polls until done() holds, at most `tries` times 20 ms apart.
inline bool eventually(const std::function<bool()>& done, int tries = 500) {
    for (int i = 0; i < tries; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Lines without their trailing blanks.
inline std::vector<std::string> trimmedLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(from, nl - from);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
        from = nl + 1;
    }
    return lines;
}

// True when the lines of `part` appear one after another among those of `whole`.
inline bool containsLines(const std::string& whole, const std::string& part) {
    const auto w = trimmedLines(whole);
    const auto p = trimmedLines(part);
    if (p.empty()) return true;
    for (size_t i = 0; i + p.size() <= w.size(); ++i)
        if (std::equal(p.begin(), p.end(), w.begin() + static_cast<std::ptrdiff_t>(i))) return true;
    return false;
}

}  // namespace boxkit::test
