// The transient recorder's cost per time step, with the case's settings
// (six analog and one digital channel, a sample every 50 us step): idle
// before its window, and recording, each step a sample to the scratch file;
// and the step after the window, which writes the COMTRADE files from the
// scratch file, per sample of the record, alone and with the data file
// written behind it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/support/alloc_counter.h"
#include "bench/support/case_files.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "models/control/comtrade_recorder.h"

namespace {

constexpr double kDelt = 50.0e-6;

struct Settings {
  std::array<int, 12> ps{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::array<int, 12> kind{0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2};
  std::array<int, 12> phase{};
  std::array<double, 12> ratio{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::array<int, 16> normal{};
  std::array<double, 12> ana{};
  std::array<double, 16> dig{};
};

void prepare() {
  STOR.allocate({200});
  STORI.allocate({20});
  for (int i = 1; i <= 200; ++i) STOR(i) = 0.0;
  for (int i = 1; i <= 20; ++i) STORI(i) = 0;
  DELT = DELT_RUN = kDelt;
  FINTIM = 1.0e6;
  IRUN = NRUNS = 1;
  IUNIT = 49;
  RESET_RECORDER_STATIONS();
}

// One step of the recorder at step k of the run.
void step(Settings& s, long k, double tstart, double tstop = 1.0e5) {
  TIME = static_cast<double>(k) * kDelt;
  FIRSTSTEP = k == 0;
  TIMEZERO = false;
  // Inputs that move from step to step at next to no cost of their own.
  const double ramp = static_cast<double>(k % 400) - 200.0;
  for (int i = 0; i < 6; ++i) s.ana[static_cast<std::size_t>(i)] = ramp + i;
  s.dig[0] = ramp > 0.0 ? 1.0 : 0.0;
  NEXC = 0;
  NSTORI = 1;
  COMTRADE_RECORDER("bench", 2, 6, 1, 50, 1, "KAVEL_Simulation ", 4, tstart, tstop, s.ana, s.dig, s.ps, s.kind, s.phase,
                    s.ratio, s.normal, 0, 0, 4096, 20, 0, 0, 0, 0, 0);
}

void BM_RecorderIdle(benchmark::State& state) {
  prepare();
  Settings s;
  long k = 0;
  step(s, k++, 1.0e4);
  const long before = allocations_on_this_thread();
  for (auto _ : state) step(s, k++, 1.0e4);
  check_no_allocations(state, before, "an idle recorder");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecorderIdle);

void BM_RecorderRecording(benchmark::State& state) {
  prepare();
  Settings s;
  long k = 0;
  // The first step opens the scratch file and prints its console lines.
  step(s, k++, 0.0);
  const int unit = STORI(3);
  long allocs = 0;
  long before = allocations_on_this_thread();
  for (auto _ : state) {
    step(s, k++, 0.0);
    // The scratch file starts again every 20000 samples, so that it stays
    // small however long the benchmark runs.
    if (k % 20000 == 0) {
      state.PauseTiming();
      allocs += allocations_on_this_thread() - before;
      if (!UNIT_REWIND(unit)) state.SkipWithError("the scratch file cannot be rewound");
      before = allocations_on_this_thread();
      state.ResumeTiming();
    }
  }
  allocs += allocations_on_this_thread() - before;
  state.counters["allocations"] = static_cast<double>(allocs);
  state.SetItemsProcessed(state.iterations());
  UNIT_CLOSE(unit);
  std::remove("bench.tmp");
  std::remove("bench.nam");
}
BENCHMARK(BM_RecorderRecording);

// The steps of a record of n samples from the first step of the run, the
// case's name file written on the first.
void record_window(Settings& s, long n, double tstop) {
  IUNIT = 49;
  for (long k = 0; k < n; ++k) {
    if (k == 0) {
      WRITE_ANA_NAMES("bench",
                      {"V1a ", "V1b ", "V1c ", "I1a ", "I1b ", "I1c ", "A7 ", "A8 ", "A9 ", "A10 ", "A11 ", "A12 "}, {},
                      {}, {});
      WRITE_DIG_NAMES({}, {}, {});
    }
    step(s, k, 0.0, tstop);
  }
}

// The files of a record of n samples (the case's window is 6000): each
// iteration records afresh, untimed, and times the step that writes them,
// or that step and the wait for the data file written behind it (as the
// run's end waits), per sample of the record. The data file is made from
// the scratch file read again, whatever the window's length.
void BM_RecorderFiles(benchmark::State& state, bool data_file_written) {
  const auto n = static_cast<long>(state.range(0));
  prepare();
  Settings s;
  const double tstop = (static_cast<double>(n) - 0.5) * kDelt;
  const QuietStdout quiet;
  for (auto _ : state) {
    state.PauseTiming();
    record_window(s, n, tstop);
    state.ResumeTiming();
    step(s, n, 0.0, tstop);
    if (data_file_written) RUN_END_FINISH();
  }
  state.SetItemsProcessed(state.iterations() * n);
  for (const char* f : {"bench.hdr", "bench.cfg", "bench.dat", "bench.tmp", "bench.nam"}) std::remove(f);
}
BENCHMARK_CAPTURE(BM_RecorderFiles, step, false)->Arg(6000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecorderFiles, data_file_written, true)->Arg(6000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
