// What a Lua call of a routine adds to the direct C++ call, measured against a Lua call of an
// empty C function with the same arguments. Lua runs the calls in its own loop, 1000 a time,
// so each benchmark's time is that of 1000 calls; the direct calls run in a C++ loop of 1000.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ratio.hpp"
#include <boxkit/pc/simpc.hpp>
#include <boxkit/runtime/runtime.hpp>
#include <boxkit/measure/measure.hpp>
#include <boxkit/screen/textscreen.hpp>

namespace {

constexpr int callsPerIteration = 1000;

int emptyFunction(lua_State*) { return 0; }

// One interpreter with the module loaded, a PC made by it, and the chunks that loop.
struct Lua {
    lua_State* L = luaL_newstate();
    Lua() {
        luaL_openlibs(L);
        const std::string setup = "package.cpath = '" BOXKIT_LUA_MODULE_DIR "/?.so'\n"
                                  "boxkit = require 'boxkit'\npc = boxkit.new()\n";
        if (luaL_dostring(L, setup.c_str()) != LUA_OK) {
            std::fprintf(stderr, "lua_bench: %s\n", lua_tostring(L, -1));
            std::exit(1);
        }
        lua_pushcfunction(L, emptyFunction);
        lua_setglobal(L, "empty");
    }
    ~Lua() { lua_close(L); }
    // A chunk that runs body n times with the globals as locals.
    int chunk(const char* body) {
        const std::string code =
            std::string("local pc, boxkit, empty = pc, boxkit, empty\nlocal t = {1, 'a', nil, n = 3}\n"
                        "return function(n) for i = 1, n do ") +
            body + " end end";
        if (luaL_dostring(L, code.c_str()) != LUA_OK) {
            std::fprintf(stderr, "lua_bench: %s\n", lua_tostring(L, -1));
            std::exit(1);
        }
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
    void run(int ref) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, callsPerIteration);
        if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
            std::fprintf(stderr, "lua_bench: %s\n", lua_tostring(L, -1));
            std::exit(1);
        }
    }
};

Lua& lua() {
    static Lua instance;
    return instance;
}

void luaLoop(benchmark::State& state, const char* body) {
    Lua& l = lua();
    const int ref = l.chunk(body);
    for (auto _ : state) l.run(ref);
    luaL_unref(l.L, LUA_REGISTRYINDEX, ref);
}

// The direct call: the routine on views laid out once, as a C++ host holds its arguments.
void directLoop(benchmark::State& state, boxkit::Routine routine, std::vector<boxkit::Value> values) {
    boxkit::SimPc pc;
    std::vector<boxkit::Arg> views;
    for (const boxkit::Value& v : values) views.push_back(v.arg());
    const boxkit::ArgList args(views.data(), static_cast<uint16_t>(views.size()));
    for (auto _ : state) {
        for (int k = 0; k < callsPerIteration; ++k) {
            boxkit::ValueResult result;
            routine(args, result, pc);
            benchmark::DoNotOptimize(result);
        }
        benchmark::ClobberMemory();
    }
}

using boxkit::Value;

void BM_DirectBXX(benchmark::State& s) {
    directLoop(s, &boxkit::BXX,
               {Value::number(2), Value::number(10), Value::number(6), Value::number(30), Value::number(0x1F),
                Value::number(3), Value::number(8), Value::string("")});
}
void BM_LuaBXX(benchmark::State& s) { luaLoop(s, "pc:BXX(2, 10, 6, 30, 0x1F, 3, 8, '')"); }
void BM_LuaDefaultBXX(benchmark::State& s) { luaLoop(s, "boxkit.BXX(2, 10, 6, 30, 0x1F, 3, 8, '')"); }
void BM_LuaEmpty8(benchmark::State& s) { luaLoop(s, "empty(2, 10, 6, 30, 0x1F, 3, 8, '')"); }

void BM_DirectPRNT(benchmark::State& s) {
    directLoop(s, &boxkit::PRNT, {Value::number(2), Value::number(10), Value::string("Hello"), Value::number(0x1F)});
}
void BM_LuaPRNT(benchmark::State& s) { luaLoop(s, "pc:PRNT(2, 10, 'Hello', 0x1F)"); }
void BM_LuaEmpty4(benchmark::State& s) { luaLoop(s, "empty(2, 10, 'Hello', 0x1F)"); }

void BM_DirectALENG(benchmark::State& s) {
    directLoop(s, &boxkit::ALENG, {Value::array({Value::number(1), Value::string("a"), Value::nil()})});
}
void BM_LuaALENG(benchmark::State& s) { luaLoop(s, "pc:ALENG({1, 'a', nil, n = 3})"); }
void BM_LuaEmpty1Table(benchmark::State& s) { luaLoop(s, "empty({1, 'a', nil, n = 3})"); }
// The same call with a table made once, and with a scalar: what converting the table costs.
void BM_LuaALENGTable(benchmark::State& s) { luaLoop(s, "pc:ALENG(t)"); }
void BM_LuaALENGScalar(benchmark::State& s) { luaLoop(s, "pc:ALENG(1)"); }

BENCHMARK(BM_DirectBXX);
BENCHMARK(BM_LuaBXX);
BENCHMARK(BM_LuaDefaultBXX);
BENCHMARK(BM_LuaEmpty8);
BENCHMARK(BM_DirectPRNT);
BENCHMARK(BM_LuaPRNT);
BENCHMARK(BM_LuaEmpty4);
BENCHMARK(BM_DirectALENG);
BENCHMARK(BM_LuaALENG);
BENCHMARK(BM_LuaEmpty1Table);
BENCHMARK(BM_LuaALENGTable);
BENCHMARK(BM_LuaALENGScalar);

}  // namespace

int main(int argc, char** argv) {
    using boxkit::bench::Goal;
    return boxkit::bench::runWithGoals(
        argc, argv,
        {
            {"BM_LuaBXX", "BM_DirectBXX", 10, Goal::Kind::AddedRatio, "BM_LuaEmpty8"},
            {"BM_LuaDefaultBXX", "BM_DirectBXX", 10, Goal::Kind::AddedRatio, "BM_LuaEmpty8"},
            {"BM_LuaPRNT", "BM_DirectPRNT", 10, Goal::Kind::AddedRatio, "BM_LuaEmpty4"},
            {"BM_LuaALENG", "BM_DirectALENG", 10, Goal::Kind::AddedRatio, "BM_LuaEmpty1Table"},
            {"BM_LuaALENGTable", "BM_LuaALENGScalar", 2, Goal::Kind::TimeRatio, ""},
        });
}
