// The number fields the run writes at every output sample: a value-file row
// (the time and ten channels in the general form of width 23 with 14
// significant digits), in the fixed form alone and with magnitudes of every
// kind (fixed and exponent forms); a recorder's scratch row (E12.6); integer
// fields of the recorder's data file; list-directed reals. Reports numbers
// per second.
#include <benchmark/benchmark.h>

#include <cmath>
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

// Waveforms from 1e-4 to 1e7, a third of them below 0.1 (exponent form),
// some changing sign from row to row.
void waveforms(double (&v)[100]) {
  for (int i = 0; i < 100; ++i) v[i] = std::sin(0.1 * (i + 1)) * std::pow(10.0, (i + 1) % 12 - 4);
}

void BM_OutputRowsG23_14Mixed(benchmark::State& state) {
  double v[100];
  waveforms(v);
  std::string row;
  row.reserve(2600);
  for (auto _ : state) {
    row.clear();
    for (double x : v) ffmt::put_G(row, x, 23, 14);
    benchmark::DoNotOptimize(row.data());
    for (int i = 0; i < 100; i += 7) v[i] *= -1.0000001;
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_OutputRowsG23_14Mixed);

void BM_RecorderScratchE12_6(benchmark::State& state) {
  double v[100];
  waveforms(v);
  std::string row;
  row.reserve(1400);
  for (auto _ : state) {
    row.clear();
    for (double x : v) ffmt::put_E(row, x, 12, 6);
    benchmark::DoNotOptimize(row.data());
    for (int i = 0; i < 100; i += 7) v[i] *= -1.0000001;
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_RecorderScratchE12_6);

void BM_IntegerFields(benchmark::State& state) {
  long long v[100];
  for (int i = 0; i < 100; ++i) v[i] = static_cast<long long>(std::sin(0.1 * (i + 1)) * 99999.0);
  std::string row;
  row.reserve(800);
  for (auto _ : state) {
    row.clear();
    for (long long x : v) ffmt::put_I(row, x, 6);
    benchmark::DoNotOptimize(row.data());
    for (int i = 0; i < 100; i += 7) v[i] = -v[i] + 1;
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_IntegerFields);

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
