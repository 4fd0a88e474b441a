/*
 * Runs the registered benchmarks and measures pairs of them against bounds. runWithGoals hands a
 * RatioReporter to the benchmark library, which calls ReportRuns as results come in; that fills
 * ns_, a map from benchmark name to nanoseconds per iteration, and still prints the usual console
 * lines. printGoals then looks up both names of each goal in that map, so it has to come after the
 * run.
 */
#include "bench/ratio.hpp"

#include <cstdio>

namespace boxkit::bench {

// Times are converted to nanoseconds so that benchmarks with different units can be compared: 250
// microseconds is stored as 250000. A name reported again overwrites its earlier entry, which is
// how the median replaces the single repetitions.
void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    // With repetitions the median stands for the benchmark; without, its one run.
    for (const Run& run : runs)
        if (!run.error_occurred &&
            (run.run_type == Run::RT_Iteration || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")))
            ns_[run.run_name.str()] = run.GetAdjustedRealTime() *
                                        (run.time_unit == benchmark::kMicrosecond   ? 1e3
                                         : run.time_unit == benchmark::kMillisecond ? 1e6
                                         : run.time_unit == benchmark::kSecond      ? 1e9
                                                                                    : 1.0);
    ConsoleReporter::ReportRuns(runs);
}

bool RatioReporter::printGoals(const std::vector<Goal>& goals) const {
    bool allMet = true;
    std::printf("\n%-30s %-22s %12s %12s %10s   %s\n", "benchmark", "baseline", "ns", "baseline ns", "measure", "goal");
    for (const Goal& g : goals) {
        const auto a = ns_.find(g.name);
        const auto b = ns_.find(g.baseline);
        if (a == ns_.end() || b == ns_.end()) continue;  // filtered out of this run, or skipped
        // Only AddedRatio reads this third time; for the other kinds the iterator may be the end
        // and is not followed.
        const auto u = g.unit.empty() ? ns_.end() : ns_.find(g.unit);
        if (g.kind == Goal::Kind::AddedRatio && u == ns_.end()) continue;
        double measure = 0;
        bool met = false;
        const char* goal = "";
        switch (g.kind) {
            case Goal::Kind::TimeRatio:
                measure = a->second / b->second;
                met = measure <= g.bound;
                goal = "x, at most";
                break;
            case Goal::Kind::ThroughputRatio:
                // Throughput is the inverse of time for equal work, so the division is turned
                // round: 100 ns for the baseline against 200 ns gives 0.5.
                measure = b->second / a->second;
                met = measure >= g.bound;
                goal = "x throughput, at least";
                break;
            case Goal::Kind::ExtraNs:
                measure = a->second - b->second;
                met = measure <= g.bound;
                goal = "ns more, at most";
                break;
            case Goal::Kind::Report:
                measure = a->second / b->second;
                met = true;
                break;
            case Goal::Kind::AddedRatio:
                // With 130 ns against 100 ns and a unit of 10 ns, the measure is 3.
                measure = (a->second - b->second) / u->second;
                met = measure <= g.bound;
                goal = "x the unit added, at most";
                break;
        }
        allMet = allMet && met;
        if (g.kind == Goal::Kind::AddedRatio)
            std::printf("%-30s %-22s %12.1f %12.1f %10.2f   x %s (%.1f ns) added, at most %g: %s\n", g.name.c_str(),
                        g.baseline.c_str(), a->second, b->second, measure, g.unit.c_str(), u->second, g.bound,
                        met ? "met" : "MISSED");
        else if (g.kind == Goal::Kind::Report)
            std::printf("%-30s %-22s %12.1f %12.1f %10.2f   x, reported\n", g.name.c_str(), g.baseline.c_str(), a->second,
                        b->second, measure);
        else
            std::printf("%-30s %-22s %12.1f %12.1f %10.2f   %s %g: %s\n", g.name.c_str(), g.baseline.c_str(), a->second,
                        b->second, measure, goal, g.bound, met ? "met" : "MISSED");
    }
    return allMet;
}

// Initialize removes the library's own flags from argv, and anything left over ends the program
// with status 1. A missed goal shows in the table and leaves the status at 0.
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
