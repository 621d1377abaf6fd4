// Indexed access to a BRANCHES x SUBSYS array against the same loop over a
// raw pointer: the array type must cost nothing in Release.
#include <benchmark/benchmark.h>

#include "kernel/base/array.h"

namespace {

constexpr int kBranches = 2000;
constexpr int kSubsys = 8;

void BM_IndexedBranchLoop(benchmark::State& state) {
  Array<double, 2> geq, cbr;
  geq.allocate({kBranches, kSubsys});
  cbr.allocate({kBranches, kSubsys});
  geq.fill(0.5);
  for (auto _ : state) {
    for (int ss = 1; ss <= kSubsys; ++ss)
      for (int ib = 1; ib <= kBranches; ++ib) cbr(ib, ss) = geq(ib, ss) * 2.0 + cbr(ib, ss);
    benchmark::DoNotOptimize(cbr.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBranches * kSubsys);
}
BENCHMARK(BM_IndexedBranchLoop);

void BM_RawPointerBranchLoop(benchmark::State& state) {
  Array<double, 2> geq, cbr;
  geq.allocate({kBranches, kSubsys});
  cbr.allocate({kBranches, kSubsys});
  geq.fill(0.5);
  const double* g = geq.data();
  double* c = cbr.data();
  for (auto _ : state) {
    for (int ss = 0; ss < kSubsys; ++ss)
      for (int ib = 0; ib < kBranches; ++ib)
        c[ib + ss * kBranches] = g[ib + ss * kBranches] * 2.0 + c[ib + ss * kBranches];
    benchmark::DoNotOptimize(c);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBranches * kSubsys);
}
BENCHMARK(BM_RawPointerBranchLoop);

}  // namespace
