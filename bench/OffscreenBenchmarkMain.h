// The main of a benchmark that makes windows: Qt draws offscreen unless the
// caller chose a platform, so a run needs no display.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

inline int RunBenchmarksOffscreen(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
