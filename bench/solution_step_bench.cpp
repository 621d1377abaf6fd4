// Whole time steps of a ladder subsystem through the step driver: the
// case's dynamics, the network solution and the case's output, with a
// breaker in the middle of the network.
//
// BM_TimeSteps: 50, 200 and 1,000 nodes, the breaker switching every 100
// steps, at the step (interpolation off) or inside it (interpolation on);
// each iteration runs 10,000 steps; the figure is steps per second, which
// for this sparse network falls in proportion to its branches.
// BM_SwitchingStep: one step per iteration, either plain or with the
// breaker switching in it: at the step (interpolation off: the partial
// refactorisation from the middle of the network and the step's pass) or
// inside it (interpolation on: the cut pass, the switch event, the partial
// refactorisation, the two solutions at the instant and the pass to the
// step end), so that the cost of a switching step stands next to that of a
// plain one.
//
// Every operator new inside the steps is counted; steps that allocate are
// reported as an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <new>

#include "bench/support/alloc_counter.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/switch_services.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace {

constexpr int kStepsPerIteration = 10000;
constexpr int kSwitchingPeriod = 100;  // steps

int g_breaker = 0;
int g_period = 0;

// A ladder of R-L sections with an R-C load at every node, fed at node 1
// through a source impedance by a 60 Hz source, with a breaker between the
// two middle nodes that changes state every `period` steps (0: never).
void build(int n, bool interpolate, int period) {
  net_setup({.nodes = n, .branches = 2 * n + 2});
  const int src = net_add_rlc(1, 0, 1, 0.1, 0.001, 0.0, 0.0);
  for (int j = 1; j < n; ++j) {
    if (j == n / 2) continue;
    net_add_rlc(1, j, j + 1, 0.5, 0.002, 0.0);
  }
  for (int j = 1; j <= n; ++j) net_add_rlc(1, j, 0, 50.0, 0.0, 10.0);
  g_breaker = net_add_switch(1, n / 2, n / 2 + 1, 1.0e3, 1.0e-6, true);
  INTERP(1) = interpolate;
  REMCHAT(1) = false;

  reset_standin_network();
  StandinNetworkCase& c = standin_network();
  c.record = false;
  c.sources.push_back(
      {.ss = 1, .branch = src, .kv = [](double t) { return 100.0 * std::sin(376.99111843077515 * t); }});
  c.switches.push_back({.ss = 1, .branch = g_breaker, .ron = 0.001, .roff = 1.0e6, .closed_at_start = true});
  // Every period the breaker changes state: at the step, or at 0.37 of it
  // as a timed event found by the solution.
  g_period = period;
  c.dsdyn_extra = [] {
    if (g_period == 0 || ISTEP % g_period != g_period / 2) return;
    if (INTERP(1)) {
      IORV(g_breaker, 1) = swkind::TIMED;
      SWTHR(g_breaker, 1) = (ISTEP - 1 + 0.37) * DELT;
    } else if (OPENBR(g_breaker, 1)) {
      BRANCH_ON(1, g_breaker, swkind::OPERATED, 0.0);
    } else {
      BRANCH_OFF(1, g_breaker, swkind::OPERATED, 0.0);
    }
  };
  install_standin_network(0);
  // The time-zero step and the set-up before it; the timed steps follow.
  drive_run_start(1 << 30);
  drive_step();
}

void BM_TimeSteps(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  build(n, state.range(1) != 0, kSwitchingPeriod);
  const int ntriang0 = NTRIANG(1);
  long allocated = 0;
  long steps = 0;
  for (auto _ : state) {
    const long before = allocations_on_this_thread();
    for (int k = 0; k < kStepsPerIteration; ++k) drive_step();
    allocated += allocations_on_this_thread() - before;
    steps += kStepsPerIteration;
    benchmark::DoNotOptimize(VNODE.data());
    benchmark::ClobberMemory();
  }
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["allocations"] = static_cast<double>(allocated);
  state.counters["switchings/10k"] =
      static_cast<double>(NTRIANG(1) - ntriang0) * kStepsPerIteration / static_cast<double>(steps > 0 ? steps : 1);
  if (allocated != 0) state.SkipWithError("the time step allocated");
}

BENCHMARK(BM_TimeSteps)
    ->ArgNames({"nodes", "interpolate"})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_SwitchingStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool switching = state.range(1) != 0;
  build(n, state.range(2) != 0, switching ? 1 : 0);
  const int ntriang0 = NTRIANG(1);
  long allocated = 0;
  long steps = 0;
  for (auto _ : state) {
    const long before = allocations_on_this_thread();
    drive_step();
    allocated += allocations_on_this_thread() - before;
    ++steps;
    benchmark::DoNotOptimize(VNODE.data());
    benchmark::ClobberMemory();
  }
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["factorisations/step"] =
      static_cast<double>(NTRIANG(1) - ntriang0) / static_cast<double>(steps > 0 ? steps : 1);
  state.counters["allocations"] = static_cast<double>(allocated);
  if (allocated != 0) state.SkipWithError("the time step allocated");
}

BENCHMARK(BM_SwitchingStep)
    ->ArgNames({"nodes", "switching", "interpolate"})
    ->ArgsProduct({{50, 200, 1000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
