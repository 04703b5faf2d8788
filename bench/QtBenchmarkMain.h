#pragma once

#include <benchmark/benchmark.h>

// Runs the registered benchmarks inside a Qt application object of type `App`, which the
// measured code needs for its event loop (and, for windows, its widgets).
template <typename App>
int runBenchmarksIn(int argc, char** argv) {
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
