// One call of the static var compensator's per-step half, argument form,
// for 1, 5 and 10 sub-steps per step with turn-offs refined in 4 parts: a
// 230 kV balanced 60 Hz set at the terminals (no network solution), both
// TCRs firing at 100 degrees and a capacitor stage requested in and out in
// turn every two cycles, so that the firing, the turn-off refinement and
// the stage switching all run inside the timed steps. Figure: ns per call;
// a call that allocates is an error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bench/support/model_steps.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/sources/static_var_compensator.h"
#include "tests/support/network_fixture.h"

namespace {

constexpr int kPerCycle = 320;
int g_term[3];
int g_req = 0, g_nreq = 0, g_nswip = 0, g_nstage = 0;
long g_stage_moves = 0, g_steps = 0;

void BM_SvcRun(benchmark::State& state) {
  const int nsub = static_cast<int>(state.range(0));
  auto setup = [nsub] {
    const double zb = 230.0 * 230.0 / 100.0, rd = 7.0 * zb;
    int damp[3];
    for (int p = 0; p < 3; ++p) g_term[p] = net_add_rlc(1, 0, p + 1, 1.0e6, 0.0, 0.0);
    for (int p = 0; p < 3; ++p) damp[p] = net_add_rlc(1, p + 1, 0, rd, 0.0, DELT * 1.0e7 / rd);
    int ncap = 4, nc0 = 2;
    SVC(1, g_term[0], g_term[1], g_term[2], damp[0], damp[1], damp[2], 100.0, 230.0, 20.0, 0.01, 0.01, 0.01, 60.0, 0.1,
        0.1, 0.05, 100.0, 100.0, 10.0, 1000.0, 0.1, 1.0e-3, 1.0e6, 1.0e5, ncap, nc0, 50.0, 2000.0, nsub, 4, 0.2, 1.2,
        0.0, 0.1, 1.0);
    g_req = 1;
    g_stage_moves = g_steps = 0;
  };
  auto step = [] {
    const double w = 2.0 * std::numbers::pi * 60.0, peak = 230.0 * std::sqrt(2.0 / 3.0);
    for (int p = 0; p < 3; ++p) VNODE(p + 1, 1) = peak * std::sin(w * TIME - p * 2.0 * std::numbers::pi / 3.0);
    if (ISTEP % (2 * kPerCycle) == 0) {
      g_nreq = g_req;
      g_req = -g_req;
    }
    const int before = g_nstage;
    SVC_RUN(1, g_term[0], g_term[1], g_term[2], 1.745, g_nreq, 1, g_nswip, g_nstage, 0);
    g_stage_moves += g_nstage != before;
    ++g_steps;
  };
  run_model_steps(state, {.nodes = 3, .branches = 6, .storage = 600, .delt = 1.0 / (60.0 * kPerCycle)}, 4 * kPerCycle,
                  setup, step, "the compensator's step allocates");
  // Stage changes per 1000 steps: the requests were taken.
  state.counters["stage_moves_per_1000"] =
      1000.0 * static_cast<double>(g_stage_moves) / static_cast<double>(std::max(g_steps, 1L));
  // Seconds per call, shown by the library in its own time unit.
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations() * 4 * kPerCycle),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  net_release();
}
BENCHMARK(BM_SvcRun)->Arg(1)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
