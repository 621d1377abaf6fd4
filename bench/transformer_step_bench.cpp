// The transformer step of one subsystem, DSMDYN, with 1 and with 50
// two-winding transformers on a 101-node subsystem: history currents of
// every winding and their injection at the winding nodes, as the network
// solution calls it at every history pass. The figure is the time of one
// call; every operator new inside the calls is counted, and calls that
// allocate are reported as an error.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/support/alloc_counter.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_step.h"
#include "tests/support/network_fixture.h"

namespace {

constexpr int kNodes = 101;

// Transformer t from node t to node t + 1 (winding 1) and from node t + 1
// to ground (winding 2), with solved voltages and winding currents set.
void build(int n) {
  net_setup({.nodes = kNodes, .branches = 1, .windings = 2, .trafos = n});
  for (int t = 1; t <= n; ++t)
    net_add_transformer(1, {{t, t + 1}, {t + 1, 0}}, {{0.4, 0.01}, {0.01, 0.1}}, {{1.0, 0.49}, {0.49, 0.25}});
  NBUS(1) = kNodes;
  for (int j = 1; j <= kNodes; ++j) VNODE(j, 1) = std::sin(0.1 * j);
  for (int t = 1; t <= n; ++t) {
    XFMR_IW(1, t) = 0.01 * t;
    XFMR_IW(2, t) = -0.02 * t;
  }
}

void BM_TransformerStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  build(n);
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    DSMDYN(1);
    benchmark::DoNotOptimize(HISTNODE.data());
    benchmark::ClobberMemory();
  }
  check_no_allocations(state, before, "the transformer step allocated");
  state.SetItemsProcessed(state.iterations() * n);
  net_release();
}

BENCHMARK(BM_TransformerStep)->ArgName("transformers")->Arg(1)->Arg(50);

}  // namespace
