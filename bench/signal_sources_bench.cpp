// The per-step cost of the signals taken from data and of the harmonic
// test signal: a time series read from its file at one row per step, an
// x-y table read from its file with the input moving forward a row every
// ten steps (back to the top once per pass), and the sum of 50 harmonics.
// Each item is one step after time zero.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/support/model_steps.h"
#include "input/input_state.h"
#include "kernel/base/run_state.h"
#include "models/control/file_tables.h"
#include "models/control/signal_generators.h"

namespace {

constexpr int kSteps = 1;  // per call
constexpr int kRows = 20000;

// A folder of this program's own for the data files.
std::filesystem::path data_folder() {
  const std::filesystem::path p = std::filesystem::temp_directory_path() / ("kavel_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(p);
  return p;
}

void BM_HarmonicSignal50(benchmark::State& state) {
  run_model_steps(
      state, {.nodes = 1, .branches = 1}, kSteps, [] {},
      [] { benchmark::DoNotOptimize(SGEN11(50, 1.0, 50.0, 1, 0, 1 << 20, 0.0)); }, "SGEN11 allocates");
}
BENCHMARK(BM_HarmonicSignal50);

void BM_SeriesOneRowPerStep(benchmark::State& state) {
  const std::filesystem::path file = data_folder() / "series.txt";
  {
    std::ofstream f(file);
    f << "two signals at 20 kHz\n";
    for (int k = 0; k < kRows; ++k) f << std::sin(0.01 * k) << ' ' << 0.5 * k << '\n';
  }
  const std::string name = file.string();
  IUNIT = 49;
  run_model_steps(
      state, {.nodes = 1, .branches = 1, .delt = 50.0e-6}, kSteps, [] {},
      [&name] {
        double out[2];
        FILEREAD(name, 1, 2, 1, 1, 20000.0, out);
        benchmark::DoNotOptimize(out[0]);
      },
      "FILEREAD allocates");
  std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_SeriesOneRowPerStep);

void BM_TableForward(benchmark::State& state) {
  const std::filesystem::path file = data_folder() / "table.txt";
  {
    std::ofstream f(file);
    f << "! x, then two outputs\n";
    for (int k = 0; k <= 2000; ++k) f << k << ' ' << std::cos(0.01 * k) << ' ' << 2 * k << '\n';
  }
  const std::string name = file.string();
  IUNIT = 49;
  run_model_steps(
      state, {.nodes = 1, .branches = 1}, kSteps, [] {},
      [&name] {
        double out[10];
        XYTABLE(name, 1, 2, 0, std::fmod(0.1 * ISTEP, 2000.0), out);
        benchmark::DoNotOptimize(out[0]);
      },
      "XYTABLE allocates");
  std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_TableForward);

}  // namespace
