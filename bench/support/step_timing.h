// Times a per-step call in batches and reports ns per call, with the
// allocations the timed calls made; a call that allocates is an error.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/support/alloc_counter.h"

// Calls step() `per_iteration` times in each benchmark iteration; the
// counters "ns/step" and "allocations".
template <class Step>
void time_per_step(benchmark::State& state, int per_iteration, Step step, const char* what) {
  long allocated = 0;
  long steps = 0;
  for (auto _ : state) {
    const long before = allocations_on_this_thread();
    for (int k = 0; k < per_iteration; ++k) step();
    allocated += allocations_on_this_thread() - before;
    steps += per_iteration;
    benchmark::ClobberMemory();
  }
  state.counters["ns/step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocated);
  if (allocated != 0) state.SkipWithError(what);
}
