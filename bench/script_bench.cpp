// The script runner against Lua 5.4 running the same lines through a small binding of its own to
// the same routines: the cost of a line in process from 1 000 to 1 000 000 lines, the start-up of
// an empty script, and the peak memory of `boxkit run` per line of script.
//
//   build-bench/bench/boxkit_script_bench [--benchmark_filter=...]
//
// After the timings two tables follow: the goals (ratios to Lua, as the routine goals print
// theirs) and the memory per line.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lua.hpp>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include <boxkit/pc/simpc.hpp>
#include <boxkit/render/text.hpp>
#include <boxkit/runtime/runtime.hpp>
#include <boxkit/screen/textscreen.hpp>
#include <boxkit/script/script.hpp>

extern char** environ;

namespace boxkit::bench {
namespace {

// One call of the script, as a line of the language, the same call in Lua, and the values C++
// hands over.
struct Line {
    std::string text;
    std::string lua;
    const char* routine;
    std::vector<Value> args;
};

Value n(int32_t v) { return Value::number(v); }
Value s(std::string_view v) { return Value::string(v); }

// The calls an application makes most: text, recolouring, boxes, pieces of strings, arrays.
std::vector<Line> cycle() {
    return {
        {R"(PRNT(3, 4, "Customers by town", 0x1F))", "", "PRNT", {n(3), n(4), s("Customers by town"), n(0x1F)}},
        {"ATT(8, 12, 8, 48, 0x70)", "", "ATT", {n(8), n(12), n(8), n(48), n(0x70)}},
        {R"(BXX(5, 10, 15, 50, 0x1E, 3, 0x08, ""))", "", "BXX", {n(5), n(10), n(15), n(50), n(0x1E), n(3), n(8), s("")}},
        {R"(TAKEOUT("north,south,east,west", ",", 3))", "", "TAKEOUT", {s("north,south,east,west"), s(","), n(3)}},
        {R"(ALENG({1, , "two", 3}))", R"(ALENG({1, nil, "two", 3}))", "ALENG", {Value::array({n(1), Value(), s("two"), n(3)})}},
        {R"(XBXX(10, 30, 14, 50, 0x2F, 1, 0x08, "", 0))", "", "XBXX",
         {n(10), n(30), n(14), n(50), n(0x2F), n(1), n(8), s(""), n(0)}},
        {R"(PRNT(20, 0, "Esc  back", 0x1A))", "", "PRNT", {n(20), n(0), s("Esc  back"), n(0x1A)}},
        {R"(BIGELEM({"a", "bcd", "ef"}))", "", "BIGELEM", {Value::array({s("a"), s("bcd"), s("ef")})}},
    };
}

// lines lines of the cycle, as the script language or as Lua writes them.
std::string scriptText(int64_t lines, bool lua = false) {
    const std::vector<Line> c = cycle();
    std::string out;
    for (int64_t k = 0; k < lines; ++k) {
        const Line& l = c[static_cast<size_t>(k) % c.size()];
        out += lua && !l.lua.empty() ? l.lua : l.text;
        out += '\n';
    }
    return out;
}

void perLine(benchmark::State& state, int64_t lines) {
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
    // Seconds a line, printed with its unit (for example 1.1u for 1.1 microseconds).
    state.counters["per_line"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- Lua calling the routines: each routine a C function that turns its Lua arguments into the
// views the routines read, calls the routine and pushes its result.

// Element views of the arrays of one call.
std::vector<Arg> elementSpace(1 << 16);
size_t elementsUsed = 0;

Arg luaArg(lua_State* L, int index) {
    Arg a;
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
            a.type = LOGICAL;
            a.i = lua_toboolean(L, index);
            break;
        case LUA_TNUMBER:
            a.type = NUMERIC;
            if (lua_isinteger(L, index) && lua_tointeger(L, index) >= INT32_MIN && lua_tointeger(L, index) <= INT32_MAX) {
                a.i = static_cast<int32_t>(lua_tointeger(L, index));
            } else {
                a.flags = Arg::isDouble;
                a.d = lua_tonumber(L, index);
            }
            break;
        case LUA_TSTRING: {
            size_t len = 0;
            a.bytes = reinterpret_cast<const uint8_t*>(lua_tolstring(L, index, &len));
            a.type = CHARACTER;
            a.len = static_cast<uint16_t>(len);
            break;
        }
        case LUA_TTABLE: {
            const auto count = static_cast<size_t>(lua_rawlen(L, index));
            Arg* elems = elementSpace.data() + elementsUsed;
            elementsUsed += count;
            for (size_t k = 0; k < count; ++k) {
                lua_rawgeti(L, index, static_cast<lua_Integer>(k + 1));
                elems[k] = luaArg(L, lua_gettop(L));
                lua_pop(L, 1);  // a string element stays alive in the table
            }
            a.type = ARRAY;
            a.len = static_cast<uint16_t>(count);
            a.elems = elems;
            break;
        }
        default:
            break;
    }
    return a;
}

// The routine's result, kept until it returns: the last one set counts.
class LuaResult final : public CallResult {
public:
    void retInt(int16_t v) noexcept override { set(Kind::Int, v); }
    void retLogical(int16_t f) noexcept override { set(Kind::Logical, f != 0); }
    void retStr(const uint8_t* bytes, uint16_t len) noexcept override {
        kind_ = Kind::String;
        bytes_.assign(reinterpret_cast<const char*>(bytes), len);
    }
    int push(lua_State* L) const {
        switch (kind_) {
            case Kind::Nil: lua_pushnil(L); break;
            case Kind::Int: lua_pushinteger(L, scalar_); break;
            case Kind::Logical: lua_pushboolean(L, scalar_); break;
            case Kind::String: lua_pushlstring(L, bytes_.data(), bytes_.size()); break;
        }
        return 1;
    }

private:
    enum class Kind : uint8_t { Nil, Int, Logical, String };
    void set(Kind k, int v) {
        kind_ = k;
        scalar_ = v;
    }
    Kind kind_ = Kind::Nil;
    int scalar_ = 0;
    std::string bytes_;
};

int callRoutine(lua_State* L) {
    const auto routine = reinterpret_cast<Routine>(lua_touserdata(L, lua_upvalueindex(1)));
    auto* pc = static_cast<Pc*>(lua_touserdata(L, lua_upvalueindex(2)));
    const int count = lua_gettop(L);
    std::array<Arg, 32> views;
    elementsUsed = 0;
    for (int k = 0; k < count && k < 32; ++k) views[static_cast<size_t>(k)] = luaArg(L, k + 1);
    LuaResult result;
    routine(ArgList(views.data(), static_cast<uint16_t>(count)), result, *pc);
    return result.push(L);
}

// A Lua state whose globals are the runtime's routines, run on pc.
lua_State* luaWithRoutines(Pc& pc) {
    lua_State* L = luaL_newstate();
    for (const RoutineEntry& r : routines()) {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(r.routine));
        lua_pushlightuserdata(L, &pc);
        lua_pushcclosure(L, callRoutine, 2);
        lua_setglobal(L, std::string(r.name).c_str());
    }
    return L;
}

// ---- in process: reading the source, checking it and running it, the screen as text at the end

void BM_script_lua(benchmark::State& state) {
    const std::string source = scriptText(state.range(0), true);
    for (auto _ : state) {
        SimPc pc;
        lua_State* L = luaWithRoutines(pc);
        if (luaL_loadbuffer(L, source.data(), source.size(), "bench") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_close(L);
            break;
        }
        lua_close(L);
        benchmark::DoNotOptimize(screenText(pc.screen(Segment::B800)));
    }
    perLine(state, state.range(0));
}
BENCHMARK(BM_script_lua)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_script_boxkit(benchmark::State& state) {
    const std::string source = scriptText(state.range(0));
    for (auto _ : state) {
        SimPc pc;
        const script::Program program = script::parse(source);
        script::Interpreter interpreter(pc);
        interpreter.run(program);
        benchmark::DoNotOptimize(screenText(pc.screen(Segment::B800)));
    }
    perLine(state, state.range(0));
}
BENCHMARK(BM_script_boxkit)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

// The same calls from C++: arguments built once, each routine called through its function
// pointer with a result of its own, as a program calling the library directly would.
void BM_script_direct(benchmark::State& state) {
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
    const int64_t count = state.range(0);
    for (auto _ : state) {
        SimPc pc;
        for (int64_t k = 0; k < count; ++k) {
            const Call& c = calls[static_cast<size_t>(k) % calls.size()];
            ValueResult result;
            c.routine(ArgList(c.views.data(), static_cast<uint16_t>(c.views.size())), result, pc);
            benchmark::DoNotOptimize(result);
        }
        benchmark::DoNotOptimize(screenText(pc.screen(Segment::B800)));
    }
    perLine(state, count);
}
BENCHMARK(BM_script_direct)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- whole processes

struct Spawned {
    bool ok = false;
    long maxRssKb = 0;
};

// Runs argv with its output thrown away; with measure, through peak_rss for its peak resident
// memory.
Spawned spawn(std::vector<std::string> args, bool measure = false) {
    if (measure) args.insert(args.begin(), BOXKIT_PEAK_RSS_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (measure && pipe(fds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    Spawned out;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    std::string text;
    if (fds[1] >= 0) {
        close(fds[1]);
        char buf[64];
        for (ssize_t got; started && (got = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(got));
        close(fds[0]);
    }
    int status = 0;
    if (started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        out.ok = true;
        if (measure) out.maxRssKb = std::atol(text.c_str());
    }
    return out;
}

std::filesystem::path scriptFile(int64_t lines, const char* extension, bool lua) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("boxkit-bench-" + std::to_string(lines) + extension);
    if (!std::filesystem::exists(file)) std::ofstream(file, std::ios::binary) << scriptText(lines, lua);
    return file;
}

void runProcess(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state)
        if (!spawn(args).ok) {
            state.SkipWithError("the command failed");
            break;
        }
}

// Start-up: an empty script, against Lua's own interpreter given an empty chunk. Each iteration
// starts both, one after the other, and counts the time of one of them, so that both see the same
// load on a shared machine.
void startup(benchmark::State& state, bool countBoxkit) {
    const std::vector<std::string> lua{"lua5.4", "-e", ""};
    const std::vector<std::string> boxkit{BOXKIT_TOOL_PATH, "run", scriptFile(0, ".bk", false).string()};
    for (auto _ : state) {
        double seconds[2] = {0, 0};
        for (const bool second : {false, true}) {
            const auto start = std::chrono::steady_clock::now();
            if (!spawn(second ? boxkit : lua).ok) {
                state.SkipWithError("the command failed");
                return;
            }
            seconds[second ? 1 : 0] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        state.SetIterationTime(seconds[countBoxkit ? 1 : 0]);
    }
}
void BM_startup_lua(benchmark::State& state) { startup(state, false); }
BENCHMARK(BM_startup_lua)->Unit(benchmark::kMillisecond)->UseManualTime();
void BM_startup_boxkit(benchmark::State& state) { startup(state, true); }
BENCHMARK(BM_startup_boxkit)->Unit(benchmark::kMillisecond)->UseManualTime();

// The boxkit command itself on the script in a file: process start, reading the file and writing
// the screen as text included.
void BM_script_boxkitRun(benchmark::State& state) {
    runProcess(state, {BOXKIT_TOOL_PATH, "run", scriptFile(state.range(0), ".bk", false).string()});
    perLine(state, state.range(0));
}
BENCHMARK(BM_script_boxkitRun)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- memory: the peak resident memory of `boxkit run` as the script grows

void printMemory() {
    std::printf("\n%-34s %10s %12s %12s %10s   %s\n", "peak memory of boxkit run", "lines", "peak KB", "bytes/line",
                "x line", "goal");
    const Spawned empty = spawn({BOXKIT_TOOL_PATH, "run", scriptFile(0, ".bk", false).string()}, true);
    const Spawned emptyLua = spawn({"lua5.4", "-e", ""}, true);
    for (const int64_t lines : {int64_t{1000}, int64_t{10000}, int64_t{100000}, int64_t{1000000}}) {
        const std::filesystem::path file = scriptFile(lines, ".bk", false);
        const double lineBytes = static_cast<double>(std::filesystem::file_size(file)) / static_cast<double>(lines);
        const Spawned run = spawn({BOXKIT_TOOL_PATH, "run", file.string()}, true);
        if (!run.ok || !empty.ok) continue;
        const double perLine = static_cast<double>(run.maxRssKb - empty.maxRssKb) * 1024.0 / static_cast<double>(lines);
        // Below some thousands of lines the growth is within the pages the run touches anyway.
        const bool judged = lines >= 100000;
        std::printf("%-34s %10lld %12ld %12.1f %10.2f   %s\n", "boxkit run (less an empty script)",
                    static_cast<long long>(lines), run.maxRssKb, perLine, perLine / lineBytes,
                    judged ? (perLine <= 3 * lineBytes ? "x, at most 3: met" : "x, at most 3: MISSED") : "x, reported");
        // Lua's own interpreter compiling the same calls without running them: the memory of
        // the compiled chunk.
        const std::filesystem::path luaFile = scriptFile(lines, ".lua", true);
        const Spawned lua = spawn({"lua5.4", "-e", "loadfile('" + luaFile.string() + "')"}, true);
        if (lua.ok && emptyLua.ok) {
            const double luaPerLine = static_cast<double>(lua.maxRssKb - emptyLua.maxRssKb) * 1024.0 / static_cast<double>(lines);
            std::printf("%-34s %10lld %12ld %12.1f %10.2f   x, reported\n", "lua5.4 loadfile (less lua -e '')",
                        static_cast<long long>(lines), lua.maxRssKb, luaPerLine, luaPerLine / lineBytes);
        }
    }
}

}  // namespace
}  // namespace boxkit::bench

int main(int argc, char** argv) {
    using boxkit::bench::Goal;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    boxkit::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::vector<Goal> goals;
    for (const char* lines : {"1000", "10000", "100000", "1000000"}) {
        const std::string n = lines;
        goals.push_back({"BM_script_boxkit/" + n, "BM_script_lua/" + n, n == "100000" ? 0.4 : 0,
                         n == "100000" ? Goal::Kind::TimeRatio : Goal::Kind::Report});
    }
    goals.push_back({"BM_script_boxkit/100000", "BM_script_direct/100000", 0, Goal::Kind::Report});
    goals.push_back({"BM_startup_boxkit/manual_time", "BM_startup_lua/manual_time", 1.0});
    reporter.printGoals(goals);
    boxkit::bench::printMemory();
    return 0;
}
