// The per-step cost of the control blocks and meters the case calls every
// step: the three-phase power meter (one and two groups of branches), the
// pole blocks that smooth the meters (exponential and trapezoidal form) and
// the second-order filter. Each item is one call on a step after time zero,
// with its storage pointers reset as at the start of a step. Every operator
// new inside the loop is counted; a loop that allocates is reported as an
// error.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/support/alloc_counter.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/control/power_meters.h"
#include "models/control/store_blocks.h"
#include "tests/support/network_fixture.h"

namespace {

// Six branches of a breaker pair between nodes 1-3 and 4-6, with a
// balanced set of voltages and currents in place.
void prepare() {
  net_setup({.nodes = 6, .branches = 6, .storage = 64});
  for (int k = 1; k <= 3; ++k) net_add_rlc(1, k, k + 3, 1.0, 0.0, 0.0);
  for (int k = 1; k <= 3; ++k) net_add_rlc(1, k + 3, 0, 1.0, 0.0, 0.0);
  for (int k = 1; k <= 6; ++k) {
    VNODE(k, 1) = 100.0 * std::cos(0.3 + 2.0944 * k);
    CBR(k, 1) = 2.0 * std::cos(0.1 + 2.0944 * k);
  }
}

void reset_pointers() {
  NEXC = 0;
  NSTORI = 1;
}

void BM_PowerMeter(benchmark::State& state) {
  prepare();
  const int second = static_cast<int>(state.range(0));
  int valid = 0;
  double p = 0.0, q = 0.0;
  reset_pointers();
  PQ3PH_METER(1, 1, 2, 3, 4 * second, 5 * second, 6 * second, valid, 0.02, p, q);
  TIMEZERO = FIRSTSTEP = false;
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    reset_pointers();
    PQ3PH_METER(1, 1, 2, 3, 4 * second, 5 * second, 6 * second, valid, 0.02, p, q);
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(q);
  }
  check_no_allocations(state, before, "the power meter allocates");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PowerMeter)->Arg(0)->Arg(1)->ArgName("second_group");

template <class F>
void run_block(benchmark::State& state, F block) {
  prepare();
  double x = 1.0;
  reset_pointers();
  block(x);
  TIMEZERO = FIRSTSTEP = false;
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    reset_pointers();
    x = -x;
    benchmark::DoNotOptimize(block(x));
  }
  check_no_allocations(state, before, "the block allocates");
  state.SetItemsProcessed(state.iterations());
}

void BM_RealPoleTrapezoidal(benchmark::State& state) {
  run_block(state, [](double x) { return REAL_POLE(1.0, 0.02, x); });
}
BENCHMARK(BM_RealPoleTrapezoidal);

void BM_RealPoleExponential(benchmark::State& state) {
  run_block(state, [](double x) { return REAL_POLE(1.0, 1.0e-4, x); });
}
BENCHMARK(BM_RealPoleExponential);

void BM_Filter2nd(benchmark::State& state) {
  run_block(state, [](double x) { return FILTER2ND(1, 1.0, 0.7, 377.0, x); });
}
BENCHMARK(BM_Filter2nd);

void BM_VoltageSpreadMeter(benchmark::State& state) {
  run_block(state, [](double) { return VMAXMIN3(1, 1, 2, 3, 0.02); });
}
BENCHMARK(BM_VoltageSpreadMeter);

}  // namespace
