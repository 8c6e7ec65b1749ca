// Runs the benchmarks of a program and prints the ratio of the mean real
// times of two of them, ours over the comparison's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

// Keeps the mean real time of each run for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// `format` takes the ratio as its one double.
inline int RunAndPrintRatio(int argc, char** argv, const std::string& ours, const std::string& theirs,
                            const char* format)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double own = 0;
    double other = 0;
    for (const auto& [name, time] : reporter.times) {
        if (name.rfind(ours, 0) == 0)
            own = time;
        else if (name.rfind(theirs, 0) == 0)
            other = time;
    }
    if (own > 0 && other > 0)
        std::printf(format, own / other);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchratio
