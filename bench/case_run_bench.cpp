// The compiled case on its shipped data set, run in-process by the run loop
// with the case's own routines: 20,000 steps of 50 us (one simulated
// second) and the output files, in three forms: quiet (no recorder window,
// no fault, no trip), recording (all five recorders over the whole run) and
// the data set as shipped (the fault, the trips and the recorders' window).
// Reports steps per second and the wall time per simulated second, and the
// operator news from step 1000 to the last step (the recorders' files are
// opened and written once, at the end of their window).
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/support/case_files.h"
#include "case/case_modules.h"
#include "tests/support/case_data_set.h"
#include "tests/support/scratch_dir.h"

namespace {


using Edits = std::vector<std::pair<std::string, std::string>>;

// Operator controls of the three forms (recorder start 11 and end 15,
// fault type 20, trip times 21 and 24).
Edits form_edits(int form) {
  switch (form) {
    case 0:
      return {{"\n 11 0.55\n", "\n 11 10\n"}, {"\n 20 1\n", "\n 20 0\n"}};
    case 1:
      return {{"\n 11 0.55\n", "\n 11 0.0\n"}, {"\n 15 0.85\n", "\n 15 10\n"}, {"\n 20 1\n", "\n 20 0\n"}};
    default:
      return {};
  }
}

void BM_CaseRun(benchmark::State& state) {
  const ScratchDir dir;
  copy_case_data_set(form_edits(static_cast<int>(state.range(0))), false);
  const CaseRunTimes t = time_case_runs(state, {MAIN_DSDYN_BEGIN, MAIN_DSOUT_BEGIN, MAIN_DSDYN, MAIN_DSOUT},
                                        "case.map", "out", true);
  if (t.aborted) state.SkipWithError("the case's run was aborted");
  if (state.range(0) == 0 && t.allocations > 0) state.SkipWithError("the quiet case allocates while it steps");
}
BENCHMARK(BM_CaseRun)->ArgName("form")->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
