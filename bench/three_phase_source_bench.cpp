// One three-phase source behind sequence impedances per step, as the
// compiled case runs it (the first source's data, mode 0, the zero sequence
// on): the model's own call (its storage pointers set back before each
// call, the network left alone), and whole time steps of the source feeding
// a balanced R-L load through the step driver; the same for the
// one-routine source on nodes, which injects at the terminals in place of
// the six branches. All report ns per step; a step that allocates is an
// error.
#include <benchmark/benchmark.h>

#include "bench/support/step_timing.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/sources/three_phase_source.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_case.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace {

constexpr int kStepsPerIteration = 10000;

int g_ph[3], g_cp[3];
double g_out[4];

void source_call() {
  ESYS65_B_RUN(1, g_ph[0], g_ph[1], g_ph[2], g_cp[0], g_cp[1], g_cp[2], 1, 1, 2, 3, 0, 60.0, 230.0, 0.05, 1.0, 1.0, 1.0,
               0.0, 1.0, 0.02, 0.05, 1.0, 0.02, 0.05, g_out[0], g_out[1], g_out[2], g_out[3]);
}

// Terminals 1, 2, 3: the phase branches from ground, the coupling branches
// between the terminals, and a load of 60 ohm and 50 mH per phase.
void build() {
  net_setup({.nodes = 3, .branches = 9, .storage = 128});
  for (int p = 0; p < 3; ++p) g_ph[p] = net_add_switch(1, 0, p + 1, 1.0, 1.0, true);
  for (int p = 0; p < 3; ++p) g_cp[p] = net_add_switch(1, p + 1, p == 2 ? 1 : p + 2, 1.0, 0.0, false);
  for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 1, 0, 60.0, 0.05, 0.0);
  reset_standin_network();
  standin_network().record = false;
  standin_network().dsdyn_extra = source_call;
  install_standin_network(0);
  const auto begin = standin_case().dsdyn_begin;
  standin_case().dsdyn_begin = [begin] {
    begin();
    SETCOMPID(1, 1888461397);
    double r1 = 0.0, l1 = 0.0, r0 = 0.0, l0 = 0.0;
    SOURCE3R(0, 1, 6.1, 16.7, 2.7, 8.37, 60.0, r1, l1, r0, l0);
    ESYS65_B_SETUP(3, 4, 0, 1, 0, 1, g_ph[0], g_ph[1], g_ph[2], g_cp[0], g_cp[1], g_cp[2], 60.0, 60.0, 0.0, 1.0, 0.0,
                   0.0, 100.0, 230.0, 230.0, 1.0, 80.0, 2.0, r1, 1.0e10, l1, 1.0, 80.0, r0, l0);
  };
  drive_run_start(1 << 30);
  drive_step();
}

void nodal_call() {
  double i[3];
  ESYS65(1, 1, 2, 3, 0, 1, 1, 2, 3, -1.0e10, 6.1, 0.0443, 28.6, 0.0245, 60.0, 60.0, 0, 230.0, 0.05, 1.0, 1.0, 1.0, 0.0,
         230.0, 100.0, 1.0, 230.0, 0.02, 0.05, 1.0, 0.02, 0.05, 1, g_out[0], g_out[1], g_out[2], g_out[3], i[0], i[1],
         i[2]);
}

// The load alone on terminals 1, 2, 3, the source set up in the first step.
void build_nodal() {
  net_setup({.nodes = 3, .branches = 3, .storage = 128});
  for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 1, 0, 60.0, 0.05, 0.0);
  reset_standin_network();
  standin_network().record = false;
  standin_network().dsdyn_extra = nodal_call;
  install_standin_network(0);
  drive_run_start(1 << 30);
  drive_step();
}

// Times kStepsPerIteration calls of step per iteration.
template <class Step>
void time_steps(benchmark::State& state, Step step, const char* what) {
  build();
  time_per_step(state, kStepsPerIteration, step, what);
  net_release();
}

void BM_ThreePhaseSourceCall(benchmark::State& state) {
  time_steps(
      state,
      [] {
        NEXC = 0;
        NRTCF = NRTCL = 1;
        source_call();
      },
      "the source's step allocated");
}

void BM_ThreePhaseSourceTimeStep(benchmark::State& state) {
  time_steps(
      state, [] { drive_step(); }, "the time step allocated");
}

void BM_NodalSourceTimeStep(benchmark::State& state) {
  build_nodal();
  time_per_step(
      state, kStepsPerIteration, [] { drive_step(); }, "the time step allocated");
  net_release();
}

BENCHMARK(BM_ThreePhaseSourceCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreePhaseSourceTimeStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodalSourceTimeStep)->Unit(benchmark::kMillisecond);

}  // namespace
