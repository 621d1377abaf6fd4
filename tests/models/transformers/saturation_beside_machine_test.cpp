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
// solution's largest by more than 0.5 % of the peak (the runs reach
// 0.017 % and 0.085 % on branches, 0.011 % and 0.026 % without zero
// sequence); the peaks of the source currents over the last cycle within
// 0.5 % at 50 us and 1 % at 100 us (0.030 % and 0.12 %; 0.028 % and
// 0.13 %); the fluxes at 0.5 s within 0.02 % and 0.05 % of the rated flux
// (0.011 % and 0.045 %; the bank without zero sequence 0.013 % and
// 0.047 %). Where the step after the switching in was cut at half an
// interval in place of its end solved again with every state held, the
// three-phase bank's fluxes stood 0.017 % and 0.059 % off.
//
// The phase branches run from the terminals to ground, and the network
// takes the machine's own response there: its current follows the solved
// voltages at once. Where a knee's step end is solved again with every
// state held, the machine's current goes on by half the step's change, as
// the network's inductors go on by half a step there, and its response
// acts on the voltage's distance from the mean of the step's start and
// end, the voltage that change took. Before, the machine's current
// followed the solution a step late, through its phase branches: 0.66 %
// and 2.6 % of the peak beyond the stiff solution's largest, last-cycle
// peaks 0.39 % off and fluxes 0.13 % off at 100 us; with its own response
// but held from the step's end voltage, 2.1 % beyond the largest. Before
// that, the machine's branches kept the subsystem from solving a knee's
// step end again with its states held, and the half-interval cut that
// damped the alternation there drained the fluxes: 1.7 % of the rated flux
// at 100 us, last-cycle peaks 3.5 % off and a sample 9.7 % of the peak above
// the stiff solution's largest.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <sstream>

#include "models/machines/pm_machine.h"
#include "tests/models/machines/machine_data_file.h"
#include "tests/models/transformers/bank_beside_machine.h"
#include "tests/models/transformers/saturation_circuit.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using bank_beside_machine::Energised;
using saturation_forms::Model;

constexpr double kEnd = 0.5;
// The machine's line voltage (kV), rating (MVA) and frequency: its bases.
constexpr bank_beside_machine::Bases kBases{4.16, 2.0, 60.0};
const double kPeak = kBases.peak(), kRatedFlux = kBases.rated_flux(), kWb = kBases.wb();

// Terminal voltages are kept over this span from the switching on.
constexpr double kSpan = 0.1;

// The permanent-magnet machine at its bases, its phase branches at 100
// and its R-C branches at 20 per unit and 10 ms.
const bank_beside_machine::Machine kPm{
    .setup =
        [](double dt) {
          double v = kBases.v, s = kBases.s, f = kBases.f, xd = 0.45, xq = 0.75, xkd = 0.47, xkq = 0.78, xl = 0.08,
                 ra = 0.015, rkd = 0.03, rkq = 0.04, psi = 0.95, rph = 100.0 * kBases.zb(), rrc = 20.0, trc = 0.01 / dt;
          PM_MACHINE_SETUP(v, s, f, xd, xq, xkd, xkq, xl, ra, rkd, rkq, psi, rph, rrc, trc);
        },
    .run =
        [](const bank_beside_machine::Branches& br) {
          int ss = 1, a = br.ph[0], b = br.ph[1], c = br.ph[2], r1 = br.aux[0], r2 = br.aux[1], r3 = br.aux[2];
          double w = 1.0, te = 0.0;
          PM_MACHINE_RUN(ss, a, b, c, r1, r2, r3, w, te);
        },
    .setup_advance = Advance{.rtcf = 37},
    .run_advance = Advance{.storf = 10, .rtcf = 37},
    .storage = 64};

// The bank in the form m beside the machine, switched on at `close`, at the
// step dt.
Energised energise(double xair, double close, double dt, Model m = Model::Sat3ph) {
  return bank_beside_machine::energise(kBases, kPm, m, xair, close, dt, kEnd, kSpan);
}

// Each bank switched onto the machine, at 50 and 100 us, against the stiff
// solutions: the last cycle's peaks within 0.5 % and 1 %, no sample beyond
// the largest by more than vmax of the peak, the fluxes at 0.5 s within
// flux of the rated flux. A machine on its nodes reads its data file in a
// scratch directory.
void expect_stiff_figures(const bank_beside_machine::Machine& mach, const double (&vmax)[2],
                          const double (&flux)[2]) {
  const struct {
    const char* fixture;
    Model m;
    std::vector<double> xairs;
  } banks[] = {{"models/transformers/saturation_beside_machine.txt", Model::Sat3ph, {0.0, 0.3}},
               {"models/transformers/saturation_beside_machine_no_zero.txt", Model::Tsat21, {0.0}}};
  for (const auto& bank : banks) {
    const std::vector<std::vector<double>> rows = reference_rows(bank.fixture);
    int compared = 0;
    for (double dt : {50e-6, 100e-6})
      for (double xair : bank.xairs)
        for (double close : {0.3, 0.3045}) {
          SCOPED_TRACE(std::string(saturation_forms::name(bank.m)) + ", Xair " + std::to_string(xair) +
                       ", switched on at " + std::to_string(close) + " s, step " + std::to_string(dt * 1e6) + " us");
          std::optional<ScratchDir> dir;
          if (mach.nodes) dir.emplace();
          const Energised r = bank_beside_machine::energise(kBases, mach, bank.m, xair, close, dt, kEnd, kSpan);
          if (mach.nodes) close_machine_data();
          EXPECT_FALSE(r.stopped);
          EXPECT_EQ(r.unsettled, 0);
          const int c = dt == 50e-6 ? 0 : 1;
          for (const std::vector<double>& row : rows) {
            if (row.size() != 6 || row[0] != xair || std::fabs(row[1] - close) > 1e-12) continue;
            const int x = static_cast<int>(row[2]);
            EXPECT_NEAR(r.last[x], row[3], (c == 0 ? 0.005 : 0.01) * row[3]) << "phase " << x;
            EXPECT_LE(r.vmax[x], row[4] + vmax[c] * kPeak) << "phase " << x;
            EXPECT_NEAR(r.flux[x], row[5], flux[c] * kRatedFlux) << "phase " << x;
            ++compared;
          }
        }
    EXPECT_EQ(compared, 2 * 2 * static_cast<int>(bank.xairs.size()) * 3);
  }
}

TEST(SaturationBesideAMachine, ABankBesideAMachineHoldsItsInrushAndItsFlux) {
  expect_stiff_figures(kPm, {5e-3, 5e-3}, {2e-4, 5e-4});
}

// Wherever the stiff solution runs smoothly, from 2 ms after the switching
// on to 0.1 s, each terminal's voltage stays within 1 % of the peak of it
// at 50 us and 2.5 % at 100 us without an air core (0.14 % and 0.49 %),
// 0.5 % and 1 % with an air core of 0.3 pu (0.089 % and 0.33 %) and
// without zero sequence (0.24 % and 0.49 %). Before, the machine's current
// followed the solution a step late, in the mutual coupling of its phases:
// without an air core a phase below its knee lay up to 6.0 % (50 us) and
// 11.5 % (100 us) off it for one sample where another phase entered or
// left saturation, and the bank without zero sequence up to 9.5 % at
// 100 us. With its own response but held from the step's end voltage, a
// knee's exit left a sample 5.4 % off at 100 us.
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
      const double worst = saturation_circuit::worst_where_smooth(ref, r.v[x], dt, kPeak, kWb);
      const bool fine = dt < 75e-6;
      double bound = fine ? 0.01 : 0.025;
      if (bank.m == Model::Tsat21 || xair > 0.0) bound = fine ? 0.005 : 0.01;
      EXPECT_LE(worst, bound * kPeak);
      ++compared;
    }
    EXPECT_EQ(compared, bank.circuits * 3);
  }
}

// The same machine on its nodes (its data file's form, a Norton resistance
// of 2000 ohm), held as its interface where a knee's step end is solved
// again with every state held: its injection the step ended with gone on
// by half the step's change. Against the same stiff solutions: no sample
// beyond their largest by more than 5 % of the peak (the runs reach 0.71 %
// and 2.6 % on branches, 0.48 % and 3.6 % without zero sequence), the
// last cycle's peaks within 0.5 % and 1 % (0.10 % and 0.40 %), the fluxes
// at 0.5 s within 0.05 % and 0.12 % of the rated flux (0.029 % and
// 0.104 %; with the step after the switching in cut at half an interval,
// 0.036 % and 0.13 %). Held at the companion it gave the step, samples
// stood 5.4 % and 6.9 % beyond at 100 us.
std::string pm_data_lines(double dt) {
  std::ostringstream o;
  o.precision(17);
  const double v = kBases.v, ib = kBases.s / (std::sqrt(3.0) * v), xd = 0.45, xq = 0.75, xl = 0.08;
  o << "! permanent-magnet machine\n"
    << v << ' ' << ib << "\n"
    << kWb << "\n"
    << xd << ' ' << xq << ' ' << xd - xl << ' ' << xq - xl << ' ' << 0.47 << ' ' << 0.78 << ' ' << xl << "\n"
    << 0.015 << ' ' << 0.03 << ' ' << 0.04 << "\n"
    << std::sqrt(2.0) * 0.95 << "\n"
    << 2000.0 << "\n"
    << 20.0 << ' ' << 0.01 / dt << "\n";
  return o.str();
}

TEST(SaturationBesideAMachine, AMachineOnItsNodesIsHeldAsItsInterface) {
  const bank_beside_machine::Machine on_nodes{
      .setup = [](double dt) { open_machine_data("pm.dat", pm_data_lines(dt)); },
      .run =
          [](const bank_beside_machine::Branches& br) {
            int ss = 1, node[3] = {1, 2, 3}, r1 = br.aux[0], r2 = br.aux[1], r3 = br.aux[2];
            double w = 1.0, te = 0.0;
            PM_MACHINE(ss, node, r1, r2, r3, w, te);
          },
      .setup_advance = Advance{},
      .run_advance = Advance{.storf = 30},
      .storage = 64,
      .nodes = true};
  expect_stiff_figures(on_nodes, {0.05, 0.05}, {5e-4, 1.2e-3});
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
