// A benchmark shows that its timed loop allocates nothing, counted by the
// allocation counter of the tests.
#pragma once

#include <benchmark/benchmark.h>

#include "tests/support/alloc_counter.h"

// Records the allocations since `before` as the counter "allocations" and
// marks the run as an error when there were any.
void check_no_allocations(benchmark::State& state, long before, const char* what);
