// The per-step cost of the meters: the period and window RMS meters, the
// per-unit peak of a three-phase voltage, the single-phase power meter, the
// phase meters on a rotating reference, the bus frequency meter and the current meter between two nodes, whose
// branch search grows with the subsystem's branches. Each item is one step
// on a 50 Hz input after time zero.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/support/model_steps.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/control/angle_meters.h"
#include "models/control/bus_frequency.h"
#include "models/control/rms_meters.h"

namespace {

constexpr double kW = 314.1592653589793;
constexpr int kSteps = 1;  // per call

double wave(double phase = 0.0) { return 100.0 * std::cos(kW * TIME + phase); }

// Nodes 1, 2, 3 to ground through a branch each, at a balanced set.
void three_phase_nodes() {
  for (int k = 1; k <= 3; ++k) net_add_rlc(1, k, 0, 1.0, 0.0, 0.0);
}
void balanced_set() {
  for (int k = 1; k <= 3; ++k) VNODE(k, 1) = wave(-2.0943951023931953 * (k - 1));
}

void BM_RmsPeriod(benchmark::State& state) {
  run_model_steps(
      state, {.nodes = 1, .branches = 1}, kSteps, [] {},
      [] { benchmark::DoNotOptimize(RMS_PERIOD(wave(), 0.02, 50.0, 0.0)); }, "RMS_PERIOD allocates");
}
BENCHMARK(BM_RmsPeriod);

void BM_RmsWindow64(benchmark::State& state) {
  run_model_steps(
      state, {.nodes = 1, .branches = 1, .storage = 128}, kSteps, [] {},
      [] {
        double out = 0.0;
        RMS_WINDOW(64, 50.0, wave(), 1.0, 0.0, out);
        benchmark::DoNotOptimize(out);
      },
      "RMS_WINDOW allocates");
}
BENCHMARK(BM_RmsWindow64);

void BM_PerUnitPeak(benchmark::State& state) {
  const double mode = static_cast<double>(state.range(0));
  run_model_steps(
      state, {.nodes = 3, .branches = 3}, kSteps, three_phase_nodes,
      [mode] {
        balanced_set();
        double out = 0.0;
        VPEAK3_PU(1, 2, 3, 1, mode, 122.47, kW, out);
        benchmark::DoNotOptimize(out);
      },
      "VPEAK3_PU allocates");
}
BENCHMARK(BM_PerUnitPeak)->Arg(1)->Arg(2)->ArgName("mode");

void BM_SinglePhasePower(benchmark::State& state) {
  run_model_steps(
      state, {.nodes = 1, .branches = 1}, kSteps, [] { net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0); },
      [] {
        VNODE(1, 1) = wave();
        CBR(1, 1) = 0.1 * wave(-0.5);
        PQVI1PH(1, 1, 1, 0.2);
      },
      "PQVI1PH allocates");
}
BENCHMARK(BM_SinglePhasePower);

void BM_ThreePhaseAngleDq(benchmark::State& state) {
  run_model_steps(
      state, {.nodes = 1, .branches = 1}, kSteps, [] {},
      [] {
        double a = 0.0;
        ANGLE3_DQ(0, 0, wave(0.5), wave(0.5 - 2.0943951023931953), wave(0.5 + 2.0943951023931953), 0.02, 50.0, a);
        benchmark::DoNotOptimize(a);
      },
      "ANGLE3_DQ allocates");
}
BENCHMARK(BM_ThreePhaseAngleDq);

void BM_OneSignalAngleDq(benchmark::State& state) {
  run_model_steps(
      state, {.nodes = 1, .branches = 1}, kSteps, [] {},
      [] {
        double a = 0.0;
        ANGLE1_DQ(0, 0, wave(0.5), 0.02, 50.0, a);
        benchmark::DoNotOptimize(a);
      },
      "ANGLE1_DQ allocates");
}
BENCHMARK(BM_OneSignalAngleDq);

void BM_BusFrequency(benchmark::State& state) {
  run_model_steps(
      state, {.nodes = 1, .branches = 1}, kSteps, [] { FWAV22(173.2, 50.0, 0.05); },
      [] {
        const double v[3] = {wave(), wave(-2.0943951023931953), wave(2.0943951023931953)};
        double w = 0.0, d = 0.0, vpu = 0.0;
        FWAV22_RUN(v, w, d, vpu);
        benchmark::DoNotOptimize(w);
        benchmark::DoNotOptimize(vpu);
      },
      "FWAV22_RUN allocates");
}
BENCHMARK(BM_BusFrequency);

// A chain of branches 1-2, 2-3, ...; the meter measures the last one, so
// the search passes every branch.
void BM_CurrentBetweenNodes(benchmark::State& state) {
  const int nb = static_cast<int>(state.range(0));
  run_model_steps(
      state, {.nodes = nb + 1, .branches = nb}, kSteps,
      [nb] {
        for (int k = 1; k <= nb; ++k) net_add_rlc(1, k, k + 1, 1.0, 0.0, 0.0);
      },
      [nb] {
        CBR(nb, 1) = wave();
        benchmark::DoNotOptimize(CRMS_NODES(1, nb, nb + 1, 0.02, 50.0, 0.0));
      },
      "CRMS_NODES allocates");
}
BENCHMARK(BM_CurrentBetweenNodes)->Arg(10)->Arg(200)->ArgName("branches");

}  // namespace
