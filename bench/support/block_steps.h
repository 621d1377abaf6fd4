// The timed loop of a per-step control block without a network: its set-up
// half at time zero, one time-zero call, then one call per timed iteration,
// each a step later with every storage pointer reset as at the start of a
// step. Every operator new inside the loop is counted; a loop that
// allocates is reported as an error.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/support/alloc_counter.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/network_fixture.h"

inline void reset_step_pointers() {
  NEXC = 0;
  NSTORF = NSTORI = NSTORL = NSTORC = 1;
  NRTCF = NRTCI = NRTCL = NRTCC = 1;
}

template <class S, class F>
void run_block_steps(benchmark::State& state, int storage, S setup, F block) {
  net_setup({.nodes = 1, .branches = 1, .storage = storage});
  reset_step_pointers();
  setup();
  reset_step_pointers();
  block();
  TIMEZERO = FIRSTSTEP = false;
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    ++ISTEP;
    TIME = ISTEP * DELT;
    reset_step_pointers();
    block();
  }
  check_no_allocations(state, before, "the block allocates");
  state.SetItemsProcessed(state.iterations());
}
