// Energisation of a saturable magnetic-circuit transformer (a single-phase
// unit on a core of type 3, the ratings of the compiled case's bank) at a
// voltage zero of its source, its secondary open, behind 0.5 ohm and a
// source inductance from 5 to 500 mH, against a stiff solution of its
// magnetic circuit (tests/reference/umec_energisation.py). The inrush peak
// lies within 0.2 % at 4.17 us and within 1 % at 50 us (the form reaches
// 0.07 % and 0.75 %; the compensation current alone, one step behind the
// network, ran away from about 30 mH); the terminal voltage stays finite
// and below its source's peak with a tenth to spare, without the
// alternation a change of segment would start.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/models/transformers/saturation_circuit.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kW = 2.0 * kPi * 60.0;

using saturation_circuit::energise_umec;
using saturation_circuit::kUmecBank;
using saturation_circuit::kUmecDecayUnit;
using saturation_circuit::kUmecSteepUnit;
using saturation_circuit::UmecRun;

UmecRun energise(double ls, double dt) {
  UmecRun r = energise_umec(kUmecBank, ls, dt, 0.1);
  EXPECT_FALSE(r.stopped);
  return r;
}

TEST(UmecEnergisation, InrushPeakAgreesWithAStiffSolutionOfTheMagneticCircuit) {
  const double fine = 1.0 / (60.0 * 4000.0), coarse = 50.0e-6;
  const std::vector<std::vector<double>> rows = reference_rows("models/transformers/umec_energisation.txt");
  ASSERT_EQ(rows.size(), 5u);
  for (const std::vector<double>& row : rows)
    for (const double dt : {fine, coarse}) {
      SCOPED_TRACE("Ls " + std::to_string(row[0]) + " H, step " + std::to_string(dt * 1e6) + " us");
      const UmecRun r = energise(row[0], dt);
      EXPECT_TRUE(r.finite);
      EXPECT_NEAR(r.peak, row[1], (dt == fine ? 0.002 : 0.01) * row[1]);
      EXPECT_LT(r.vmax, 1.1 * std::sqrt(2.0) * kUmecBank.V1);
    }
}

}  // namespace

namespace {

// The later cycles of an inrush (a unit of its own, tests/reference/
// umec_inrush_decay.py) behind 25 and 150 mH: the peak of the last cycle
// before 0.2 s within 0.5 % at 50 us and 2 % at 100 us of the stiff
// solution, and the limb flux at 0.2 s within as much of the rated flux's
// peak (the form reaches -0.11 % and -0.49 % on the peak behind 25 mH,
// -0.35 % and -1.41 % behind 150 mH, 0.05 to 0.83 % on the flux; with the
// halved intervals' linear interpolation of the limb fluxes alone it
// missed the peak by 0.8 % at 50 us and 3.2 % at 100 us, the trapezoidal
// rule iterated to convergence by 0.01 % and 0.06 %). No sample of the
// terminal voltage stands out from both its neighbours by 2 % of the
// source's peak (the trapezoidal rule without the halved interval at a
// kink: 38 to 52 kV), its steps do not alternate for more than a few
// samples in a row (14 to 39 while the predicted point's yoke flux took
// the last instant's winding currents), and no step is counted unsettled
// (the transformer's core is solved once per interval).
TEST(UmecEnergisation, LaterCyclesAgreeWithAStiffSolution) {
  const std::vector<std::vector<double>> rows = reference_rows("models/transformers/umec_inrush_decay.txt");
  ASSERT_EQ(rows.size(), 6u);
  const double rated_flux = 1000.0 * std::sqrt(2.0) / kW;
  for (const std::vector<double>& stiff : rows) {
    if (stiff[1] != 0.0) continue;
    for (const double dt : {50e-6, 100e-6}) {
      const double ls = stiff[0];
      SCOPED_TRACE("Ls " + std::to_string(ls) + " H, step " + std::to_string(dt * 1e6) + " us");
      const UmecRun r = energise_umec(kUmecDecayUnit, ls, dt, 0.2);
      EXPECT_FALSE(r.stopped);
      EXPECT_TRUE(r.finite);
      const bool fine = dt < 75e-6;
      EXPECT_NEAR(r.peak_last, stiff[2], (fine ? 0.005 : 0.02) * stiff[2]);
      EXPECT_NEAR(r.flux, stiff[3], (fine ? 0.005 : 0.02) * rated_flux);
      EXPECT_NEAR(r.peak_first, stiff[4], (fine ? 0.002 : 0.005) * stiff[4]);
      EXPECT_LT(r.spike, 0.02 * std::sqrt(2.0) * kUmecDecayUnit.V1);
      EXPECT_LE(r.ringing, 6);
      EXPECT_EQ(r.unsettled, 0);
    }
  }
}

}  // namespace

namespace {

// On the steep curve behind 5 and 20 mH the halved intervals of the
// predicted kinks leave the inrush's later cycles further from the stiff
// solution than on the curves above: the peak of the last cycle before
// 0.2 s within 1.5 % at 50 us and 7 % at 100 us, the limb flux at 0.2 s
// within 0.2 % and 1.5 % of the rated flux's peak (the form reaches -1.20
// and -0.44 %, -6.71 and -4.33 %; -0.09 to -0.14 %, -0.52 to -1.36 %). The
// interval halved also where the solution reached other segments than
// predicted missed by up to -1.70 % and -11.9 %, the flux by -3.6 %.
TEST(UmecEnergisation, OnASteepCurveTheLaterCyclesHoldTheirStatedAccuracy) {
  const std::vector<std::vector<double>> rows = reference_rows("models/transformers/umec_steep_curve.txt");
  ASSERT_EQ(rows.size(), 2u);
  const double rated_flux = 1000.0 * std::sqrt(2.0) / kW;
  for (const std::vector<double>& stiff : rows)
    for (const double dt : {50e-6, 100e-6}) {
      SCOPED_TRACE("Ls " + std::to_string(stiff[0]) + " H, step " + std::to_string(dt * 1e6) + " us");
      const UmecRun r = energise_umec(kUmecSteepUnit, stiff[0], dt, 0.2);
      EXPECT_FALSE(r.stopped);
      EXPECT_TRUE(r.finite);
      const bool fine = dt < 75e-6;
      EXPECT_NEAR(r.peak_last, stiff[1], (fine ? 0.015 : 0.07) * stiff[1]);
      EXPECT_NEAR(r.flux, stiff[2], (fine ? 0.002 : 0.015) * rated_flux);
      EXPECT_EQ(r.unsettled, 0);
    }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
