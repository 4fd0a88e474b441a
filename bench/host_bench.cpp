// What the host PC's services cost: ISPRN through the print system of a private scheduler,
// with no scheduler and with one that never answers, against the simulated printer; and CDIR's
// DOS path resolution on mapped drives against the host's own change of directory.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include <boxkit/pc/linux/cupsprinters.hpp>
#include <boxkit/pc/host/dosdrives.hpp>
#include <boxkit/pc/host/hostpc.hpp>
#include <boxkit/runtime/runtime.hpp>
#include "support/scheduler.hpp"

namespace boxkit::bench {
namespace {

// ISPRN(0) on the Pc, as the runtime calls it.
template <typename P>
void isprn(benchmark::State& state, P& pc) {
    // The lookup by name happens once, before the loop, so the timed part is the call itself and
    // not the search for it.
    const Routine routine = findRoutine("ISPRN");
    const Value zero = Value::number(0);
    // args is built from the address of arg, so both stay named locals that outlive the loop.
    const Arg arg = zero.arg();
    const ArgList args{&arg, 1};
    int ready = 0;
    for (auto _ : state) {
        ValueResult result;
        routine(args, result, pc);
        ready += result.value() == Value::logical(true);
        benchmark::DoNotOptimize(result);
    }
    // kAvgIterations divides the count by the iterations: 1 means that every call returned true, 0
    // that none did, so a fast failure can be told from a fast answer.
    state.counters["ready"] = benchmark::Counter(ready, benchmark::Counter::kAvgIterations);
}

void BM_IsprnSimulated(benchmark::State& state) {
    SimPc pc;
    pc.setPrinters({0x90});
    isprn(state, pc);
}
BENCHMARK(BM_IsprnSimulated);

// One scheduler for the whole run, with state.range(0) idle queues.
test::Scheduler* scheduler(benchmark::State& state, int queues) {
    // Google Benchmark may enter a benchmark function several times while it settles the iteration
    // count, so the scheduler and the queue count are static. Queues add up: Arg(1) makes q0, then
    // Arg(3) adds only q1 and q2.
    static std::unique_ptr<test::Scheduler> s;
    static int made = 0;
    if (const std::string why = test::schedulerMissing(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return nullptr;
    }
    try {
        if (!s) s = std::make_unique<test::Scheduler>();
        // made advances only after addQueue returns, so if it throws, the next call tries the same
        // queue name again.
        for (; made < queues; ++made) s->addQueue("q" + std::to_string(made), "file:///dev/null");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
    return s.get();
}

void BM_IsprnCups(benchmark::State& state) {
    test::Scheduler* s = scheduler(state, static_cast<int>(state.range(0)));
    // scheduler() has already marked the state as skipped, with the reason.
    if (s == nullptr) return;
    HostPc pc;
    pc.setPrinters(std::make_unique<CupsPrinters>(s->socket()));
    isprn(state, pc);
}
// Real time, because waiting for the scheduler's process uses no CPU time here.
BENCHMARK(BM_IsprnCups)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IsprnNoScheduler(benchmark::State& state) {
    test::ScratchDir dir;
    HostPc pc;
    // Nothing here binds this path, so there is no listener to connect to.
    pc.setPrinters(std::make_unique<CupsPrinters>(dir / "nobody.sock"));
    isprn(state, pc);
}
BENCHMARK(BM_IsprnNoScheduler)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A socket that takes connections and never answers: the bound on a stuck scheduler.
void BM_IsprnSilentScheduler(benchmark::State& state) {
    test::ScratchDir dir;
    const std::string path = dir / "silent.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    // The kernel completes local connections into the listen backlog without an accept(), so a
    // client gets connected and then waits for a reply. The descriptor has to stay open until
    // isprn returns, or connecting would be refused.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        state.SkipWithError("cannot listen on a local socket");
        ::close(fd);
        return;
    }
    HostPc pc;
    pc.setPrinters(std::make_unique<CupsPrinters>(path));
    isprn(state, pc);
    ::close(fd);
}
// A fixed count keeps the run short when each call may wait for a timeout. It also puts
// "/iterations:3" into the benchmark's name, which the goal in main has to repeat.
BENCHMARK(BM_IsprnSilentScheduler)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Drive C on a tree of folders; the path is resolved step by step, names without regard to case.
struct Tree {
    test::ScratchDir dir;
    std::string start;
    Tree() {
        start = std::filesystem::current_path().string();
        for (const char* f : {"c/Reports/2026/Quarter1", "c/Reports/2025", "c/Data", "c/Archive"})
            std::filesystem::create_directories(dir / f);
        // With Quarter1 these make 51 entries in the 2026 folder, so a search of it that ignores
        // case has many names to pass.
        for (int k = 0; k < 50; ++k) std::filesystem::create_directories(dir / ("c/Reports/2026/Other" + std::to_string(k)));
    }
    // The body of a destructor runs before the members are destroyed, so the process has left the
    // tree by the time dir goes.
    ~Tree() { std::filesystem::current_path(start); }
};

void dosChange(benchmark::State& state, const char* path) {
    Tree t;
    DosDrives drives({{'C', t.dir / "c"}});
    int ok = 0;
    // The path starts at the drive's root, so every pass resolves the same folder although the
    // first may already have moved there.
    for (auto _ : state) ok += drives.change(path);
    state.counters["ok"] = benchmark::Counter(ok, benchmark::Counter::kAvgIterations);
}

void BM_HostChdir(benchmark::State& state) {
    Tree t;
    HostDirectory host;
    const std::string path = t.dir / "c/Reports/2026/Quarter1";
    int ok = 0;
    for (auto _ : state) ok += host.change(path.c_str());
    state.counters["ok"] = benchmark::Counter(ok, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HostChdir);

void BM_DosExactCase(benchmark::State& state) { dosChange(state, "C:\\Reports\\2026\\Quarter1"); }
BENCHMARK(BM_DosExactCase);

// No drive letter here, so the path is taken on the current drive; C is the only one mapped.
void BM_DosAnyCase(benchmark::State& state) { dosChange(state, "\\REPORTS\\2026\\QUARTER1"); }
BENCHMARK(BM_DosAnyCase);

// Tree makes no Quarter9: the earlier steps match and the last one finds nothing.
void BM_DosMissing(benchmark::State& state) { dosChange(state, "\\Reports\\2026\\Quarter9"); }
BENCHMARK(BM_DosMissing);

void BM_DosOtherDrive(benchmark::State& state) {
    Tree t;
    std::filesystem::create_directories(t.dir / "d/Spool");
    DosDrives drives({{'C', t.dir / "c"}, {'D', t.dir / "d"}});
    int ok = 0;
    // The folder on disk is Spool, so this covers both a drive letter other than C and a name in
    // another case.
    for (auto _ : state) ok += drives.change("D:\\spool");
    state.counters["ok"] = benchmark::Counter(ok, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DosOtherDrive);

}  // namespace
}  // namespace boxkit::bench

int main(int argc, char** argv) {
    using boxkit::bench::Goal;
    // Goals find benchmarks by their full registered names, so UseRealTime's "/real_time" suffix
    // is part of them. The ExtraNs bounds are nanoseconds over the simulated printer: 1e6 is 1 ms,
    // 2e9 is 2 s.
    return boxkit::bench::runWithGoals(argc, argv,
                                       {
                                           {"BM_DosExactCase", "BM_HostChdir", 20},
                                           {"BM_DosAnyCase", "BM_HostChdir", 60},
                                           {"BM_IsprnNoScheduler/real_time", "BM_IsprnSimulated", 1e6, Goal::Kind::ExtraNs},
                                           {"BM_IsprnSilentScheduler/iterations:3/real_time", "BM_IsprnSimulated", 2e9,
                                            Goal::Kind::ExtraNs},
                                       });
}
