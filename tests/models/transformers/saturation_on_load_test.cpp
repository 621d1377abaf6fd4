// The magnetising saturation on a resistive load: the knee-exit unit
// (100 MVA a phase, 127 kV, knee 1.30 pu, 0.1 %, decay time 1 s, 60 Hz)
// energised from residual fluxes of 0.8, -0.4 and -0.4 of the rated flux
// behind 0.3 ohm and 20 or 300 mH, with a resistance of 1 or 0.2 pu from
// each terminal to ground, at a voltage zero of phase A or at its peak, to
// 0.2 s: one phase on branches (an air core of 0.3 pu) and the bank
// without zero sequence (none), at 50 and 100 us. Against a stiff solution
// of the same circuits (tests/reference/saturation_on_load.py): every run
// bounded and every step settled; no sample of a terminal's voltage from
// 2 ms on beyond the stiff solution's largest by more than 0.05 % of the
// source's peak (none is); the peaks of the source currents over the last
// cycle before 0.2 s within 0.05 % at 50 us and 0.15 % at 100 us (0.018 %
// and 0.030 % for one phase, 0.015 % and 0.069 % for the bank); every flux
// at 0.2 s within 0.02 % of the rated flux (0.0018 % and 0.0051 %, 0.0024 %
// and 0.0087 %).
//
// The load puts the states' drift on the terminal's voltage: where a
// knee's step end is solved again with every state held, a backward Euler
// half step from it, the voltages of that solution carried half a step of
// the drift, and each knee took it out of the states' next integrals. The
// bank's inrush offset drained: 0.042 % and 0.19 % of the rated flux at
// 0.2 s, the last-cycle peaks 0.060 % and 0.24 % off, a sample 0.063 %
// beyond the stiff solution's largest; with the solution taken back to
// the step's end by half the correction it is still 0.040 % at 100 us.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/models/transformers/saturation_circuit.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using saturation_circuit::Circuit;
using saturation_circuit::Energised;
using saturation_forms::Model;

const double kZbase = saturation_circuit::kKneeExitUnit.v * saturation_circuit::kKneeExitUnit.v /
                     saturation_circuit::kKneeExitUnit.s;

TEST(SaturationOnALoad, TheInrushKeepsItsOffset) {
  const std::vector<std::vector<double>> rows = reference_rows("models/transformers/saturation_on_load.txt");
  int compared = 0;
  for (double dt : {50e-6, 100e-6})
    for (double angle : {0.0, 90.0})
      for (double ls : {0.02, 0.3})
        for (double load : {1.0, 0.2})
          for (int form : {1, 3}) {
            const int np = form == 1 ? 1 : 3;
            const double xair = form == 1 ? 0.3 : 0.0;
            Circuit c = saturation_circuit::knee_exit_circuit(form == 1 ? Model::Sat3ph : Model::Tsat21, xair, ls, dt,
                                                              angle, np);
            c.rload = load * kZbase;
            SCOPED_TRACE(std::string(saturation_forms::name(c.model)) + ", Ls " + std::to_string(ls) + " H, load " +
                         std::to_string(load) + " pu, step " + std::to_string(dt * 1e6) + " us, at " +
                         std::to_string(angle) + " degrees");
            const Energised r = saturation_circuit::energise(c);
            EXPECT_FALSE(r.stopped);
            EXPECT_TRUE(r.bounded);
            EXPECT_EQ(r.unsettled, 0);
            for (int x = 0; x < np; ++x) {
              const std::vector<double>* ref =
                  saturation_circuit::stiff_row(rows, {double(form), NAN, ls, load, dt, angle, double(x)});
              ASSERT_NE(ref, nullptr) << "phase " << x;
              saturation_circuit::expect_stiff_figures(r, c, x, *ref, dt == 50e-6 ? 5e-4 : 1.5e-3, 5e-4, 2e-4);
              ++compared;
            }
          }
  EXPECT_EQ(compared, 2 * 2 * 2 * 2 * 4);
}

// The branches a bank sits on are its model's, whatever their data say: given
// as a resistance and an inductance (as a data file may give a model's
// branch), the run is the one on plain resistances, where a knee's step end
// is solved again and taken back to the step's end too. Taken for an
// inductor there, the branch moved the solution by its own history as well
// as by the bank's.
TEST(SaturationOnALoad, ABanksBranchesGivenWithAnInductanceRunAsWithout) {
  Circuit c = saturation_circuit::knee_exit_circuit(Model::Sat3ph, 0.0, 0.3, 100e-6, 0.0, 3);
  c.rload = kZbase;
  c.end = 0.1;
  const Energised plain = saturation_circuit::energise(c);
  c.sat_r = 100.0;
  c.sat_l = 0.1;
  const Energised given = saturation_circuit::energise(c);
  ASSERT_FALSE(plain.stopped);
  ASSERT_FALSE(given.stopped);
  const double peak = saturation_circuit::peak(c);
  for (int x = 0; x < 3; ++x) {
    ASSERT_EQ(given.v[x].size(), plain.v[x].size());
    double worst = 0.0;
    for (std::size_t k = 0; k < plain.v[x].size(); ++k)
      worst = std::fmax(worst, std::fabs(given.v[x][k] - plain.v[x][k]));
    EXPECT_LE(worst, 1e-9 * peak) << "phase " << x;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
