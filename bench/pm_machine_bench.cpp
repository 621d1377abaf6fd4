// One permanent-magnet machine per step, in each of its two forms: the
// model's own call with its storage pointers set back before each call, the
// terminal voltages held at a balanced set and the network left alone.
// Both report ns per step; a step that allocates is an error.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/support/step_timing.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/machines/pm_machine.h"
#include "tests/models/machines/machine_data_file.h"
#include "tests/support/network_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int kStepsPerIteration = 10000;

int g_ss = 1, g_br[3], g_rc[3], g_node[3] = {1, 2, 3};
double g_speed = 1.0, g_te = 0.0;

void branch_call() { PM_MACHINE_RUN(g_ss, g_br[0], g_br[1], g_br[2], g_rc[0], g_rc[1], g_rc[2], g_speed, g_te); }
void node_call() { PM_MACHINE(g_ss, g_node, g_rc[0], g_rc[1], g_rc[2], g_speed, g_te); }

// The network, both machines' time-zero steps (the node form reading its
// data lines) and the terminal voltages.
void build() {
  net_setup({.nodes = 3, .branches = 9, .storage = 64});
  for (int p = 0; p < 3; ++p) {
    g_br[p] = net_add_rlc(1, p + 1, 0, 1.0, 0.0, 0.0);
    g_rc[p] = net_add_rlc(1, p + 1, 0, 1.0, 0.0, 0.0);
  }
  for (int p = 0; p < 3; ++p) VNODE(p + 1, 1) = 8.0 * std::sin(0.4 - p * 2.0943951023931953);
  double v = 10.0, s = 10.0, f = 50.0, xd = 1.0, xq = 0.6, xkd = 1.05, xkq = 0.65, xl = 0.1, ra = 0.01, rkd = 0.02,
         rkq = 0.03, psi = 1.0, rph = 0.0, rrc = 100.0, trc = 5.0;
  NRTCF = NSTORF = 1;
  PM_MACHINE_SETUP(v, s, f, xd, xq, xkd, xkq, xl, ra, rkd, rkq, psi, rph, rrc, trc);
  {
    ScratchDir dir;
    open_machine_data("pm.dat", "10 0.57735 314.159\n1 0.6 0.9 0.5 1.05 0.65 0.1\n0.01 0.02 0.03\n1.4\n2000\n100 5\n");
    NRTCF = NSTORF = 1;
    branch_call();
    node_call();
    close_machine_data();
  }
  net_next_step();
}

void BM_PmMachineRun(benchmark::State& state) {
  build();
  time_per_step(
      state, kStepsPerIteration,
      [] {
        // Each call a step of its own, as in a run: the network counts the
        // models' calls within a step.
        ++ISTEP;
        NRTCF = NSTORF = 1;
        branch_call();
      },
      "the branch form's step allocated");
}

void BM_PmMachineNode(benchmark::State& state) {
  build();
  time_per_step(
      state, kStepsPerIteration,
      [] {
        NSTORF = 11;
        node_call();
      },
      "the node form's step allocated");
}

BENCHMARK(BM_PmMachineRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PmMachineNode)->Unit(benchmark::kMillisecond);

}  // namespace
