// The transformer step of one subsystem, DSMDYN, with 1 and with 20
// saturable (magnetic-circuit) transformers of core type 3 (single-phase,
// two windings) or core type 2 (three-phase five-limb, six windings), on
// the linear part of their curve (fluxes at zero: two matrix-vector
// products per transformer) and saturated (fluxes beyond the knee: the
// circuit re-solved with the saturated permeances every step). The figure
// is the time of one call and, as "per_transformer", of one transformer's
// step; every operator new inside the calls is counted, and calls that
// allocate are reported as an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/generic_transformer.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_step.h"
#include "tests/support/network_fixture.h"

namespace {

struct CoreOf {
  int windings, branches, type;
};
constexpr CoreOf kSinglePhase{2, 5, 3}, kFiveLimb{6, 19, 2};

// n transformers of the core, each winding from a node of its own to
// ground, set up from a three-point curve whose knee lies at a flux of
// 0.05; saturated: every limb starts at a flux of 1, its voltage keeps it
// rising and the windings carry currents; linear: no voltage, no current.
void build(const CoreOf& c, int n, bool saturated) {
  const int nodes = c.windings * n;
  net_setup({.nodes = nodes, .branches = 1, .windings = c.windings, .trafos = n});
  std::vector<std::vector<double>> zero(static_cast<std::size_t>(c.windings),
                                        std::vector<double>(static_cast<std::size_t>(c.windings)));
  std::vector<std::vector<double>> unit = zero;
  for (std::size_t w = 0; w < unit.size(); ++w) unit[w][w] = 1.0;
  for (int t = 1; t <= n; ++t) {
    std::vector<std::pair<int, int>> w;
    for (int k = 1; k <= c.windings; ++k) w.push_back({c.windings * (t - 1) + k, 0});
    net_add_transformer(1, w, zero, unit);
    XFMR_SATFLAG(t) = 1;
    XFMR_SATI2(t) = c.branches;
    XFMR_SATI3(t) = c.type;
    XFMR_BH_ON(t) = 1;
    const double rec[7] = {1.0, 1.0, 1.0, 2.0, 0.8, 1.5, 1.0e-8};
    for (int r = 1; r <= kUmecRecord; ++r) XFMR_UMECREC(r) = r <= 7 ? rec[r - 1] : 0.0;
    const double curr[3] = {10.0, 200.0, 2000.0}, flux[3] = {0.05, 0.07, 0.08};
    for (int i = 0; i < 3; ++i) {
      XFMR_UMECREC(9 + i) = curr[i];
      XFMR_UMECREC(19 + i) = flux[i];
    }
    for (int k = 1; k <= c.windings; ++k) {
      XFMR_UMECDAT(k, 1) = k % 2 == 1 ? 230.0 : 115.0;
      XFMR_UMECDAT(k, 2) = 1.0e-7;
    }
    TRANSFORMER(t, xmode::UMEC);
    XFMR_SATRAMP(t) = 1.0;
    XFMR_SATRAMP_DONE(t) = 1;
    for (int k = 1; k <= c.windings; ++k) {
      XFMR_SATV(k, t) = saturated ? 1.0 : 0.0;
      XFMR_IW(k, t) = saturated ? 0.001 * k : 0.0;
    }
  }
  NBUS(1) = nodes;
  for (int j = 1; j <= nodes; ++j) VNODE(j, 1) = saturated ? 1.0 + 0.01 * j : 0.0;
}

void BM_SaturationStep(benchmark::State& state, const CoreOf& c, bool saturated) {
  const int n = static_cast<int>(state.range(0));
  build(c, n, saturated);
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    DSMDYN(1);
    benchmark::DoNotOptimize(HISTNODE.data());
    benchmark::ClobberMemory();
  }
  check_no_allocations(state, before, "the saturation step allocated");
  bool any = false;
  for (int b = 1; b <= c.branches; ++b) any = any || XFMR_SEG(b, 1) == 1;
  if (saturated != any) state.SkipWithError("the core left the part of its curve it was set on");
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["per_transformer"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  net_release();
}

BENCHMARK_CAPTURE(BM_SaturationStep, single_phase_linear, kSinglePhase, false)
    ->ArgName("transformers")->Arg(1)->Arg(20);
BENCHMARK_CAPTURE(BM_SaturationStep, single_phase_saturated, kSinglePhase, true)
    ->ArgName("transformers")->Arg(1)->Arg(20);
BENCHMARK_CAPTURE(BM_SaturationStep, five_limb_linear, kFiveLimb, false)->ArgName("transformers")->Arg(1)->Arg(20);
BENCHMARK_CAPTURE(BM_SaturationStep, five_limb_saturated, kFiveLimb, true)->ArgName("transformers")->Arg(1)->Arg(20);

}  // namespace
