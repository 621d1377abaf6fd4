// Breaker poles per step: 81 poles (27 feeders of three poles each behind a
// 60 Hz source), as many as the compiled case runs. Figures: the 81 pole
// calls alone, a whole step (calls and network solution) with every pole
// idle, and the step in which one pole opens at its current zero inside
// the step (the interpolated switching and the partial re-factorisation).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "bench/support/alloc_counter.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/sources/breaker.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace {

constexpr int kFeeders = 27, kPoles = 3 * kFeeders;
constexpr double kRon = 0.01, kRoff = 1.0e6;

// Pole branches in feeder order; the first pole of each feeder carries its
// current, the other two stand open.
int g_pole[kPoles];
// 1: the first pole of feeder 1 is commanded open whenever it is closed,
// and closed again once it has opened.
bool g_cycle = false;

int command(int k) {
  const int b = g_pole[k];
  if (k == 0 && g_cycle) return OPENBR(b, 1) ? 1 : 0;
  return k % 3 == 0 ? 1 : 0;
}

void poles() {
  for (int k = 0; k < kPoles; ++k) BREAKER(1, g_pole[k], kRon, kRoff, 0.0, 0, command(k));
}

// Node 1 the source (behind 0.01 ohm); feeder f from node 1 through 1 ohm and 10 mH to node
// f + 1, its three poles from there to ground. Run past the time-zero step.
void build(bool cycle) {
  net_setup({.nodes = kFeeders + 1, .branches = 1 + kFeeders + kPoles, .delt = 50.0e-6});
  const int src = net_add_rlc(1, 0, 1, 0.01, 0.0, 0.0, 1.0e-9);
  for (int f = 0; f < kFeeders; ++f) {
    net_add_rlc(1, 1, f + 2, 1.0, 0.01, 0.0);
    for (int p = 0; p < 3; ++p) g_pole[3 * f + p] = net_add_switch(1, f + 2, 0, 1.0, 1.0e-6, false);
  }
  g_cycle = cycle;
  reset_standin_network();
  standin_network().record = false;
  standin_network().sources.push_back(
      {.ss = 1, .branch = src, .kv = [](double t) { return 10.0 * std::sin(2.0 * std::numbers::pi * 60.0 * t); }});
  standin_network().dsdyn_extra = poles;
  install_standin_network(0);
  drive_run_start(1 << 30);
  for (int k = 0; k < 10; ++k) drive_step();
}

void BM_BreakerPoleCalls(benchmark::State& state) {
  build(false);
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    poles();
    benchmark::ClobberMemory();
  }
  check_no_allocations(state, before, "the pole calls allocated");
  state.SetItemsProcessed(state.iterations() * kPoles);
  net_release();
}
BENCHMARK(BM_BreakerPoleCalls);

void BM_StepWith81IdlePoles(benchmark::State& state) {
  build(false);
  const long before = allocations_on_this_thread();
  for (auto _ : state) drive_step();
  check_no_allocations(state, before, "the step allocated");
  net_release();
}
BENCHMARK(BM_StepWith81IdlePoles);

// Only the steps in which the pole opens are timed; the steps between its
// openings (about half a cycle, with the pole closing again) run untimed.
void BM_StepWithOnePoleOpening(benchmark::State& state) {
  build(true);
  const int b = g_pole[0];
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    for (;;) {
      const bool closed = !OPENBR(b, 1);
      const auto t0 = std::chrono::steady_clock::now();
      drive_step();
      const auto t1 = std::chrono::steady_clock::now();
      if (closed && OPENBR(b, 1)) {
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        break;
      }
    }
  }
  check_no_allocations(state, before, "the steps allocated");
  net_release();
}
BENCHMARK(BM_StepWithOnePoleOpening)->UseManualTime()->Iterations(1000);

}  // namespace
