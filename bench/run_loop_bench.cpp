// The run loop on the R-L-C case of tests/fixtures/kernel, run for 1 s of
// 50 us steps (20,001 steps, an output sample every second step written to
// the value files): every step's pointer resets, the case's walks, the
// network solution and the storage-pointer checks. Reports steps per
// second. Every operator new from step 1000 (when the file buffers have
// their working size) to the last step is counted; a run that allocates
// there, progress lines included, is reported as an error.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/support/alloc_counter.h"
#include "bench/support/case_files.h"
#include "input/alloc_arrays.h"
#include "input/case_reader.h"
#include "input/input_state.h"
#include "kernel/base/run_state.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/run/engine_main.h"
#include "kernel/run/output_files.h"
#include "kernel/run/run_loop.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"

namespace {

constexpr int kWarmSteps = 1000;

// The case, its finish time moved to 1 s.
void write_case() {
  copy_case_with_finish(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/kernel", "rlc.map", "rlc.dat",
                        "FINISH_TIME = 0.01", "FINISH_TIME = 1.0");
}

void BM_RunLoop(benchmark::State& state) {
  const ScratchDir dir;
  write_case();
  long counted = 0, mark = 0;
  standin_case().dsdyn = [&] {
    if (ISTEP == kWarmSteps) mark = allocations_on_this_thread();
    if (LASTSTEP) counted = allocations_on_this_thread() - mark;
  };
  // The progress lines go nowhere; the benchmark's report keeps stdout.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  std::FILE* sink = std::freopen("/dev/null", "w", stdout);
  // A first run builds what the process keeps (the message catalogue
  // among it); the runs measured are the steady ones.
  long last = 0;
  long steps = 0;
  const auto start_run = [] {
    IUNIT = 49;
    IRUN = NRUNS = 1;
    START_MODE = "DATA";
    CASEFILE = "rlc.map";
    OUTFILE_ON = true;
    OUTFILE_NAME = "bench";
    READDATA();
    RUN_SETUP();
  };
  bool aborted = false;
  start_run();
  RUNLOOP(false, aborted);
  for (auto _ : state) {
    state.PauseTiming();
    start_run();
    state.ResumeTiming();
    RUNLOOP(false, aborted);
    steps += NSTEPS + 1;
    last = counted;
  }
  std::fflush(stdout);
  if (sink != nullptr) ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  reset_standin_case();
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
  state.SetItemsProcessed(steps);
  state.counters["allocations"] = static_cast<double>(last);
  if (last > 0) state.SkipWithError("the run loop allocates while it steps");
}
BENCHMARK(BM_RunLoop)->Unit(benchmark::kMillisecond);

}  // namespace
