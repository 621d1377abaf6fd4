// One output row: the time and ten channels in the general form of width 23
// with 14 significant digits, as the output-channel files write every sample.
#include <benchmark/benchmark.h>

#include <string>

#include "kernel/base/fortran_format.h"

namespace {

void BM_OutputRowG23_14(benchmark::State& state) {
  double v[11];
  for (int i = 0; i < 11; ++i) v[i] = (i - 5) * 1234.56789e-3 / (i + 1);
  std::string row;
  row.reserve(300);
  for (auto _ : state) {
    row.clear();
    for (double x : v) ffmt::put_G(row, x, 23, 14);
    benchmark::DoNotOptimize(row.data());
    v[0] += 5e-6;
  }
  state.SetItemsProcessed(state.iterations() * 11);
}
BENCHMARK(BM_OutputRowG23_14);

void BM_ListDirectedReal(benchmark::State& state) {
  std::string s;
  s.reserve(64);
  double x = 0.1;
  for (auto _ : state) {
    s.clear();
    ffmt::put_list(s, x);
    benchmark::DoNotOptimize(s.data());
    x *= 1.0000001;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListDirectedReal);

}  // namespace
