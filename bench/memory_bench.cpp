// Peak memory of the boxkit command against the size of what it writes and reads: the JSON
// report with its trace against the trace's length, the text of a printed array against its
// size, and reading a script against the script's size. Each run is a process of its own, its
// peak resident set taken from wait4(); the table shows whether memory stays flat.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Peak {
    bool ok = false;
    long kb = 0;
};

// boxkit ARGS with standard output on /dev/null: its status and peak resident set.
Peak measure(const std::vector<std::string>& args) {
    std::vector<std::string> words{BOXKIT_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    Peak peak;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) == pid) {
            peak.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            peak.kb = usage.ru_maxrss;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return peak;
}

void row(const char* what, const std::string& size, const Peak& p) {
    std::printf("%-34s %18s %12ld KB%s\n", what, size.c_str(), p.kb, p.ok ? "" : "   (failed)");
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("boxkit-memory-bench-" + std::to_string(::getpid()));
    fs::create_directory(dir);
    const fs::path script = dir / "s.bk";
    const char* calls[] = {R"(PRNT(3, 4, "Customers by town", 0x1F))", "ATT(8, 12, 8, 48, 0x70)",
                           R"(BXX(5, 10, 15, 50, 0x1E, 3, 0x08, ""))", R"(XBXX(10, 30, 14, 50, 0x2F, 1, 0x08, "", 0))"};

    // The trace grows with the script, and so does the parsed script; the text run of the same
    // script shows what the script itself takes, the difference what the report and trace take.
    std::printf("%-34s %18s %15s\n", "run", "size", "peak RSS");
    for (const int lines : {1000, 10000, 100000, 300000}) {
        {
            std::ofstream out(script, std::ios::binary);
            for (int k = 0; k < lines; ++k) out << calls[k % 4] << '\n';
        }
        const Peak json = measure({"run", "--format", "json", "--trace", script.string()});
        const Peak text = measure({"run", script.string()});
        const std::string size = std::to_string(lines) + " lines";
        row("--format json --trace", size, json);
        row("  the same script as text", size, text);
        std::printf("%-34s %18s %12ld KB\n", "  the report and trace", size.c_str(), json.kb - text.kb);
    }
    // A trace of 2000 events a line.
    for (const int lines : {500, 5000, 50000}) {
        {
            std::ofstream out(script, std::ios::binary);
            for (int k = 0; k < lines; ++k) out << "ATT(0, 0, 24, 79, 0x17, \"x\")\n";
        }
        const Peak json = measure({"run", "--format", "json", "--trace", script.string()});
        const Peak text = measure({"run", script.string()});
        const std::string size = std::to_string(lines * 2000L / 1000) + "k events";
        row("--format json --trace of ATT", size, json);
        std::printf("%-34s %18s %12ld KB\n", "  the report and trace", size.c_str(), json.kb - text.kb);
    }
    for (const int copies : {100, 1000, 5000}) {
        {
            std::ofstream out(script, std::ios::binary);
            out << "s := REPLICATE(\"a\", 65535)\nx := {";
            for (int k = 0; k < copies; ++k) out << (k == 0 ? "s" : ", s");
            out << "}\n? x\n";
        }
        row("? of an array of 64 KiB strings", std::to_string(copies * 65537L / 1000000) + " MB of text", measure({"run", script.string()}));
    }
    for (const long mb : {1L, 10L, 100L}) {
        {
            // Comment lines: the reading of the script, with next to nothing for the parser to keep.
            std::ofstream out(script, std::ios::binary);
            const std::string line = "* " + std::string(97, 'x') + "\n";
            for (long k = 0; k < mb * 10000; ++k) out << line;
            out << "PRNT(0, 0, \"x\", 7)\n";
        }
        row("reading a script of comments", std::to_string(mb) + " MB", measure({"run", script.string()}));
    }
    fs::remove_all(dir);
    return 0;
}
