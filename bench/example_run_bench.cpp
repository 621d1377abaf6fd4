// The shipped example run in-process by the run loop with the example's
// stand-in case: its network read from examples/rlc_switch (three nodes,
// six branches, a computed sine source, a switch that closes at 25 ms and
// opens at 50.13 ms), its finish time moved to 5 s for 100,000 steps of
// 50 us, its output files written as the example writes them (a row every
// second step) or not at all. Reports steps per second and the wall time
// per simulated second. Every operator new from step 1000 (when the file
// buffers have their working size) to the last step is counted; a run that
// allocates there is reported as an error.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/support/alloc_counter.h"
#include "bench/support/case_files.h"
#include "examples/standin_case.h"
#include "kernel/base/run_state.h"
#include "kernel/run/run_loop.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"

namespace {

constexpr int kSteps = 100000;
constexpr int kWarmSteps = 1000;

// The example's case files, its finish time moved to kSteps steps.
void write_case() {
  copy_case_with_finish(std::filesystem::path(KAVEL_SOURCE_DIR) / "examples/rlc_switch", "rlc_switch.map",
                        "rlc_switch.dat", "FINISH_TIME = 0.08", "FINISH_TIME = 5.0");
}

void BM_ExampleRun(benchmark::State& state) {
  const bool files = state.range(0) != 0;
  const ScratchDir dir;
  write_case();
  long counted = 0, mark = 0;
  reset_standin_case();
  standin_case().dsdyn_begin = STANDIN_DSDYN_BEGIN;
  standin_case().dsout_begin = STANDIN_DSOUT_BEGIN;
  standin_case().dsdyn = [&] {
    if (ISTEP == kWarmSteps) mark = allocations_on_this_thread();
    STANDIN_DSDYN();
  };
  standin_case().dsout = [&] {
    STANDIN_DSOUT();
    if (LASTSTEP) counted = allocations_on_this_thread() - mark;
  };
  long last = 0, steps = 0;
  double simulated = 0.0;  // s per run
  {
    const QuietStdout quiet;
    // A first run builds what the process keeps; the runs measured are the
    // steady ones.
    bool aborted = false;
    start_case_run("rlc_switch.map", "rlc_switch", files);
    RUNLOOP(false, aborted);
    for (auto _ : state) {
      state.PauseTiming();
      start_case_run("rlc_switch.map", "rlc_switch", files);
      state.ResumeTiming();
      RUNLOOP(false, aborted);
      steps = NSTEPS + 1;
      simulated = NSTEPS * DELT;
      last = counted;
    }
  }
  reset_standin_case();
  release_case_runs();
  using benchmark::Counter;
  state.counters["steps/s"] = Counter(static_cast<double>(steps), Counter::kIsIterationInvariantRate);
  state.counters["wall s per simulated s"] = Counter(simulated, Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(last);
  if (last > 0) state.SkipWithError("the example's run allocates while it steps");
}
BENCHMARK(BM_ExampleRun)->ArgName("files")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
