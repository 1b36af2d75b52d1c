// A console reporter that also keeps each benchmark's best time, for the summary a benchmark
// prints against its targets.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tavrel::bench {

// Keeps the best time per benchmark (in milliseconds) while the console shows everything: the
// fastest repetition, or the median when only aggregates are reported.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& run : Runs) {
            if (run.error_occurred)
                continue;
            const bool single = run.run_type == Run::RT_Iteration;
            if (!single && run.aggregate_name != "median")
                continue;
            auto& best = (single ? Fastest : Median)[run.run_name.function_name];
            const double ms = run.GetAdjustedRealTime();
            best = best > 0 ? std::min(best, ms) : ms;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
    double Best(const std::string& Name) const {
        for (const auto* table : {&Fastest, &Median})
            if (const auto found = table->find(Name); found != table->end())
                return found->second;
        return -1;
    }

private:
    std::map<std::string, double> Fastest;
    std::map<std::string, double> Median;
};

} // namespace tavrel::bench
