// A console reporter that keeps the mean real time of every benchmark, so
// that a program can print the ratio of two of them after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The time of the benchmark whose name begins with the prefix; 0 when
    // none ran.
    double TimeOf(const std::string& prefix) const
    {
        for (const auto& [name, time] : times)
            if (name.rfind(prefix, 0) == 0)
                return time;
        return 0;
    }
    std::map<std::string, double> times;
};

// Runs the program's benchmarks and prints "<label>: ratio<suffix>" of the
// first's time over the second's when both ran.
inline int RunAndPrintRatio(int argc, char** argv, const char* first, const char* second, const char* label,
                            const char* suffix)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double a = reporter.TimeOf(first);
    const double b = reporter.TimeOf(second);
    if (a > 0 && b > 0)
        std::printf("%s: %.2f%s\n", label, a / b, suffix);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchratio
