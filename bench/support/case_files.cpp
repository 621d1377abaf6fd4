#include "bench/support/case_files.h"

#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "bench/support/alloc_counter.h"
#include "input/alloc_arrays.h"
#include "input/case_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/run_state.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/run/engine_main.h"
#include "kernel/run/output_files.h"
#include "kernel/run/run_loop.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/standin_case.h"
#include "tests/support/step_driver.h"

void copy_case_with_finish(const std::filesystem::path& from, const std::string& map, const std::string& page,
                           const std::string& finish_line, const std::string& finish) {
  std::filesystem::copy_file(from / page, page);
  std::ifstream in(from / map);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  text.replace(text.find(finish_line), finish_line.size(), finish);
  std::ofstream(map) << text;
}

void start_case_run(const std::string& map, const std::string& out, bool files) {
  IUNIT = 49;
  IRUN = NRUNS = 1;
  START_MODE = "DATA";
  CASEFILE = map;
  OUTFILE_ON = files;
  OUTFILE_NAME = out;
  // Each run reads its case afresh, as the engine's runs do.
  NXFMR = 0;
  NTLINE = NTLINE_PH = NTLINE_MFDTD = 0;
  READDATA();
  RUN_SETUP();
}

void release_case_runs() {
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
}

QuietStdout::QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
  std::fflush(stdout);
  sink_ = std::freopen("/dev/null", "w", stdout);
}

QuietStdout::~QuietStdout() {
  std::fflush(stdout);
  if (sink_ != nullptr) ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

void start_case_from_data(const std::string& casefile) {
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
  IUNIT = 49;
  IRUN = NRUNS = 1;
  START_MODE = "DATA";
  CASEFILE = casefile;
  reset_standin_case();
  READDATA();
  drive_case_run(1 << 30);
  drive_step();
}

namespace {

// The files of the working folder, by name.
std::set<std::string> folder_files() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename().string());
  return names;
}

// Removes what a run wrote (every file not in `inputs`), as the case's run
// script removes the files of the run before: a run writes new files, and
// replacing the last run's files costs the system more than writing them.
void remove_run_outputs(const std::set<std::string>& inputs) {
  for (const std::string& f : folder_files())
    if (!inputs.contains(f)) std::filesystem::remove(f);
}

}  // namespace

CaseRunTimes time_case_runs(benchmark::State& state, const CaseRunHooks& hooks, const std::string& map,
                            const std::string& out, bool files) {
  constexpr int kWarmSteps = 1000;
  long counted = 0, mark = 0;
  reset_standin_case();
  standin_case().dsdyn_begin = hooks.dsdyn_begin;
  standin_case().dsout_begin = hooks.dsout_begin;
  standin_case().dsdyn = [&] {
    if (ISTEP == kWarmSteps) mark = allocations_on_this_thread();
    hooks.dsdyn();
  };
  standin_case().dsout = [&] {
    hooks.dsout();
    if (LASTSTEP) counted = allocations_on_this_thread() - mark;
  };
  CaseRunTimes t;
  long steps = 0;
  double simulated = 0.0;  // s per run
  {
    const QuietStdout quiet;
    const std::set<std::string> inputs = folder_files();
    // A first run builds what the process keeps; the runs measured are the
    // steady ones.
    start_case_run(map, out, files);
    RUNLOOP(false, t.aborted);
    for (auto _ : state) {
      state.PauseTiming();
      remove_run_outputs(inputs);
      start_case_run(map, out, files);
      state.ResumeTiming();
      RUNLOOP(false, t.aborted);
      steps = NSTEPS + 1;
      simulated = NSTEPS * DELT;
      t.allocations = counted;
    }
  }
  reset_standin_case();
  release_case_runs();
  using benchmark::Counter;
  state.counters["steps/s"] = Counter(static_cast<double>(steps), Counter::kIsIterationInvariantRate);
  state.counters["wall s per simulated s"] = Counter(simulated, Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(t.allocations);
  return t;
}
