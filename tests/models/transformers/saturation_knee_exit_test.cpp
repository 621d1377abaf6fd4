// The magnetising saturation on a core whose slope past the knee is some
// 1e5 times its slope at the rated flux: a unit of its own (100 MVA a
// phase, 127 kV, knee 1.30 pu, 0.1 %, decay time 1 s, 60 Hz) energised
// from residual fluxes of 0.8, -0.4 and -0.4 of the rated flux behind
// 0.3 ohm and 2, 20 or 200 mH, at a voltage zero or a peak of phase A, to
// 0.2 s, as three-phase saturation on branches and the node-connected
// forms (one phase with air cores of 0, 0.002, 0.01 and 0.3 pu, where 0
// is taken as 0.002 and comes out as it to the bit; the banks without zero
// sequence, an air core of 0), at 50 and 100 us, alone in their subsystem,
// beside another model's Norton bus (an idle one, which says nothing of how
// it is held) and beside a saturable magnetic-circuit transformer (one
// that nothing energises). Against a stiff solution of the same circuits
// (tests/reference/saturation_knee_exit.py): every run bounded and every
// step settled; no sample of a terminal's voltage from 2 ms on beyond the
// stiff solution's largest magnitude by more than 5 % of the source's
// peak (the form reaches 0.054 % at 50 us, 0.88 % at 100 us, a knee's
// exit where the held re-solve of the step's end taken back to it
// overshoots; 0.013 % and 0.07 % before that), and the peaks of the source
// currents over the last cycle before 0.2 s within 1 % at 50 us and 3 % at
// 100 us (0.64 % and 0.55 %). Beside the idle bus and the core the same
// figures: where a knee's step end is solved again with every state held,
// a bus whose injection carries no current source is held at the companion
// it gave the step, and the core's windings at the currents the step ended
// with.
//
// Before, where a phase left its knee the trapezoidal rule split the
// step's change of flux between the branch and the network as straight
// lines over the step would: the terminal voltage took samples up to 29 %
// (50 us) and 56 % (100 us) of the source's peak beyond the circuit's
// largest, in 74 of the 180 phases then tried (no air core of 0 on one
// phase); and the half-interval cut that damped the alternation after it
// drained the inrush's offset cycle by cycle (the last-cycle peaks missed
// by up to -1.8 % and -3.2 %). Beside the idle bus, and then beside the
// core, that cut stood about a knee where the held solution now stands:
// beside the core samples 27 % and 48 % of the peak beyond, the last-cycle
// peaks 5.3 % and 5.5 % off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/models/transformers/saturation_circuit.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

const double kPeak = std::sqrt(2.0) * saturation_circuit::kKneeExitUnit.v;

using saturation_forms::Model;
using saturation_forms::name;

using saturation_circuit::Circuit;
using saturation_circuit::Energised;

// One of the table's circuits: from residual fluxes, to 0.2 s.
Circuit knee_case(Model m, double xair, double ls, double dt, double angle, int np) {
  return saturation_circuit::knee_exit_circuit(m, xair, ls, dt, angle, np);
}

// The banks have the stiff solution of a bank without zero sequence.
int form(const Circuit& c) { return saturation_forms::stiff_form(c.model, c.np == 3); }

// The stiff solution's last-cycle peak and largest voltage of a phase.
bool reference(const Circuit& c, int phase, double& last, double& vmax) {
  for (const std::vector<double>& r : reference_rows("models/transformers/saturation_knee_exit.txt"))
    if (r.size() == 8 && r[0] == form(c) && std::fabs(r[1] - c.xair) < 1e-12 && std::fabs(r[2] - c.ls) < 1e-9 &&
        std::fabs(r[3] - c.dt) < 1e-12 && r[4] == c.angle && r[5] == phase) {
      last = r[6];
      vmax = r[7];
      return true;
    }
  return false;
}

TEST(SaturationKneeExit, NoSampleBeyondTheCircuitsVoltageAndTheInrushKeepsItsDecay) {
  std::vector<Circuit> cases;
  for (double dt : {50e-6, 100e-6})
    for (double angle : {0.0, 90.0})
      for (double ls : {0.002, 0.02, 0.2}) {
        for (Model m : {Model::Sat3ph, Model::Tsat21, Model::Tsat21b})
          for (double xair : {0.0, 0.002, 0.01, 0.3}) cases.push_back(knee_case(m, xair, ls, dt, angle, 1));
        cases.push_back(knee_case(Model::Tsat21, 0.0, ls, dt, angle, 3));
        cases.push_back(knee_case(Model::Tsat21b, 0.0, ls, dt, angle, 3));
      }
  for (std::size_t k = 0, n = cases.size(); k < n; ++k) {
    cases.push_back(cases[k]);
    cases.back().idle_bus = true;
    cases.push_back(cases[k]);
    cases.back().idle_core = true;
  }
  int compared = 0;
  for (const Circuit& c : cases) {
    const std::string what = std::string(name(c.model)) + (c.np == 1 ? ", one phase" : ", a bank") + ", Xair " +
                             std::to_string(c.xair) + ", Ls " + std::to_string(c.ls) + " H, step " +
                             std::to_string(c.dt * 1e6) + " us, at " + std::to_string(c.angle) + " degrees" +
                             (c.idle_bus ? ", beside an idle Norton bus" : "") +
                             (c.idle_core ? ", beside a saturable core" : "");
    SCOPED_TRACE(what);
    const Energised r = saturation_circuit::energise(c);
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(r.bounded);
    EXPECT_EQ(r.unsettled, 0);
    const double tol = c.dt == 50e-6 ? 0.01 : 0.03;
    for (int x = 0; x < c.np; ++x) {
      double last = 0.0, vmax = 0.0;
      ASSERT_TRUE(reference(c, x, last, vmax));
      EXPECT_NEAR(r.last[x], last, tol * last) << "phase " << x;
      EXPECT_LE(r.vmax[x], vmax + 0.05 * kPeak)
          << "phase " << x << ": " << r.vmax[x] << " kV at " << r.vat[x] << " s against " << vmax << " kV";
      ++compared;
    }
  }
  EXPECT_EQ(compared, 3 * 2 * 2 * 3 * (3 * 4 + 2 * 3));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
