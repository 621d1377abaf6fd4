// The per-step cost of the instrument transformers the case runs every
// step: the current transformer (two passes of its secondary circuit and
// the flux window) and the capacitive voltage transformer (a 12 x 12
// matrix-vector product and the magnetizing update), each on a 60 Hz input
// that drives its core into its knee. Every operator new inside the loop is
// counted; a loop that allocates is reported as an error.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/support/alloc_counter.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "models/control/current_transformer.h"
#include "models/control/voltage_transformers.h"
#include "tests/support/network_fixture.h"

namespace {

constexpr int kStepsPerIteration = 1000;

// The pointers as the start of a step leaves them.
void reset_pointers() {
  NSTORF = NRTCF = NRTCI = 1;
  NEXC = 0;
}

template <class Setup, class Step>
void run_model(benchmark::State& state, Setup setup, Step step) {
  net_setup({.nodes = 1, .branches = 1, .storage = 512, .delt = 50.0e-6});
  reset_pointers();
  setup();
  int k = 0;
  reset_pointers();
  step(0.0);
  TIMEZERO = FIRSTSTEP = false;
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    for (int s = 0; s < kStepsPerIteration; ++s, ++k) {
      ISTEP = k + 1;
      TIME = ISTEP * DELT;
      reset_pointers();
      benchmark::DoNotOptimize(step(std::sin(376.99111843077515 * TIME)));
    }
  }
  check_no_allocations(state, before, "the model allocates");
  state.SetItemsProcessed(state.iterations() * kStepsPerIteration);
}

void BM_CurrentTransformer(benchmark::State& state) {
  run_model(
      state,
      [] {
        CT_SETUP(1, 400, 0.5, 0.0008, 0.75, 1.0e-5, 0.0035, 0.00117, 3.6e-8, 9, 35, 0.1, 0.1, 0.11, 3.0e-5, 1.0, 60.0,
                 0.0065, 0.5, 0.0, 0.0);
      },
      [](double x) {
        double i2 = 0.0;
        CT_RUN(60.0 * x, i2);
        return i2;
      });
}
BENCHMARK(BM_CurrentTransformer);

void BM_CapacitiveVoltageTransformer(benchmark::State& state) {
  run_model(
      state,
      [] {
        CCVT_RL(8, 32, 57.252, 0.6, 0.03, 1.0e-7, 115.0, 0.8, 60.0, 0.0, 5.0, 0.05, 2.5, 0.18, 785.0, 301.0, 3.9, 5.5,
                40.0, 42.0, 0.00047, 0.00047, 2.4, 0.394, 0.01, 2920.0, 82000.0, 1.0e-16, 2.5e-16, 8.0e-6);
      },
      [](double x) {
        double v = 0.0;
        CCVT_RL_RUN(150.0 * x, v);
        return v;
      });
}
BENCHMARK(BM_CapacitiveVoltageTransformer);

}  // namespace
