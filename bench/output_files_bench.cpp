// Writing output-channel rows: 100,000 samples of 100 channels (ten value
// files of the time and ten channels each), as the run loop does at every
// output sample. Reports rows (samples) per second. Every operator new
// while the rows are written is counted; rows that allocate are reported
// as an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <new>

#include "bench/support/alloc_counter.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/output_channels.h"
#include "kernel/run/output_files.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int kChannels = 100;
// Rows written before the count starts: the write buffers of the files
// reach their working size over the first rows.
constexpr int kWarmRows = 1000;
constexpr int kRows = 100000;

// state.range(0) channels of every ten hold values the files cannot hold
// (no number, an infinity, beyond the limit): they are limited and, with
// the files open, counted for the run's end.
void BM_WriteOutputRows(benchmark::State& state) {
  const ScratchDir dir;
  PGB.allocate({kChannels});
  PGBNAME.allocate({kChannels});
  PGBNAME.fill(Text200("PGB"));
  NPGBS = kChannels;
  LASTRUN = true;
  IRUN = 1;
  RELABEL_TIME = false;
  SNAP_IIISNP = 0;
  DELT = 50e-6;
  TITLE = "output row benchmark";
  OUTFILE_NAME = "bench";
  IUNIT = 49;
  IOUTUNIT = 0;
  OUTPUTFILE(outmode::OPEN);

  // Waveforms of every magnitude, so that both the fixed and the exponent
  // forms are written.
  const auto beyond = static_cast<int>(state.range(0));
  auto fill = [beyond](int i) {
    const int k = i % 10;
    if (k < beyond) {
      PGB(i) = k % 3 == 0 ? std::nan("") : k % 3 == 1 ? -HUGE_VAL : 1.0e120;
      return true;
    }
    return false;
  };
  for (int i = 1; i <= kChannels; ++i)
    if (!fill(i)) PGB(i) = std::sin(0.1 * i) * std::pow(10.0, i % 12 - 4);
  for (ISTEP = 0; ISTEP < kWarmRows; ++ISTEP) OUTPUTFILE(outmode::ROW);
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    for (int i = 1; i <= kChannels; ++i)
      if (!fill(i) && i % 7 == 1) PGB(i) *= -1.0000001;
    OUTPUTFILE(outmode::ROW);
    ++ISTEP;
  }
  const long allocations = allocations_on_this_thread() - before;
  OUTPUTFILE(outmode::CLOSE);
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations > 0) state.SkipWithError("writing rows allocates");
  CLOSE_ALL_UNITS();
  IUNIT = 49;
  IOUTUNIT = 0;
}
BENCHMARK(BM_WriteOutputRows)->Arg(0)->Arg(1)->Arg(10)->Iterations(kRows)->Unit(benchmark::kMicrosecond);

}  // namespace
