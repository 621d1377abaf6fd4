// A model's slot taking through the checked pointer calls against bare
// pointer arithmetic: the overflow check must cost next to nothing.
#include <benchmark/benchmark.h>

#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"

namespace {

constexpr int kModels = 1000;
constexpr int kSlots = 11;

void prepare() { STORF.allocate({kModels * kSlots}); }

void BM_TakeStorfChecked(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    NSTORF = 1;
    for (int m = 0; m < kModels; ++m) {
      const int f = TAKE_STORF(kSlots);
      STORF(f) += 1.0;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kModels);
}
BENCHMARK(BM_TakeStorfChecked);

void BM_TakeStorfBare(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    NSTORF = 1;
    for (int m = 0; m < kModels; ++m) {
      const int f = NSTORF;
      NSTORF += kSlots;
      STORF(f) += 1.0;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kModels);
}
BENCHMARK(BM_TakeStorfBare);

}  // namespace
