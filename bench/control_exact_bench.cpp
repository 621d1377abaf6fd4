// The per-step cost of the exactly discretised blocks, the transport delay
// and the random values: REALPOLE_M, LEADLAG_S, TRANSPORT_DELAY_RUN of 1000
// cells (plain and interpolating) and a Gaussian RANDOM_VALUE. Each item is
// one call on a step after time zero (bench/support/model_steps.h).
#include <benchmark/benchmark.h>

#include "bench/support/model_steps.h"
#include "kernel/base/run_state.h"
#include "models/control/exact_blocks.h"
#include "models/control/random_numbers.h"
#include "models/control/setup_run_components.h"

namespace {

// One call per step on a bench without a network.
template <class S, class F>
void run_block(benchmark::State& state, S setup, F block) {
  run_model_steps(state, {.nodes = 1, .branches = 1, .storage = 2048}, 1, setup, block, "the block allocates");
}

void BM_RealPoleM(benchmark::State& state) {
  run_block(state, [] {}, [] { benchmark::DoNotOptimize(REALPOLE_M(2.0, 0.01, TIME, 0.0, 0, 1)); });
}
BENCHMARK(BM_RealPoleM);

void BM_LeadLagS(benchmark::State& state) {
  run_block(state, [] {}, [] { benchmark::DoNotOptimize(LEADLAG_S(0, 1, 1, 0.005, 0.02, 2.0, TIME, 0.0, -1.0, 1.0)); });
}
BENCHMARK(BM_LeadLagS);

void BM_TransportDelay1000(benchmark::State& state) {
  const int interp = static_cast<int>(state.range(0));
  run_block(state, [&] { TRANSPORT_DELAY(interp, 1000, 1000.0 * DELT); },
            [] {
              double y = 0.0;
              TRANSPORT_DELAY_RUN(TIME, y);
              benchmark::DoNotOptimize(y);
            });
}
BENCHMARK(BM_TransportDelay1000)->Arg(0)->Arg(1)->ArgName("interp");

void BM_RandomGaussian(benchmark::State& state) {
  RANDOM_RESTART(12345);
  run_block(state, [] {}, [] {
    double y = 0.0;
    RANDOM_VALUE(1, -1.0, 1.0, 3.0, y);
    benchmark::DoNotOptimize(y);
  });
}
BENCHMARK(BM_RandomGaussian);

}  // namespace
