// `boxkit run` of a 100 000-line script against the same calls made directly from C++.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <vector>

#include "pc/simpc.hpp"
#include "render/text.hpp"
#include "runtime/runtime.hpp"
#include "screen/textscreen.hpp"
#include "script/script.hpp"

extern char** environ;

namespace boxkit::bench {
namespace {

constexpr int scriptLines = 100000;

// One call of the script, as a line of the language and as the values C++ hands over.
struct Line {
    std::string text;
    const char* routine;
    std::vector<Value> args;
};

Value n(int32_t v) { return Value::number(v); }
Value s(std::string_view v) { return Value::string(v); }

// The calls an application makes most: text, recolouring, boxes, pieces of strings, arrays.
std::vector<Line> cycle() {
    return {
        {R"(PRNT(3, 4, "Customers by town", 0x1F))", "PRNT", {n(3), n(4), s("Customers by town"), n(0x1F)}},
        {"ATT(8, 12, 8, 48, 0x70)", "ATT", {n(8), n(12), n(8), n(48), n(0x70)}},
        {R"(BXX(5, 10, 15, 50, 0x1E, 3, 0x08, ""))", "BXX", {n(5), n(10), n(15), n(50), n(0x1E), n(3), n(8), s("")}},
        {R"(TAKEOUT("north,south,east,west", ",", 3))", "TAKEOUT", {s("north,south,east,west"), s(","), n(3)}},
        {R"(ALENG({1, , "two", 3}))", "ALENG", {Value::array({n(1), Value(), s("two"), n(3)})}},
        {R"(XBXX(10, 30, 14, 50, 0x2F, 1, 0x08, "", 0))", "XBXX",
         {n(10), n(30), n(14), n(50), n(0x2F), n(1), n(8), s(""), n(0)}},
        {R"(PRNT(20, 0, "Esc  back", 0x1A))", "PRNT", {n(20), n(0), s("Esc  back"), n(0x1A)}},
        {R"(BIGELEM({"a", "bcd", "ef"}))", "BIGELEM", {Value::array({s("a"), s("bcd"), s("ef")})}},
    };
}

std::string scriptText() {
    const std::vector<Line> lines = cycle();
    std::string out;
    for (int k = 0; k < scriptLines; ++k) {
        out += lines[static_cast<size_t>(k) % lines.size()].text;
        out += '\n';
    }
    return out;
}

void setLines(benchmark::State& state) {
    state.counters["lines/s"] = benchmark::Counter(scriptLines, benchmark::Counter::kIsIterationInvariantRate);
}

// The same calls from C++: arguments built once, each routine called through its function
// pointer with a result of its own, as a program calling the library directly would.
void BM_script100k_direct(benchmark::State& state) {
    struct Call {
        Routine routine;
        std::vector<Arg> views;
    };
    const std::vector<Line> lines = cycle();
    std::vector<Call> calls;
    for (const Line& l : lines) {
        Call c{findRoutine(l.routine), {}};
        for (const Value& v : l.args) c.views.push_back(v.arg());
        calls.push_back(std::move(c));
    }
    for (auto _ : state) {
        SimPc pc;
        for (int k = 0; k < scriptLines; ++k) {
            const Call& c = calls[static_cast<size_t>(k) % calls.size()];
            ValueResult result;
            c.routine(ArgList(c.views.data(), static_cast<uint16_t>(c.views.size())), result, pc);
            benchmark::DoNotOptimize(result);
        }
        benchmark::DoNotOptimize(screenText(pc.screen(Segment::B800)));
    }
    setLines(state);
}
BENCHMARK(BM_script100k_direct)->Unit(benchmark::kMillisecond);

// What `boxkit run` does in process: parse and check the whole script, run it, write the
// screen as text.
void BM_script100k_inProcess(benchmark::State& state) {
    const std::string source = scriptText();
    for (auto _ : state) {
        SimPc pc;
        const script::Program program = script::parse(source);
        script::Interpreter interpreter(pc);
        interpreter.run(program);
        benchmark::DoNotOptimize(screenText(pc.screen(Segment::B800)));
    }
    setLines(state);
}
BENCHMARK(BM_script100k_inProcess)->Unit(benchmark::kMillisecond);

// The boxkit command itself on the script in a file, its output thrown away: process start,
// reading the file and writing the report included.
void BM_script100k_boxkitRun(benchmark::State& state) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "boxkit-bench-100k.bk";
    std::ofstream(file, std::ios::binary) << scriptText();
    std::string tool = BOXKIT_TOOL_PATH, run = "run", path = file.string();
    char* argv[] = {tool.data(), run.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("boxkit run failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove(file);
    setLines(state);
}
BENCHMARK(BM_script100k_boxkitRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace boxkit::bench
