// Counts every operator new of the benchmark program, per thread, so that a
// benchmark can show its timed loop allocates nothing.
#pragma once

#include <benchmark/benchmark.h>

// Allocations made so far on the calling thread.
long allocations_on_this_thread();

// Records the allocations since `before` as the counter "allocations" and
// marks the run as an error when there were any.
void check_no_allocations(benchmark::State& state, long before, const char* what);
