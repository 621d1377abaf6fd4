// One induction machine per step, in each of its two forms, with one and
// with four rotor circuits: the model's own call with its storage pointers
// set back before each call, the terminal voltages held at a balanced set
// and the network left alone. The saturation factors either stand still or
// are made to move every step (the stored factor is cleared before each
// call, so the inductance matrix is rebuilt and inverted every step). Both
// report ns per step; a step that allocates is an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>

#include "bench/support/step_timing.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/machines/induction_machine.h"
#include "tests/support/network_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int kStepsPerIteration = 10000;
constexpr double kWb = 314.1592653589793;

const double kR[5] = {0.01, 0.02, 0.03, 0.04, 0.05};
const double kX[12] = {3.0, 0.08, 0.08, 0.1, 0.12, 0.14, 0.02, 0.01, 0.01, 0.015, 0.01, 0.01};
// A saturating magnetising curve, a linear leakage curve.
const double kMx[10] = {0.0, 0.2, 0.5, 2.0, -1.0}, kMy[10] = {0.0, 0.2, 0.35, 0.6, -1.0};
const double kLx[10] = {0.0, 1.0, -1.0}, kLy[10] = {0.0, 1.0, -1.0};

int g_m = 0;
int g_s[3], g_d[3];

void branch_call() { INDUCMC_RUN(1, g_s[0], g_s[1], g_s[2], g_d[0], g_d[1], g_d[2], 0, 0, 0, 0, 0, 0, 0.98, 2, 0.0); }
void node_call() { INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 0.98, 2, 0.0, g_m); }

std::string data_lines() {
  std::ostringstream o;
  o.precision(17);
  for (double v : kR) o << v << ' ';
  o << '\n';
  for (double v : kX) o << v << ' ';
  o << "\n2 6.6 " << kWb << "\n0.4 0 1\n";
  for (int k = 0; k < 10; ++k) o << kMx[k] << ' ' << kMy[k] << ' ';
  o << '\n';
  for (int k = 0; k < 10; ++k) o << kLx[k] << ' ' << kLy[k] << ' ';
  o << '\n';
  return o.str();
}

// The network, both machines' time-zero steps (the node form reading its
// data lines), the terminal voltages and a thousand steps to saturate.
void build(int m) {
  g_m = m;
  net_setup({.nodes = 3, .branches = 6, .storage = 400, .delt = 20.0e-6});
  for (int p = 0; p < 3; ++p) {
    g_s[p] = net_add_rlc(1, p + 1, 0, 1.0, 0.0, 0.0);
    g_d[p] = net_add_rlc(1, p + 1, 0, 1.0, 0.0, 0.0);
  }
  for (int p = 0; p < 3; ++p) VNODE(p + 1, 1) = 5.4 * std::cos(0.4 - p * 2.0943951023931953);
  NRTCF = NRTCI = NSTORF = 1;
  NEXC = 0;
  INDUCMC_SETUP(m, 2.0, 6.6, kWb, 0.4, 0.0, 1.0, 20.0, 10.0, kR, kX, kLx, kLy, kMx, kMy);
  ScratchDir dir;
  ScratchDir::write("im.dat", data_lines());
  IUNIT = 49;
  FILENAME = "im.dat";
  OPENFILE();
  for (int k = 0; k < 1000; ++k) {
    NRTCF = NRTCI = NSTORF = 1;
    NEXC = 0;
    branch_call();
    node_call();
    if (k == 0) net_next_step();
    TIME = (k + 1) * DELT;
  }
  CLOSE_ALL_UNITS();
  IUNIT = 49;
}

// Arguments: m, and 1 to make the saturation factors move every step.
void BM_InductionMachineRun(benchmark::State& state) {
  build(static_cast<int>(state.range(0)));
  const bool moving = state.range(1) != 0;
  time_per_step(
      state, kStepsPerIteration,
      [moving] {
        // Each call a step of its own, as in a run: the network counts the
        // models' calls within a step.
        ++ISTEP;
        NRTCF = NRTCI = 1;
        NEXC = 0;
        if (moving) STOR(63) = 0.0;
        branch_call();
      },
      "the branch form's step allocated");
}

void BM_InductionMachineNode(benchmark::State& state) {
  build(static_cast<int>(state.range(0)));
  const bool moving = state.range(1) != 0;
  time_per_step(
      state, kStepsPerIteration,
      [moving] {
        NSTORF = 1;
        NEXC = 77;
        if (moving) STOR(77 + 106) = 0.0;
        node_call();
      },
      "the node form's step allocated");
}

BENCHMARK(BM_InductionMachineRun)->ArgsProduct({{0, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InductionMachineNode)->ArgsProduct({{0, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
