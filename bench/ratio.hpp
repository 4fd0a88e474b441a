// Benchmarks that report their ratio to a baseline measured in the same run.
//
// Each goal names a benchmark, its baseline and the bound; after the run a table prints the
// measured times, the ratio and whether the goal was met.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace boxkit::bench {

struct Goal {
    enum class Kind {
        TimeRatio,        // time at most bound times the baseline's
        ThroughputRatio,  // throughput at least bound times the baseline's
        ExtraNs,          // at most bound nanoseconds more than the baseline
        Report,           // the time ratio, reported without a bound
        AddedRatio,       // the time added to the baseline, at most bound times the unit's time
    };
    std::string name;      // the benchmark measured
    std::string baseline;  // the benchmark it is compared with
    double bound = 0;
    Kind kind = Kind::TimeRatio;
    std::string unit;      // AddedRatio: the benchmark whose time the added time is measured in
};

// Collects every benchmark's time per iteration while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // Prints the table of goals; returns false when a measured goal was missed.
    bool printGoals(const std::vector<Goal>& goals) const;

private:
    std::map<std::string, double> ns_;
};

// Runs every registered benchmark, then prints the goals. Returns the process status.
int runWithGoals(int argc, char** argv, const std::vector<Goal>& goals);

}  // namespace boxkit::bench
