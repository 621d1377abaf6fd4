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
// BM_BaysStep: one step per iteration of a subsystem whose branches are
// nearly all switch and model-driven branches, as in the compiled case:
// 2, 8 and 32 three-phase bays, each a closed breaker from the bus to a
// line node, an open fault switch from the line node to ground and the
// line's companion (model-driven branches to ground and between the
// phases, their history written by the model every step), the bus fed
// through an R-L source branch; per-step and per-branch figures.
//
// Every operator new inside the steps is counted; steps that allocate are
// reported as an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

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

// The benchmark's steps, one per iteration; the allocations they make are
// added to allocated.
long timed_steps(benchmark::State& state, long& allocated) {
  long steps = 0;
  for (auto _ : state) {
    const long before = allocations_on_this_thread();
    drive_step();
    allocated += allocations_on_this_thread() - before;
    ++steps;
    benchmark::DoNotOptimize(VNODE.data());
    benchmark::ClobberMemory();
  }
  return steps;
}

void BM_SwitchingStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool switching = state.range(1) != 0;
  build(n, state.range(2) != 0, switching ? 1 : 0);
  const int ntriang0 = NTRIANG(1);
  long allocated = 0;
  const long steps = timed_steps(state, allocated);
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

// Bays of three phases: the bus nodes 1 to 3; bay k's line nodes 3k + 1 to
// 3k + 3.
std::vector<std::pair<int, double>> g_models;  // branch, history amplitude (kA)

void build_bays(int bays) {
  const int nodes = 3 + 3 * bays;
  net_setup({.nodes = nodes, .branches = 3 + 12 * bays});
  reset_standin_network();
  StandinNetworkCase& c = standin_network();
  c.record = false;
  g_models.clear();
  for (int p = 1; p <= 3; ++p) {
    const int src = net_add_rlc(1, 0, p, 0.5, 0.005, 0.0, 1.0);
    const double phase = 2.0943951023931953 * (p - 1);
    c.sources.push_back(
        {.ss = 1, .branch = src, .kv = [phase](double t) { return 187.0 * std::sin(376.99111843077515 * t - phase); }});
  }
  for (int k = 1; k <= bays; ++k)
    for (int p = 1; p <= 3; ++p) {
      const int line = 3 * k + p;
      const int breaker = net_add_switch(1, p, line, 10.0, 1.0e-6, true);
      const int fault = net_add_switch(1, line, 0, 10.0, 1.0e-6, false);
      c.switches.push_back({.ss = 1, .branch = breaker, .ron = 0.1, .closed_at_start = true});
      c.switches.push_back({.ss = 1, .branch = fault, .ron = 0.1});
      const int ground = net_add_rlc(1, line, 0, 400.0, 0.0, 0.0);
      const int coupling = net_add_rlc(1, line, 3 * k + p % 3 + 1, 4000.0, 0.0, 0.0);
      for (const int b : {ground, coupling}) {
        DEFRDBR(b, 1) = true;
        g_models.push_back({b, 0.01 * (k + p)});
      }
    }
  INTERP(1) = true;
  REMCHAT(1) = false;
  c.dsdyn_extra = [] {
    // The models' history currents of the step: one sine for all of them.
    const double s = std::sin(376.99111843077515 * TIME);
    for (const auto& [b, a] : g_models) CCBR(b, 1) = a * s;
  };
  install_standin_network(0);
  drive_run_start(1 << 30);
  drive_step();
}

void BM_BaysStep(benchmark::State& state) {
  build_bays(static_cast<int>(state.range(0)));
  long allocated = 0;
  const long steps = timed_steps(state, allocated);
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["branch steps/s"] =
      benchmark::Counter(static_cast<double>(steps) * NBRANCH(1), benchmark::Counter::kIsRate);
  state.counters["allocations"] = static_cast<double>(allocated);
  if (allocated != 0) state.SkipWithError("the time step allocated");
}

BENCHMARK(BM_BaysStep)->ArgName("bays")->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
