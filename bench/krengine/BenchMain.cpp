// The entry of bench_krengine: every benchmark file of this folder registers
// its cases; this file only runs them.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
