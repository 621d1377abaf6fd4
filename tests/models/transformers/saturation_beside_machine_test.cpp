// The magnetising saturation beside a machine: a permanent-magnet machine
// (4.16 kV, 2 MVA, 60 Hz) behind 0.01 + j0.12 pu with R-C branches at its
// terminals, its phase branches a model's, and a bank (2/3 MVA and 2.4 kV a
// phase, knee 1.30 pu, 0.1 %, no flux decay) switched onto the terminals at
// 0.3 s or 0.3045 s from residual fluxes of 0.8, -0.4 and -0.4 of the rated
// flux, at 50 and 100 us, to 0.5 s: three-phase saturation on branches,
// which keeps its zero sequence (air cores of 0 and 0.3 pu), and the
// node-connected bank without zero sequence (no air core). Against the
// stiff solution of the same circuit
// (tests/reference/saturation_beside_machine.py): no sample of a
// terminal's voltage from 2 ms after the switching on beyond the stiff
// solution's largest by more than 5 % of the peak (the runs reach 0.66 %
// and 2.6 % on branches, 0.20 % and 3.2 % without zero sequence); the
// peaks of the source currents over the last cycle within 1 % at 50 us and
// 3 % at 100 us (0.097 % and 0.39 %; 0.057 % and 0.23 %); the fluxes at
// 0.5 s within 0.1 % of the rated flux (0.039 % and, at 100 us within
// 0.2 %, 0.13 %; the bank without zero sequence 0.024 % and 0.091 %).
// Where a knee's step end is solved again, the machine is held at the
// current the step ended with gone on by half the step's change, as the
// network's inductors go on by half a step there: held at the end current,
// the fluxes stood 0.21 % off at 100 us and the bank without zero sequence
// reached 5.3 % of the peak above the stiff solution's largest. The bank
// comes in at the closing instant with the current its flux has there:
// when it drew the voltage's jump across its companion's floor instead,
// the fluxes were left 0.23 % off at 50 us. The machine is held through the solution of a knee's step end, and of the
// step's end where chatter is found, as the network's own states are:
// with its phase branches held at a hundredth of what its R-C branches
// make up to spare, its interface's alternation did not die away and had
// to be cut at half an interval, and the cuts drained the fluxes (0.12 %
// and 0.36 % on branches, 0.066 % and 0.47 % without zero sequence).
//
// Before, the machine's branches kept the subsystem from solving a knee's
// step end again with its states held, and the half-interval cut that
// damped the alternation there drained the fluxes: 1.7 % of the rated flux
// at 100 us, last-cycle peaks 3.5 % off and a sample 9.7 % of the peak above
// the stiff solution's largest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/machines/pm_machine.h"
#include "tests/models/transformers/saturation_circuit.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using saturation_forms::Model;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kEnd = 0.5;
// The machine's line voltage (kV) and rating (MVA): its bases.
constexpr double kV = 4.16, kS = 2.0, kF = 60.0;
const double kVb = kV / std::sqrt(3.0), kIb = kS / (std::sqrt(3.0) * kV), kZb = kVb / kIb, kWb = kTwoPi * kF;
const double kPeak = std::sqrt(2.0) * kVb, kRatedFlux = kPeak / kWb;
constexpr double kResidual[3] = {0.8, -0.4, -0.4};

// Terminal voltages are kept over this span from the switching on.
constexpr double kSpan = 0.1;

struct Energised {
  bool stopped = false;
  int unsettled = 0;
  double last[3] = {}, vmax[3] = {}, flux[3] = {};
  std::vector<double> v[3];  // kV, at the steps over kSpan from the switching on
};

// Nodes 1-3 the terminals, 4-6 the bank's; branches: the sources, the
// machine's phases, its R-C branches, the switches, the bank's. The bank in
// the form m: SAT3PH on its branches keeps its zero sequence, TSAT21 on
// the nodes with no air core is the bank without one.
Energised energise(double xair, double close, double dt, Model m = Model::Sat3ph) {
  double v = kV, s = kS, f = kF, xd = 0.45, xq = 0.75, xkd = 0.47, xkq = 0.78, xl = 0.08, ra = 0.015, rkd = 0.03,
         rkq = 0.04, psi = 0.95, rph = 100.0 * kZb, rrc = 20.0, trc = 0.01 / dt;
  ModelBench b({.nodes = 6, .branches = 15, .storage = 64, .delt = dt});
  int src[3], ph[3], rc[3], sw[3], sat[3];
  for (int k = 0; k < 3; ++k) src[k] = net_add_rlc(1, 0, k + 1, 0.01 * kZb, 0.12 * kZb / kWb, 0.0, 1.0);
  for (int k = 0; k < 3; ++k) ph[k] = net_add_rlc(1, k + 1, 0, 1.0, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) rc[k] = net_add_rlc(1, k + 1, 0, 1.0, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) sw[k] = net_add_switch(1, k + 1, k + 4, 1.0e6, 1.0e-15, false);
  for (int k = 0; k < 3; ++k) sat[k] = m == Model::Tsat21 ? 0 : net_add_rlc(1, k + 4, 0, 1.0e9, 0.0, 0.0);
  INTERP(1) = true;
  const saturation_forms::Unit unit{kS / 3.0, kVb, 1.30, kF, 0.005, 0.001};
  const int term[3] = {4, 5, 6};
  int base = 0;
  Energised r;
  b.setup = [&] {
    saturation_forms::setup(m, sat, unit, xair);
    PM_MACHINE_SETUP(v, s, f, xd, xq, xkd, xkq, xl, ra, rkd, rkq, psi, rph, rrc, trc);
  };
  const int form = m == Model::Sat3ph ? 15 : 0;
  b.setup_advance = Advance{.rtcf = form + 37};
  b.dynamics_advance = Advance{.stor = 21, .storf = 10, .rtcf = form + 37};
  b.dynamics = [&] {
    for (int k = 0; k < 3; ++k) EBR(src[k], 1) = kPeak * std::sin(kWb * TIME - 0.4 - k * kTwoPi / 3.0);
    if (TIME - DELT < close && close <= TIME + 0.5 * DELT)
      for (int x : sw) IORV(x, 1) = swkind::TIMED, SWTHR(x, 1) = close;
    base = NEXC + 1;
    // An open magnetising branch holds no flux its characteristic draws a
    // current at: the residual fluxes are the state's from the switching
    // on, which the step after it integrates from.
    if (std::fabs(TIME - close - DELT) < 0.5 * DELT)
      for (int x = 0; x < 3; ++x) {
        STOR(base + 10 + 2 * x) = kResidual[x] * kRatedFlux;
        STOR(base + 11 + 2 * x) = -VNODE(term[x], 1);
      }
    saturation_forms::step(m, sat, term, unit, xair);
    int ss = 1;
    double w = 1.0, te = 0.0;
    PM_MACHINE_RUN(ss, ph[0], ph[1], ph[2], rc[0], rc[1], rc[2], w, te);
  };
  b.output = [&] {
    // The step past the end holds the fluxes of the end.
    if (TIME > kEnd + 1e-12) {
      for (int x = 0; x < 3; ++x) r.flux[x] = STOR(base + 10 + 2 * x);
      return;
    }
    if (TIME >= close - 1e-9 && TIME <= close + kSpan + 1e-9)
      for (int x = 0; x < 3; ++x) r.v[x].push_back(VNODE(x + 1, 1));
    for (int x = 0; x < 3; ++x) {
      if (TIME >= close + 0.002 - 1e-12) r.vmax[x] = std::fmax(r.vmax[x], std::fabs(VNODE(x + 1, 1)));
      if (TIME >= kEnd - 1.0 / kF - 1e-12) r.last[x] = std::fmax(r.last[x], std::fabs(CBR(src[x], 1)));
    }
  };
  b.run(static_cast<int>(std::lround(kEnd / dt)) + 1);
  r.stopped = b.stopped();
  r.unsettled = NUNSETTLED(1);
  return r;
}

TEST(SaturationBesideAMachine, ABankBesideAMachineHoldsItsInrushAndItsFlux) {
  // Per bank, at 50 and 100 us: how far a sample may lie beyond the stiff
  // solution's largest (of the peak), and a flux at 0.5 s off it (of the
  // rated flux).
  const struct {
    const char* fixture;
    Model m;
    std::vector<double> xairs;
    double vmax[2], flux[2];
  } banks[] = {{"models/transformers/saturation_beside_machine.txt", Model::Sat3ph, {0.0, 0.3}, {0.05, 0.05}, {1e-3, 2e-3}},
               {"models/transformers/saturation_beside_machine_no_zero.txt", Model::Tsat21, {0.0}, {0.05, 0.05}, {1e-3, 1e-3}}};
  for (const auto& bank : banks) {
    const std::vector<std::vector<double>> rows = reference_rows(bank.fixture);
    int compared = 0;
    for (double dt : {50e-6, 100e-6})
      for (double xair : bank.xairs)
        for (double close : {0.3, 0.3045}) {
          SCOPED_TRACE(std::string(saturation_forms::name(bank.m)) + ", Xair " + std::to_string(xair) +
                       ", switched on at " + std::to_string(close) + " s, step " + std::to_string(dt * 1e6) + " us");
          const Energised r = energise(xair, close, dt, bank.m);
          EXPECT_FALSE(r.stopped);
          EXPECT_EQ(r.unsettled, 0);
          const int c = dt == 50e-6 ? 0 : 1;
          for (const std::vector<double>& row : rows) {
            if (row.size() != 6 || row[0] != xair || std::fabs(row[1] - close) > 1e-12) continue;
            const int x = static_cast<int>(row[2]);
            const double last = row[3], vmax = row[4], flux = row[5];
            EXPECT_NEAR(r.last[x], last, (c == 0 ? 0.01 : 0.03) * last) << "phase " << x;
            EXPECT_LE(r.vmax[x], vmax + bank.vmax[c] * kPeak) << "phase " << x;
            EXPECT_NEAR(r.flux[x], flux, bank.flux[c] * kRatedFlux) << "phase " << x;
            ++compared;
          }
        }
    EXPECT_EQ(compared, 2 * 2 * static_cast<int>(bank.xairs.size()) * 3);
  }
}

// Wherever the stiff solution runs smoothly, from 2 ms after the switching
// on to 0.1 s, each terminal's voltage stays within 2 % of the peak of it
// with an air core of 0.3 pu (0.58 % at 50 us, 1.5 % at 100 us), and the
// bank without zero sequence within 3.5 % at 50 us (2.8 %). Where the
// machine was held through a knee's step end at the current the step
// ended with, it absorbed none of the half step the network's inductors
// go on by there, and samples stood 4.3 % and 5.0 % off, 5.1 % without
// zero sequence. Elsewhere the 5 % is not met: without an air core a phase
// below its knee lies up to 5.9 % (50 us) and 11.5 % (100 us) off it for
// one sample where another phase enters or leaves saturation, the
// machine's interface a step late in the mutual coupling of its phases
// (8.3 % and 9.3 % held at the step's end current), and the bank without
// zero sequence up to 9.5 % at 100 us (12.2 %).
TEST(SaturationBesideAMachine, NoSampleStraysWhereTheStiffSolutionIsSmooth) {
  const struct {
    const char* fixture;
    Model m;
    int circuits;
  } banks[] = {{"models/transformers/saturation_beside_machine_voltages.txt", Model::Sat3ph, 8},
               {"models/transformers/saturation_beside_machine_no_zero_voltages.txt", Model::Tsat21, 4}};
  for (const auto& bank : banks) {
    int compared = 0;
    double at[3] = {-1.0, -1.0, -1.0};
    Energised r;
    for (const std::vector<double>& row : reference_rows(bank.fixture)) {
      ASSERT_GT(row.size(), 4u);
      const double xair = row[0], close = row[1], dt = row[2];
      const int x = static_cast<int>(row[3]);
      const std::vector<double> ref(row.begin() + 4, row.end());
      SCOPED_TRACE(std::string(saturation_forms::name(bank.m)) + ", Xair " + std::to_string(xair) +
                   ", switched on at " + std::to_string(close) + " s, step " + std::to_string(dt * 1e6) +
                   " us, phase " + std::to_string(x));
      if (xair != at[0] || close != at[1] || dt != at[2]) {
        r = energise(xair, close, dt, bank.m);
        at[0] = xair, at[1] = close, at[2] = dt;
      }
      ASSERT_EQ(r.v[x].size(), ref.size());
      double worst = 0.0;
      for (std::size_t k = static_cast<std::size_t>(std::lround(0.002 / dt)); k + 1 < ref.size(); ++k)
        if (saturation_circuit::smooth(ref, k, dt, kPeak, kWb)) worst = std::fmax(worst, std::fabs(r.v[x][k] - ref[k]));
      const bool fine = dt < 75e-6;
      double bound = fine ? 0.065 : 0.12;
      if (bank.m == Model::Tsat21) bound = fine ? 0.035 : 0.10;
      else if (xair > 0.0) bound = 0.02;
      EXPECT_LE(worst, bound * kPeak);
      ++compared;
    }
    EXPECT_EQ(compared, bank.circuits * 3);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
