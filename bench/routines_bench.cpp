// The routines against the physical limits: memset and memcpy of the same bytes, memchr over
// the same source, a direct loop over the same values, a direct call.
#include <benchmark/benchmark.h>

#include <emmintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include <boxkit/pc/simpc.hpp>
#include "support/trace.hpp"
#include <boxkit/runtime/runtime.hpp>
#include <boxkit/screen/textscreen.hpp>

namespace boxkit::bench {
namespace {

// A prepared call: the argument views built once, so that only the routine is measured.
struct Prepared {
    std::vector<Value> values;
    std::vector<Arg> views;
    explicit Prepared(std::vector<Value> v) : values(std::move(v)) {
        for (const Value& x : values) views.push_back(x.arg());
    }
    ArgList list() const { return {views.data(), static_cast<uint16_t>(views.size())}; }
};

Value n(int32_t v) { return Value::number(v); }

// Runs the routine of that name over the prepared arguments; skips when it is not built.
void runRoutine(benchmark::State& state, const char* name, const Prepared& args, SimPc& pc) {
    const Routine routine = findRoutine(name);
    if (!routine) {
        state.SkipWithError("routine not in the table");
        return;
    }
    const ArgList list = args.list();
    for (auto _ : state) {
        ValueResult result;
        routine(list, result, pc);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
}

void BM_memset4000(benchmark::State& state) {
    SimPc pc;
    uint8_t* mem = pc.videoMemory(Segment::B800);
    int v = 0;
    for (auto _ : state) {
        std::memset(mem, ++v, screenBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memset4000);

// 160 bytes into row 5, where the PRNT benchmark writes, from a buffer aligned to a cache line.
// A heap buffer would land at a different offset from the screen in each run, and some offsets
// make the copy's loads wait on its stores (several times slower).
void BM_memcpy160(benchmark::State& state) {
    SimPc pc;
    uint8_t* mem = pc.videoMemory(Segment::B800) + 5 * 160;
    alignas(64) static uint8_t src[160];
    std::memset(src, 'x', sizeof src);
    for (auto _ : state) {
        std::memcpy(mem, src, 160);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memcpy160);

void BM_ATT_attributes(benchmark::State& state) {
    SimPc pc;
    runRoutine(state, "ATT", Prepared({n(0), n(0), n(24), n(79), n(0x1F)}), pc);
}
BENCHMARK(BM_ATT_attributes);

void BM_ATT_fill(benchmark::State& state) {
    SimPc pc;
    runRoutine(state, "ATT", Prepared({n(0), n(0), n(24), n(79), n(0x1F), Value::string("#")}), pc);
}
BENCHMARK(BM_ATT_fill);

void BM_BXX_fullScreen(benchmark::State& state) {
    SimPc pc;
    runRoutine(state, "BXX", Prepared({n(0), n(0), n(23), n(78), n(0x1F), n(3), n(0x08)}), pc);
}
BENCHMARK(BM_BXX_fullScreen);

// The same BXX with a recorder attached: what recording costs.
void BM_BXX_fullScreen_recorded(benchmark::State& state) {
    SimPc pc;
    TraceRecorder trace;
    pc.attach(&trace);
    const Prepared args({n(0), n(0), n(23), n(78), n(0x1F), n(3), n(0x08)});
    for (auto _ : state) {
        ValueResult result;
        BXX(args.list(), result, pc);
        state.PauseTiming();
        trace.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BXX_fullScreen_recorded);

// The same BXX telling a recorder that keeps nothing: what delivering the events costs, apart
// from storing them. With no recorder attached, none of this per-cell work happens.
class NullRecorder final : public Recorder {
public:
    void record(const EventView&) noexcept override {}
};

void BM_BXX_fullScreen_nullRecorder(benchmark::State& state) {
    SimPc pc;
    NullRecorder null;
    pc.attach(&null);
    runRoutine(state, "BXX", Prepared({n(0), n(0), n(23), n(78), n(0x1F), n(3), n(0x08)}), pc);
}
BENCHMARK(BM_BXX_fullScreen_nullRecorder);

void BM_PRNT_80(benchmark::State& state) {
    SimPc pc;
    runRoutine(state, "PRNT", Prepared({n(5), n(0), Value::string(std::string(80, 'x')), n(0x1F)}), pc);
}
BENCHMARK(BM_PRNT_80);

void BM_XBXX_fullScreen(benchmark::State& state) {
    SimPc pc;
    runRoutine(state, "XBXX", Prepared({n(0), n(0), n(24), n(79), n(0x1F), n(0), n(0), Value::string(""), n(0)}), pc);
}
BENCHMARK(BM_XBXX_fullScreen);

void BM_IMBOX_fullScreen(benchmark::State& state) {
    SimPc pc;
    runRoutine(state, "IMBOX", Prepared({n(0), n(0), n(24), n(79), Value::string(std::string(4000, 'x')), n(0)}), pc);
}
BENCHMARK(BM_IMBOX_fullScreen);

// 65535 bytes with 1000 commas spread evenly; the last piece is wanted.
std::string delimited() {
    std::string s(65535, 'a');
    for (int k = 1; k <= 1000; ++k) s[static_cast<size_t>(k) * 65 - 1] = ',';
    return s;
}

void BM_memchr_source(benchmark::State& state) {
    const std::string s = delimited();
    for (auto _ : state) {
        // memchr from delimiter to delimiter over the whole source, as the scan must.
        const char* p = s.data();
        const char* end = s.data() + s.size();
        int count = 0;
        while (const void* hit = std::memchr(p, ',', static_cast<size_t>(end - p))) {
            p = static_cast<const char*>(hit) + 1;
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65535);
}
BENCHMARK(BM_memchr_source);

void BM_TAKEOUT_last(benchmark::State& state) {
    SimPc pc;
    state.SetBytesProcessed(0);
    runRoutine(state, "TAKEOUT", Prepared({Value::string(delimited()), Value::string(","), n(1001)}), pc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65535);
}
BENCHMARK(BM_TAKEOUT_last);

// 65535 bytes with a delimiter every `every` bytes, the last piece asked for, so that TAKEOUT
// must count every delimiter of the source.
std::string delimitedEvery(size_t every) {
    std::string s(65535, 'a');
    for (size_t i = every - 1; i < s.size(); i += every) s[i] = ',';
    return s;
}

// The limit of counting as a 16-byte vector at a time: an SSE2 compare, movemask and popcount
// over the whole source, however dense the delimiters.
__attribute__((target("popcnt"))) unsigned sse2Count(const char* p, size_t size) {
    const __m128i comma = _mm_set1_epi8(',');
    size_t i = 0;
    unsigned count = 0;
    for (; i + 16 <= size; i += 16)
        count += static_cast<unsigned>(__builtin_popcount(static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), comma)))));
    for (; i < size; ++i) count += p[i] == ',' ? 1u : 0u;
    return count;
}

void BM_sse2Count(benchmark::State& state) {
    const std::string s = delimitedEvery(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        const char* p = s.data();
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(sse2Count(p, s.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65535);
}

// Counting as fast as SSE2 goes: the compares summed in byte lanes, the lanes added up every 256
// bytes (what the routine does while the wanted delimiter lies ahead).
void BM_sse2LaneCount(benchmark::State& state) {
    const std::string s = delimitedEvery(static_cast<size_t>(state.range(0)));
    const __m128i comma = _mm_set1_epi8(',');
    for (auto _ : state) {
        const char* p = s.data();
        benchmark::DoNotOptimize(p);
        size_t i = 0;
        uint64_t count = 0;
        for (; i + 256 <= s.size(); i += 256) {
            __m128i lanes = _mm_setzero_si128();
            for (int v = 0; v < 16; ++v)
                lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i) + v), comma));
            const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
            count += static_cast<uint64_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
        }
        for (; i < s.size(); ++i) count += p[i] == ',' ? 1u : 0u;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65535);
}

// The routine as it was before it counted in blocks, memchr from delimiter to delimiter, with the
// same result: how fast it was where the pieces are long.
void takeoutByMemchr(const ArgList& args, CallResult& result, Pc&) noexcept {
    static constexpr uint8_t none[1] = {0};
    const auto k = static_cast<uint16_t>(asUnsigned(args.argInt(3)) - 1u);
    const uint8_t* source = args.argStr(1);
    const uint8_t* delimiterArg = args.argStr(2);
    if (source == nullptr || delimiterArg == nullptr || delimiterArg[0] == 0) {
        result.retStr(none, 0);
        return;
    }
    const size_t length = args.argLen(1);
    size_t start = 0;
    for (uint16_t passed = 0; passed != k; ++passed) {
        const void* found = std::memchr(source + start, delimiterArg[0], length - start);
        if (found == nullptr) {
            result.retStr(none, 0);
            return;
        }
        start = static_cast<size_t>(static_cast<const uint8_t*>(found) - source) + 1;
    }
    const void* close = std::memchr(source + start, delimiterArg[0], length - start);
    const size_t end = close != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(close) - source) : length;
    result.retStr(source + start, static_cast<uint16_t>(end - start));
}

void BM_TAKEOUT_byMemchr(benchmark::State& state) {
    SimPc pc;
    const auto every = static_cast<size_t>(state.range(0));
    const auto lastPiece = static_cast<int32_t>(65535 / every + 1);
    const Prepared args({Value::string(delimitedEvery(every)), Value::string(","), n(lastPiece)});
    const ArgList list = args.list();
    for (auto _ : state) {
        ValueResult result;
        takeoutByMemchr(list, result, pc);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65535);
}

void BM_TAKEOUT_every(benchmark::State& state) {
    SimPc pc;
    const auto every = static_cast<size_t>(state.range(0));
    const auto lastPiece = static_cast<int32_t>(65535 / every + 1);
    runRoutine(state, "TAKEOUT", Prepared({Value::string(delimitedEvery(every)), Value::string(","), n(lastPiece)}), pc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65535);
}

// A delimiter every other byte to one in 16 384; at most 65 534 of them, as n can pass.
#define BOXKIT_DENSITIES Arg(2)->Arg(3)->Arg(8)->Arg(32)->Arg(65)->Arg(300)->Arg(1000)->Arg(16384)
BENCHMARK(BM_sse2Count)->BOXKIT_DENSITIES;
BENCHMARK(BM_sse2LaneCount)->BOXKIT_DENSITIES;
BENCHMARK(BM_TAKEOUT_byMemchr)->BOXKIT_DENSITIES;
BENCHMARK(BM_TAKEOUT_every)->BOXKIT_DENSITIES;

std::vector<Value> mixedElements() {
    std::vector<Value> v;
    for (int k = 0; k < 32767; ++k)
        v.push_back(k % 3 == 0 ? Value() : k % 3 == 1 ? Value::string(std::string(static_cast<size_t>(k % 50), 'x')) : n(k));
    return v;
}

// The physical limit of each measure: one loop over the same 16-byte argument views the routine
// reads (the array's Arg elements), doing that routine's measure alone.
void BM_directLoop_ALENG_32767(benchmark::State& state) {
    const Value array = Value::array(mixedElements());
    const Arg& a = array.arg();
    for (auto _ : state) {
        const Arg* e = a.elems;
        int count = 0;
        for (uint16_t i = 0; i < a.len; ++i) count += e[i].type != NIL ? 1 : 0;
        benchmark::DoNotOptimize(count);
        // The elements may have changed, so the next turn reads them again.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_directLoop_ALENG_32767);

void BM_directLoop_BIGELEM_32767(benchmark::State& state) {
    const Value array = Value::array(mixedElements());
    const Arg& a = array.arg();
    for (auto _ : state) {
        const Arg* e = a.elems;
        int16_t longest = 0;
        for (uint16_t i = 0; i < a.len; ++i) {
            const auto len = static_cast<int16_t>(e[i].type == CHARACTER ? e[i].len : 0);
            longest = len > longest ? len : longest;
        }
        benchmark::DoNotOptimize(longest);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_directLoop_BIGELEM_32767);

void BM_ALENG_32767(benchmark::State& state) {
    SimPc pc;
    runRoutine(state, "ALENG", Prepared({Value::array(mixedElements())}), pc);
}
BENCHMARK(BM_ALENG_32767);

void BM_BIGELEM_32767(benchmark::State& state) {
    SimPc pc;
    runRoutine(state, "BIGELEM", Prepared({Value::array(mixedElements())}), pc);
}
BENCHMARK(BM_BIGELEM_32767);

void BM_ALENG_direct(benchmark::State& state) {
    SimPc pc;
    runRoutine(state, "ALENG", Prepared({Value::array({})}), pc);
}
BENCHMARK(BM_ALENG_direct);

void BM_ALENG_byName(benchmark::State& state) {
    SimPc pc;
    if (!findRoutine("ALENG")) {
        state.SkipWithError("routine not in the table");
        return;
    }
    const Value array = Value::array({});
    const Argument args[] = {{&array}};
    for (auto _ : state) benchmark::DoNotOptimize(call("aleng", args, pc));
}
BENCHMARK(BM_ALENG_byName);

}  // namespace
}  // namespace boxkit::bench

int main(int argc, char** argv) {
    using boxkit::bench::Goal;
    return boxkit::bench::runWithGoals(argc, argv,
                                       {
                                           {"BM_ATT_attributes", "BM_memset4000", 10},
                                           {"BM_ATT_fill", "BM_memset4000", 10},
                                           {"BM_BXX_fullScreen", "BM_memset4000", 10},
                                           {"BM_PRNT_80", "BM_memcpy160", 10},
                                           {"BM_XBXX_fullScreen", "BM_memset4000", 30},
                                           {"BM_IMBOX_fullScreen", "BM_memset4000", 30},
                                           {"BM_TAKEOUT_last", "BM_memchr_source", 0.5, Goal::Kind::ThroughputRatio},
                                           // TAKEOUT at every density: within 2x of counting alone, and
                                           // where pieces are long no slower than memchr from one to the next.
                                           {"BM_TAKEOUT_every/2", "BM_sse2Count/2", 2},
                                           {"BM_TAKEOUT_every/3", "BM_sse2Count/3", 2},
                                           {"BM_TAKEOUT_every/8", "BM_sse2Count/8", 2},
                                           {"BM_TAKEOUT_every/32", "BM_sse2Count/32", 2},
                                           {"BM_TAKEOUT_every/65", "BM_sse2Count/65", 2},
                                           {"BM_TAKEOUT_every/300", "BM_sse2Count/300", 2},
                                           {"BM_TAKEOUT_every/1000", "BM_sse2Count/1000", 2},
                                           {"BM_TAKEOUT_every/16384", "BM_sse2Count/16384", 2},
                                           {"BM_TAKEOUT_every/2", "BM_sse2LaneCount/2", 0, Goal::Kind::Report},
                                           {"BM_TAKEOUT_every/65", "BM_sse2LaneCount/65", 0, Goal::Kind::Report},
                                           {"BM_TAKEOUT_every/16384", "BM_sse2LaneCount/16384", 0, Goal::Kind::Report},
                                           {"BM_TAKEOUT_every/2", "BM_TAKEOUT_byMemchr/2", 1.1},
                                           {"BM_TAKEOUT_every/65", "BM_TAKEOUT_byMemchr/65", 1.1},
                                           {"BM_TAKEOUT_every/300", "BM_TAKEOUT_byMemchr/300", 1.1},
                                           {"BM_TAKEOUT_every/1000", "BM_TAKEOUT_byMemchr/1000", 1.1},
                                           {"BM_TAKEOUT_every/16384", "BM_TAKEOUT_byMemchr/16384", 1.1},
                                           {"BM_ALENG_32767", "BM_directLoop_ALENG_32767", 2},
                                           {"BM_BIGELEM_32767", "BM_directLoop_BIGELEM_32767", 2},
                                           {"BM_ALENG_byName", "BM_ALENG_direct", 40, Goal::Kind::ExtraNs},
                                           // What recording costs (the script language's costs: boxkit_script_bench).
                                           {"BM_BXX_fullScreen_nullRecorder", "BM_BXX_fullScreen", 0, Goal::Kind::Report},
                                           {"BM_BXX_fullScreen_recorded", "BM_BXX_fullScreen", 0, Goal::Kind::Report},
                                       });
}
