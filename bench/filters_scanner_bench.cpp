// The per-step cost of the on-line frequency scanner and of the
// transfer-function block. The scanner is timed per period of its base
// frequency at the longest step it accepts for 255 harmonics (512 steps per
// period), for every harmonic count with its anti-aliasing filter off and
// on; the block at order 10 per call, its matrices built at time zero.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/support/model_steps.h"
#include "kernel/base/run_state.h"
#include "models/control/frequency_scanner.h"
#include "models/control/transfer_functions.h"

namespace {

constexpr double kF0 = 50.0;
constexpr int kStepsPerPeriod = 512;

void BM_Scanner(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int aaf = static_cast<int>(state.range(1));
  static double mag[255], ph[255];
  run_model_steps(
      state, {.nodes = 1, .branches = 1, .storage = 2048, .delt = 1.0 / (kStepsPerPeriod * kF0)}, kStepsPerPeriod,
      [] {},
      [n, aaf] {
        const double w = 2.0 * 3.141592653589793 * kF0 * TIME;
        int sample = 0;
        double dc = 0.0;
        ON_LINE_FFT(0, 0, n, aaf, 0, kF0, 1.0 + std::cos(w) + 0.2 * std::cos(5.0 * w + 0.3), sample, mag, ph, dc);
        benchmark::DoNotOptimize(dc);
      },
      "ON_LINE_FFT allocates");
  // Items are base periods.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Scanner)->ArgsProduct({{7, 15, 31, 63, 127, 255}, {0, 1}})->ArgNames({"harmonics", "filter"});

void BM_TransferFunctionOrder10(benchmark::State& state) {
  // A tenth-order Butterworth low-pass at 10 rad/s in powers of s; the
  // block reads (and reorders) its coefficients only when it rebuilds.
  const double butter10[11] = {1.0,         6.3924532215, 20.4317291, 42.8020611, 64.8823963, 74.2334292,
                               64.8823963, 42.8020611,   20.4317291, 6.3924532215, 1.0};
  double num[11] = {1.0}, den[11];
  for (int k = 0; k <= 10; ++k) den[k] = butter10[k] * std::pow(0.1, k);
  run_model_steps(
      state, {.nodes = 1, .branches = 1, .storage = 256}, 1, [] {},
      [&] {
        const double x0[10] = {};
        double y = 0.0;
        TFDN10(10, num, den, x0, 1, TIMEZERO ? 1 : 0, std::sin(314.0 * TIME), y);
        benchmark::DoNotOptimize(y);
      },
      "TFDN10 allocates");
}
BENCHMARK(BM_TransferFunctionOrder10);

}  // namespace
