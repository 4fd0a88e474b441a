// A call by name through the C interface against the same call made directly through the C++
// runtime with Values built beforehand: what decoding the C values, finding the routine and
// handing back the result add.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include "capi/boxkit.h"
#include <boxkit/pc/simpc.hpp>
#include <boxkit/runtime/runtime.hpp>

namespace boxkit::bench {
namespace {

// PRNT of a short string (a numeric result), and TAKEOUT (a string result).
struct Case {
    const char* name;
    std::vector<boxkit_value> c;
};

const std::string record = "HARTLEY;Jane;14 Mill Lane;Leeds;LS6 2AB";

Case prnt() {
    return {"PRNT", {boxkit_int(12), boxkit_int(34), boxkit_str("Hello, world"), boxkit_int(0x4E)}};
}
Case takeout() {
    return {"TAKEOUT", {boxkit_bytes(record.data(), record.size()), boxkit_str(";"), boxkit_int(3)}};
}

Value cppValue(const boxkit_value& v) {
    if (v.type == BOXKIT_CHARACTER) return Value::string(std::string_view(v.u.str.bytes, v.u.str.len));
    return Value::number(v.u.integer);
}

void direct(benchmark::State& state, Case (*make)()) {
    const Case k = make();
    std::vector<Value> values;
    for (const boxkit_value& v : k.c) values.push_back(cppValue(v));
    std::vector<Argument> args;
    for (const Value& v : values) args.push_back({&v});
    SimPc pc;
    for (auto _ : state) {
        Value r = call(k.name, args, pc);
        benchmark::DoNotOptimize(r);
    }
}

void throughC(benchmark::State& state, Case (*make)()) {
    const Case k = make();
    std::vector<boxkit_arg> args;
    for (const boxkit_value& v : k.c) args.push_back(boxkit_by_value(v));
    boxkit_pc* pc = nullptr;
    if (boxkit_pc_new(BOXKIT_MACHINE_SIM, &pc) != BOXKIT_OK) {
        state.SkipWithError(boxkit_last_error());
        return;
    }
    for (auto _ : state) {
        boxkit_value r;
        if (boxkit_call(pc, k.name, args.data(), args.size(), &r) != BOXKIT_OK) state.SkipWithError(boxkit_last_error());
        benchmark::DoNotOptimize(r);
    }
    boxkit_pc_free(pc);
}

void BM_DirectPrnt(benchmark::State& s) { direct(s, prnt); }
void BM_CapiPrnt(benchmark::State& s) { throughC(s, prnt); }
void BM_DirectTakeout(benchmark::State& s) { direct(s, takeout); }
void BM_CapiTakeout(benchmark::State& s) { throughC(s, takeout); }
BENCHMARK(BM_DirectPrnt);
BENCHMARK(BM_CapiPrnt);
BENCHMARK(BM_DirectTakeout);
BENCHMARK(BM_CapiTakeout);

}  // namespace
}  // namespace boxkit::bench

int main(int argc, char** argv) {
    using boxkit::bench::Goal;
    return boxkit::bench::runWithGoals(argc, argv,
                                       {{"BM_CapiPrnt", "BM_DirectPrnt", 60, Goal::Kind::ExtraNs},
                                        {"BM_CapiTakeout", "BM_DirectTakeout", 60, Goal::Kind::ExtraNs}});
}
