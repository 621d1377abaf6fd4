// The per-step cost of the firing, timing and tracking blocks: the six-valve
// firing logic, the arc-tangent phase-locked loop and the sampled delay line
// of 100 samples. Each item is one call on a step after time zero
// (bench/support/model_steps.h).
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/support/model_steps.h"
#include "kernel/base/run_state.h"
#include "models/control/firing_pulses.h"
#include "models/control/logic_timers.h"
#include "models/control/phase_locked_loops.h"

namespace {

// One call per step on a bench without a network.
template <class S, class F>
void run_block(benchmark::State& state, S setup, F block) {
  run_model_steps(state, {.nodes = 1, .branches = 1, .storage = 256}, 1, setup, block, "the block allocates");
}

void BM_Valve6Fire(benchmark::State& state) {
  const double w[6] = {1.0e-3, 1.0e-3, 1.0e-3, 1.0e-3, 1.0e-3, 1.0e-3};
  run_block(state, [] {}, [&] {
    // Six ramps 60 degrees apart crossing the reference in turn.
    double x[6];
    for (int i = 0; i < 6; ++i) x[i] = std::sin(314.159 * TIME - 1.0472 * i);
    double won = 0.0, wmean = 0.0, wmin = 0.0;
    VALVE6_FIRE(x, w, 0.2, 50.0, won, wmean, wmin);
    benchmark::DoNotOptimize(won);
  });
}
BENCHMARK(BM_Valve6Fire);

void BM_Pll3Atan(benchmark::State& state) {
  run_block(state, [] {}, [] {
    const double th = 376.99 * TIME;
    double theta = 0.0, err = 0.0, freq = 0.0;
    PLL3_ATAN(std::sin(th), std::sin(th - 2.0944), std::sin(th + 2.0944), 100.0, 2500.0, 1.2247, 60.0, 0.0, 0.0,
              theta, err, freq);
    benchmark::DoNotOptimize(freq);
  });
}
BENCHMARK(BM_Pll3Atan);

void BM_DelayLine100(benchmark::State& state) {
  // A sample every step: every call shifts the 101 cells.
  run_block(state, [] {}, [] { benchmark::DoNotOptimize(DELAY_LINE(100.0 * DELT, 100, TIME)); });
}
BENCHMARK(BM_DelayLine100);

}  // namespace
