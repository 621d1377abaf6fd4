// The run loop on the R-L-C case of tests/fixtures/kernel, run for 1 s of
// 50 us steps (20,001 steps, an output sample every second step written to
// the value files): every step's pointer resets, the case's walks, the
// network solution and the storage-pointer checks. Reports steps per
// second. Every operator new from step 1000 (when the file buffers have
// their working size) to the last step is counted; a run that allocates
// there, progress lines included, is reported as an error.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/support/alloc_counter.h"
#include "bench/support/case_files.h"
#include "kernel/base/run_state.h"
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
  long last = 0;
  long steps = 0;
  {
    const QuietStdout quiet;
    // A first run builds what the process keeps (the message catalogue
    // among it); the runs measured are the steady ones.
    bool aborted = false;
    start_case_run("rlc.map", "bench", true);
    RUNLOOP(false, aborted);
    for (auto _ : state) {
      state.PauseTiming();
      start_case_run("rlc.map", "bench", true);
      state.ResumeTiming();
      RUNLOOP(false, aborted);
      steps += NSTEPS + 1;
      last = counted;
    }
  }
  reset_standin_case();
  release_case_runs();
  state.SetItemsProcessed(steps);
  state.counters["allocations"] = static_cast<double>(last);
  if (last > 0) state.SkipWithError("the run loop allocates while it steps");
}
BENCHMARK(BM_RunLoop)->Unit(benchmark::kMillisecond);

}  // namespace
