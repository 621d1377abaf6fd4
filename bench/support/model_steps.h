// Steps one model's run half as the run loop does, for the benchmarks of
// the models: the time-zero step and the one after it first (the set-up
// half before them), then every timed iteration a run of steps, each
// starting with the pointer reset of a step. Every operator new inside the
// timed loop is counted; a loop that allocates is reported as an error.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/support/alloc_counter.h"
#include "kernel/base/run_state.h"
#include "kernel/network/step_resets.h"
#include "tests/support/network_fixture.h"

// `step` is called once per step; `setup` once before the time-zero step
// (network, set-up halves). Items processed are the steps.
template <class Setup, class Step>
void run_model_steps(benchmark::State& state, const NetDims& dims, int steps_per_iteration, Setup setup, Step step,
                     const char* what) {
  net_setup(dims);
  RESET_STEP();
  setup();
  RESET_STEP();
  step();
  TIMEZERO = FIRSTSTEP = false;
  NSTEP_LAST = 1 << 30;
  // The step after time zero too: the file components open their files
  // again there, once per run.
  int k = 1;
  ISTEP = 1;
  TIME = DELT;
  RESET_STEP();
  step();
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    for (int s = 0; s < steps_per_iteration; ++s) {
      ISTEP = ++k;
      TIME = ISTEP * DELT;
      RESET_STEP();
      step();
    }
  }
  check_no_allocations(state, before, what);
  state.SetItemsProcessed(state.iterations() * steps_per_iteration);
}
