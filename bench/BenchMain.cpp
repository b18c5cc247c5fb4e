// SPDX-License-Identifier: GPL-3.0-or-later
// main() for the benchmarks: an application object, so coroutines, workers and
// timers behave as in the program, then Google Benchmark.
#include <QCoreApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
