// Six three-phase travelling-wave lines in a chain of seven subsystems (a
// source in the first, resistive loads in every other), read from case
// files and stepped in-process. BM_LineCalls times the lines' own per-step
// calls (the history sources before the solution and the end currents
// after it); BM_TimeStepsWithLines whole time steps of the case. Each
// iteration runs 10,000 steps; every operator new inside them is counted
// and a step that allocates is reported as an error.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "bench/support/alloc_counter.h"
#include "bench/support/case_files.h"
#include "input/alloc_arrays.h"
#include "input/case_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/lines/line_arrays.h"
#include "models/lines/line_history.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"
#include "tests/support/step_driver.h"

namespace {

constexpr int kSteps = 10000;
constexpr int kLines = 6;

// One page per subsystem; the lines stand on the last page, where every
// end node is known.
void write_case() {
  std::ostringstream map;
  map << "DIMENSIONS:\n NODES = 3\n SUBSYS = " << kLines + 1
      << "\n BRANCHES = 6\n NNODES = 64\n NPAGES = " << kLines + 1
      << "\nPARAMETERS:\n TITLE = 'six lines'\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n FINISH_TIME = "
         "1.0\nSUBSYSDIM:\n "
      << kLines + 1;
  for (int s = 1; s <= kLines + 1; ++s) map << " 3";
  map << "\n";
  for (int s = 1; s <= kLines + 1; ++s) map << "MAP: page" << s << ".dat\n " << s << " 3 1 2 3\n";
  map << "ENDCASE:\n";
  ScratchDir::write("lines.map", map.str());

  ScratchDir::write("page1.dat",
                    "BRANCHES:\n 0 1 E 100.0\n 0 2 E -50.0\n 0 3 E -50.0\n 1 0 R 1000.0\n 2 0 R 1000.0\n"
                    " 3 0 R 1000.0\nENDPAGE\n");
  for (int s = 2; s <= kLines + 1; ++s) {
    std::ostringstream page;
    page << "BRANCHES:\n 1 0 R 900.0\n 2 0 R 900.0\n 3 0 R 900.0\n";
    if (s == kLines + 1) {
      page << "GLOBAL_TLINES:\n";
      for (int k = 1; k <= kLines; ++k)
        page << " 3 0 " << k << " " << k + 1 << " 0.0 1000.0 100.0 0.5 0.5\n"
             << " 1 1 1.1 600.0 0.3 0.3 /\n 2 2 1.0 300.0 0.05 0.1 /\n 3 3 1.0 300.0 0.05 0.1 /\n";
    }
    page << "ENDPAGE\n";
    ScratchDir::write("page" + std::to_string(s) + ".dat", page.str());
  }
}

// Runs `step` kSteps times per iteration on the case, counting allocations.
template <class Step>
void time_steps(benchmark::State& state, Step step) {
  const ScratchDir dir;
  write_case();
  start_case_from_data("lines.map");
  long allocated = 0, steps = 0;
  for (auto _ : state) {
    const long before = allocations_on_this_thread();
    for (int k = 0; k < kSteps; ++k) step();
    allocated += allocations_on_this_thread() - before;
    steps += kSteps;
    benchmark::DoNotOptimize(CCNODE.data());
    benchmark::DoNotOptimize(TL_VEND.data());
    benchmark::DoNotOptimize(VNODE.data());
    benchmark::ClobberMemory();
  }
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["allocations"] = static_cast<double>(allocated);
  state.counters["lines"] = NTLINE;
  if (allocated != 0) state.SkipWithError("the time step allocated");
}

void BM_LineCalls(benchmark::State& state) {
  time_steps(state, [] {
    TLINE_HIST();
    TLINE_INDEX();
  });
}

void BM_TimeStepsWithLines(benchmark::State& state) {
  time_steps(state, [] { drive_step(); });
}

BENCHMARK(BM_LineCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeStepsWithLines)->Unit(benchmark::kMillisecond);

}  // namespace
