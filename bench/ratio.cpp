#include "bench/ratio.hpp"

#include <cstdio>

namespace boxkit::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs)
        if (!run.error_occurred && run.run_type == Run::RT_Iteration)
            ns_[run.benchmark_name()] = run.GetAdjustedRealTime() *
                                        (run.time_unit == benchmark::kMicrosecond   ? 1e3
                                         : run.time_unit == benchmark::kMillisecond ? 1e6
                                         : run.time_unit == benchmark::kSecond      ? 1e9
                                                                                    : 1.0);
    ConsoleReporter::ReportRuns(runs);
}

bool RatioReporter::printGoals(const std::vector<Goal>& goals) const {
    bool allMet = true;
    std::printf("\n%-44s %12s %12s %8s %10s\n", "benchmark vs baseline", "ns", "baseline ns", "ratio", "goal");
    for (const Goal& g : goals) {
        const auto a = ns_.find(g.name);
        const auto b = ns_.find(g.baseline);
        if (a == ns_.end() || b == ns_.end()) continue;  // filtered out of this run
        const double ratio = a->second / b->second;
        const bool met = g.atMost ? ratio <= g.bound : (b->second / a->second) >= g.bound;
        allMet = allMet && met;
        std::printf("%-44s %12.1f %12.1f %8.2f %4s %4.1fx %s\n", g.name.c_str(), a->second, b->second,
                    g.atMost ? ratio : b->second / a->second, g.atMost ? "<=" : ">=", g.bound, met ? "met" : "MISSED");
    }
    return allMet;
}

int runWithGoals(int argc, char** argv, const std::vector<Goal>& goals) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printGoals(goals);
    return 0;
}

}  // namespace boxkit::bench
