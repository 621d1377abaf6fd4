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

#include "bench/support/case_files.h"
#include "examples/standin_case.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int kSteps = 100000;

// The example's case files, its finish time moved to kSteps steps.
void write_case() {
  copy_case_with_finish(std::filesystem::path(KAVEL_SOURCE_DIR) / "examples/rlc_switch", "rlc_switch.map",
                        "rlc_switch.dat", "FINISH_TIME = 0.08", "FINISH_TIME = 5.0");
}

void BM_ExampleRun(benchmark::State& state) {
  const bool files = state.range(0) != 0;
  const ScratchDir dir;
  write_case();
  const CaseRunTimes t =
      time_case_runs(state, {STANDIN_DSDYN_BEGIN, STANDIN_DSOUT_BEGIN, STANDIN_DSDYN, STANDIN_DSOUT},
                     "rlc_switch.map", "rlc_switch", files);
  if (t.allocations > 0) state.SkipWithError("the example's run allocates while it steps");
}
BENCHMARK(BM_ExampleRun)->ArgName("files")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
