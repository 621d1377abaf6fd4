/*
 * Fails a benchmark whose thread allocated since the caller took its reading in `before`.
 */
#include "bench/support/alloc_counter.h"

void check_no_allocations(benchmark::State& state, long before, const char* what) {
  const long allocated = allocations_on_this_thread() - before;
  state.counters["allocations"] = static_cast<double>(allocated);
  if (allocated != 0) state.SkipWithError(what);
}
