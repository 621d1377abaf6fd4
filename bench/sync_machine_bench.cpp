// One synchronous machine per step: the model's own call in each of its two
// forms (its storage pointers set back before each call, the network left
// alone), and whole time steps of the machine feeding a three-phase R-L load
// through the step driver (the machine, the network solution of its
// subsystem, the case's output). All report ns per step; a step that
// allocates is an error.
#include <benchmark/benchmark.h>

#include "bench/support/step_timing.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/machines/sync_machine_step.h"
#include "tests/models/machines/machine_case_data.h"
#include "tests/models/machines/machine_data_file.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_case.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace {

constexpr int kStepsPerIteration = 10000;

int g_br[3];
double g_out[17];
int g_modes[2];

// The compiled case's call of its machine, released at time zero, at the
// imposed rated speed and rated field.
void machine_call() {
  double* o = g_out;
  SYNC_MACHINE(1, g_br[0], g_br[1], g_br[2], 0.0, 0, 1, 1.0, 0, 0, 376.992, 0.0, 0, 0, 1.0, 0.0, 376.992, 1.0, 0, 1.0,
               o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9], o[10], g_modes[0], g_modes[1], o[11], o[12],
               o[13], o[14], o[15], o[16]);
}

// The same machine in the data-file form on nodes 1, 2, 3.
void file_call() {
  double* o = g_out;
  SYNC_MACHINE_FILE(1, 1, 2, 3, 0.0, 10.392, 0.0, 0, 1, 1.0, 0, 0, 376.992, 0.0, 0, 0, 1.0, 0.0, 376.992, 1.0, 0, 1.0,
                    o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9], o[10], g_modes[0], g_modes[1], 1, o[11],
                    1, o[12], 1, o[13], 1, o[14], 1, o[15], 1, o[16], 0);
}

// The machine's network and its time-zero step; file: the data-file form,
// reading its records, in place of the argument form.
void build(bool file = false) {
  net_setup({.nodes = 3, .branches = 6, .storage = 400});
  for (int p = 0; p < 3; ++p) {
    if (!file) {
      g_br[p] = net_add_switch(1, p + 1, 0, 1.0, 1.0, true);
      DEFRDBR(g_br[p], 1) = true;
    }
    // About rated current at rated voltage, at 0.9 power factor.
    net_add_rlc(1, p + 1, 0, 0.9 * 0.2945, 0.436 * 0.2945 / 376.992, 0.0);
  }
  reset_standin_network();
  standin_network().record = false;
  standin_network().dsdyn_extra = file ? file_call : machine_call;
  install_standin_network(0);
  const auto begin = standin_case().dsdyn_begin;
  standin_case().dsdyn_begin = [begin, file] {
    begin();
    SETCOMPID(1, 1651809296);
    if (file) return;
    MachineCheck check;
    check.run();
    MachineSetup setup;
    setup.run();
  };
  ScratchDir dir;
  open_machine_data("sm.dat", MachineRecords{}.text());
  drive_run_start(1 << 30);
  drive_step();
  close_machine_data();
}

// Times kStepsPerIteration calls of step per iteration.
template <class Step>
void time_steps(benchmark::State& state, Step step, const char* what) {
  build();
  time_per_step(state, kStepsPerIteration, step, what);
}

void BM_SyncMachineCall(benchmark::State& state) {
  time_steps(
      state,
      [] {
        // Each call a step of its own, as in a run: the network counts the
        // models' calls within a step.
        ++ISTEP;
        NEXC = 0;
        NRTCF = NRTCI = 1;
        machine_call();
      },
      "the machine's step allocated");
}

void BM_SyncMachineFileCall(benchmark::State& state) {
  build(true);
  time_per_step(
      state, kStepsPerIteration,
      [] {
        // Each call a step of its own, as in a run: the network counts the
        // models' calls within a step.
        ++ISTEP;
        NEXC = 0;
        // The Norton terms are added to what the step found; start afresh.
        for (int n = 1; n <= 3; ++n) GNORTON(n, 1) = CNORTON(n, 1) = 0.0;
        file_call();
      },
      "the file form's step allocated");
}

void BM_SyncMachineTimeStep(benchmark::State& state) {
  time_steps(
      state, [] { drive_step(); }, "the time step allocated");
}

BENCHMARK(BM_SyncMachineCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncMachineFileCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncMachineTimeStep)->Unit(benchmark::kMillisecond);

}  // namespace
