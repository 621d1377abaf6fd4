// The magnetising saturation beside an induction machine: a single-cage
// machine (2 MVA, 6.6 kV, 50 Hz, Xm 3.0, Xls = Xlr 0.08, Rs 0.01, Rr 0.02
// pu) on its branches with its damping branches, at the imposed speed 0.98,
// behind 0.01 + j0.12 pu, and a bank (2/3 MVA a phase, knee 1.30 pu, 0.1 %,
// no flux decay) switched onto its terminals at 0.3 s or 0.3045 s from
// residual fluxes of 0.8, -0.4 and -0.4 of the rated flux, to 0.5 s:
// three-phase saturation on branches (air cores 0 and 0.3 pu) and the
// bank without zero sequence on the nodes. Against the same circuit at
// 5 us, at 50 and 100 us; the 5 us run keeps to its 2.5 us run within
// 0.024 % of the peak in its largest sample, 0.044 % in the last-cycle
// currents and 0.034 % of the rated flux.
//
// The machine joins the solution of a knee's step end with every state
// held: its stator branches held at the current the step ended with gone
// on by half the step's change, its next step taken with the mean of the
// voltages the step ended with and those of the solution again. Measured
// (50 / 100 us, the bank without zero sequence after the slash pair):
// samples beyond the fine run's largest by 4.8 % / 15 % of the peak
// (4.7 % / 13 %), last-cycle source currents within 0.30 % / 0.74 %
// (0.82 % / 1.7 %), fluxes at 0.5 s within 0.63 % / 1.4 % of the rated
// flux (0.47 % / 1.0 %), and where the fine run is smooth no sample off it
// by more than 4.2 % / 10 % of the peak (5.9 % / 16 %). The machine's own
// step bounds these: it holds its step's start voltage over the step, and
// alone its last-cycle currents stand 0.35 % / 0.59 % off its 5 us run's.
// Where the step's end was not solved again in such a subsystem (the knee
// cut at half an interval instead) it was 6.7 % / 30 % and 6.8 % / 27 %,
// 0.42 % / 1.6 % and 0.63 % / 2.5 %, 0.69 % / 2.0 % and 0.48 % / 1.6 %,
// 5.8 % / 13 % and 8.1 % / 24 %.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/machines/induction_machine.h"
#include "tests/models/transformers/saturation_circuit.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using saturation_forms::Model;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kF = 50.0, kV = 6.6, kS = 2.0, kEnd = 0.5, kFine = 5e-6;
const double kWb = kTwoPi * kF, kVb = kV / std::sqrt(3.0), kIb = kS / (std::sqrt(3.0) * kV), kZb = kVb / kIb;
const double kPeak = std::sqrt(2.0) * kVb, kRatedFlux = kPeak / kWb;
constexpr double kResidual[3] = {0.8, -0.4, -0.4};

struct Energised {
  bool stopped = false;
  double last[3] = {}, vmax[3] = {}, flux[3] = {};
  std::vector<double> v[3];  // kV, at the steps over 0.1 s from the switching on
};

// Nodes 1-3 the terminals, 4-6 the bank's; branches: the sources, the
// machine's stator and damping branches, the switches, the bank's.
Energised energise(Model m, double xair, double close, double dt) {
  ModelBench b({.nodes = 6, .branches = 18, .storage = 400, .delt = dt});
  int src[3], st[3], dmp[3], sw[3], sat[3];
  for (int k = 0; k < 3; ++k) src[k] = net_add_rlc(1, 0, k + 1, 0.01 * kZb, 0.12 * kZb / kWb, 0.0, 1.0);
  for (int k = 0; k < 3; ++k) st[k] = net_add_rlc(1, k + 1, 0, 1.0, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) dmp[k] = net_add_rlc(1, k + 1, 0, 1.0, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) sw[k] = net_add_switch(1, k + 1, k + 4, 1.0e6, 1.0e-15, false);
  for (int k = 0; k < 3; ++k) sat[k] = m == Model::Tsat21 ? 0 : net_add_rlc(1, k + 4, 0, 1.0e9, 0.0, 0.0);
  INTERP(1) = true;
  const saturation_forms::Unit unit{kS / 3.0, kVb, 1.30, kF, 0.005, 0.001};
  const int term[3] = {4, 5, 6};
  int base = 0;
  Energised r;
  int mm = 0;
  double s = kS, v = kV, wb = kWb, j = 0.4, d = 0.0, n = 1.0, rd = 20.0, td = 10.0;
  double rr[5] = {0.01, 0.02, 0.0, 0.0, 0.0};
  double x[12] = {3.0, 0.08, 0.08, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double mx[10] = {0.0, 1.0, -1.0}, my[10] = {0.0, 1.0, -1.0};
  double lx[10] = {0.0, 1.0, -1.0}, ly[10] = {0.0, 1.0, -1.0};
  b.setup = [&] {
    saturation_forms::setup(m, sat, unit, xair);
    INDUCMC_SETUP(mm, s, v, wb, j, d, n, rd, td, rr, x, lx, ly, mx, my);
  };
  const int form = m == Model::Sat3ph ? 15 : 0;
  b.setup_advance = Advance{.rtcf = form + 67, .rtci = 1};
  b.dynamics_advance = Advance{.stor = 21 + 77, .rtcf = form + 67, .rtci = 1};
  b.dynamics = [&] {
    for (int k = 0; k < 3; ++k) EBR(src[k], 1) = kPeak * std::sin(kWb * TIME - 0.4 - k * kTwoPi / 3.0);
    if (TIME - DELT < close && close <= TIME + 0.5 * DELT)
      for (int y : sw) IORV(y, 1) = swkind::TIMED, SWTHR(y, 1) = close;
    base = NEXC + 1;
    // The residual fluxes are the state's from the switching on.
    if (std::fabs(TIME - close - DELT) < 0.5 * DELT)
      for (int y = 0; y < 3; ++y) {
        STOR(base + 10 + 2 * y) = kResidual[y] * kRatedFlux;
        STOR(base + 11 + 2 * y) = -VNODE(term[y], 1);
      }
    saturation_forms::step(m, sat, term, unit, xair);
    INDUCMC_RUN(1, st[0], st[1], st[2], dmp[0], dmp[1], dmp[2], 0, 0, 0, 0, 0, 0, 0.98, 2, 0.0);
  };
  b.output = [&] {
    // The step past the end holds the fluxes of the end.
    if (TIME > kEnd + 1e-12) {
      for (int y = 0; y < 3; ++y) r.flux[y] = STOR(base + 10 + 2 * y);
      return;
    }
    if (TIME >= close - 1e-9 && TIME <= close + 0.1 + 1e-9)
      for (int y = 0; y < 3; ++y) r.v[y].push_back(VNODE(y + 1, 1));
    for (int y = 0; y < 3; ++y) {
      if (TIME >= close + 0.002 - 1e-12) r.vmax[y] = std::fmax(r.vmax[y], std::fabs(VNODE(y + 1, 1)));
      if (TIME >= kEnd - 1.0 / kF - 1e-12) r.last[y] = std::fmax(r.last[y], std::fabs(CBR(src[y], 1)));
    }
  };
  b.run(static_cast<int>(std::lround(kEnd / dt)) + 1);
  r.stopped = b.stopped();
  return r;
}

TEST(SaturationBesideAnInductionMachine, TheBankAndTheMachineKeepToTheirFineStepRun) {
  // At 50 and 100 us: a sample beyond the fine run's largest, a smooth
  // sample off it (of the peak), a last-cycle current off it (of itself)
  // and a flux at 0.5 s off it (of the rated flux).
  constexpr double kVmax[2] = {0.06, 0.16}, kSmooth[2] = {0.065, 0.17}, kLast[2] = {0.01, 0.03},
                   kFlux[2] = {0.008, 0.016};
  const struct {
    Model m;
    std::vector<double> xairs;
  } banks[] = {{Model::Sat3ph, {0.0, 0.3}}, {Model::Tsat21, {0.0}}};
  for (const auto& bank : banks)
    for (double xair : bank.xairs)
      for (double close : {0.3, 0.3045}) {
        const Energised fine = energise(bank.m, xair, close, kFine);
        ASSERT_FALSE(fine.stopped);
        for (int c = 0; c < 2; ++c) {
          const double dt = c == 0 ? 50e-6 : 100e-6;
          SCOPED_TRACE(std::string(saturation_forms::name(bank.m)) + ", Xair " + std::to_string(xair) +
                       ", switched on at " + std::to_string(close) + " s, step " + std::to_string(dt * 1e6) + " us");
          const Energised r = energise(bank.m, xair, close, dt);
          ASSERT_FALSE(r.stopped);
          const std::size_t every = static_cast<std::size_t>(std::lround(dt / kFine));
          for (int y = 0; y < 3; ++y) {
            EXPECT_LE(r.vmax[y], fine.vmax[y] + kVmax[c] * kPeak) << "phase " << y;
            EXPECT_NEAR(r.last[y], fine.last[y], kLast[c] * fine.last[y]) << "phase " << y;
            EXPECT_NEAR(r.flux[y], fine.flux[y], kFlux[c] * kRatedFlux) << "phase " << y;
            // The fine run at the coarse run's instants.
            std::vector<double> ref;
            for (std::size_t k = 0; k * every < fine.v[y].size(); ++k) ref.push_back(fine.v[y][k * every]);
            ASSERT_GE(ref.size(), r.v[y].size());
            double worst = 0.0;
            for (std::size_t k = static_cast<std::size_t>(std::lround(0.002 / dt)); k + 1 < r.v[y].size(); ++k)
              if (saturation_circuit::smooth(ref, k, dt, kPeak, kWb))
                worst = std::fmax(worst, std::fabs(r.v[y][k] - ref[k]));
            EXPECT_LE(worst, kSmooth[c] * kPeak) << "phase " << y;
          }
        }
      }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
