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
// before 0.2 s within 0.05 % at 50 us and 0.15 % at 100 us of the stiff
// solution, and the limb flux at 0.2 s within 0.05 % of the rated flux's
// peak (the form reaches -0.009 % and -0.059 % on the peak, 0.008 % on
// the flux, as the trapezoidal rule iterated to convergence does, 0.01 %
// and 0.06 %: a kink's step end is solved again with every state held;
// with the half-interval cut in its place -0.11 % and -0.49 % behind
// 25 mH, -0.35 % and -1.41 % behind 150 mH, 0.05 to 0.83 % on the flux,
// and with the halved intervals' linear interpolation of the limb fluxes
// alone 0.8 % at 50 us and 3.2 % at 100 us). No sample of the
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
      EXPECT_NEAR(r.peak_last, stiff[2], (fine ? 0.0005 : 0.0015) * stiff[2]);
      EXPECT_NEAR(r.flux, stiff[3], 0.0005 * rated_flux);
      EXPECT_NEAR(r.peak_first, stiff[4], (fine ? 0.002 : 0.005) * stiff[4]);
      EXPECT_LT(r.spike, 0.02 * std::sqrt(2.0) * kUmecDecayUnit.V1);
      EXPECT_LE(r.ringing, 6);
      EXPECT_EQ(r.unsettled, 0);
    }
  }
}

}  // namespace

namespace {

// The later cycles of an inrush on every curve these tests take: one that
// is not steep (the compiled case's bank's ratings, its knee 1.2 pu at
// 4 %, then 1.5 pu at 40 % and 1.56 pu at 2000 %), a five-point curve
// whose last segment is some 150 times steeper than the decay unit's,
// each behind 0.5 ohm and 5 or 20 mH, the decay unit behind 0.8 ohm and
// 25 or 150 mH and the bank on its own curve behind 0.5 ohm and 5 or
// 20 mH, energised at a voltage zero, to 0.2 s, against a stiff solution of
// the magnetic circuit (tests/reference/umec_later_cycles.py): the peak of
// the last cycle before 0.2 s within 1 % at 50 us and 3 % at 100 us (the
// form reaches 0.96 % and 0.88 %, on the flat curve), the limb flux at
// 0.2 s within 0.25 % of the rated flux's peak (0.19 %), and wherever the
// stiff solution's terminal voltage runs smoothly to 0.1 s, no sample off
// it by more than 2.5 % of the source's peak (1.6 %). The steps settle but
// on the flat curve, where some steps on its flat last segment hop between
// the segments of a corner and keep the solution they hopped back to.
//
// Before, a kink of the curve asked for the engine's half-interval cut in
// place of the step's end solved again with every state held: each cut
// drained the inrush's offset, down to -6.3 % of the last cycle's peak on
// the steep curve at 100 us and -25 % on the flat one (-1.4 % for the
// decay unit, -0.19 % on the bank's own curve), and next to a kink single
// samples stood 9.5 % to 10.2 % of the peak off the stiff solution on the
// steep curve, up to 1.7 times the peak on the flat one.
TEST(UmecEnergisation, LaterCyclesKeepTheirOffsetOnEveryCurve) {
  const std::vector<std::vector<double>> rows = reference_rows("models/transformers/umec_later_cycles.txt");
  const double rated_flux = 1000.0 * std::sqrt(2.0) / kW;
  int compared = 0;
  for (const std::vector<double>& stiff : rows) {
    if (stiff.size() != 4) continue;
    const int k = static_cast<int>(stiff[0]);
    ASSERT_TRUE(k >= 1 && k <= 4);
    const struct {
      const char* name;
      const saturation_circuit::UmecUnit& unit;
    } units[] = {{"the flat curve", saturation_circuit::kUmecBankCurveUnit},
                 {"the steep curve", kUmecSteepUnit},
                 {"the decay unit's curve", kUmecDecayUnit},
                 {"the bank's own curve", kUmecBank}};
    const saturation_circuit::UmecUnit& unit = units[k - 1].unit;
    const double ls = stiff[1], peak = std::sqrt(2.0) * unit.V1;
    for (const double dt : {50e-6, 100e-6}) {
      SCOPED_TRACE(std::string(units[k - 1].name) + ", Ls " + std::to_string(ls) + " H, step " +
                   std::to_string(dt * 1e6) + " us");
      const UmecRun r = energise_umec(unit, ls, dt, 0.2);
      EXPECT_FALSE(r.stopped);
      EXPECT_TRUE(r.finite);
      EXPECT_NEAR(r.peak_last, stiff[2], (dt < 75e-6 ? 0.01 : 0.03) * stiff[2]);
      EXPECT_NEAR(r.flux, stiff[3], 0.0025 * rated_flux);
      if (k != 1) {
        EXPECT_EQ(r.unsettled, 0);
      }
      std::vector<double> ref;
      for (const std::vector<double>& v : rows)
        if (v.size() > 4 && v[0] == stiff[0] && v[1] == ls && std::fabs(v[2] - dt) < 1e-12) ref.assign(v.begin() + 3, v.end());
      ASSERT_FALSE(ref.empty());
      ASSERT_GE(r.v.size(), ref.size());
      const std::vector<double> v(r.v.begin(), r.v.begin() + static_cast<std::ptrdiff_t>(ref.size()));
      EXPECT_LE(saturation_circuit::worst_where_smooth(ref, v, dt, peak, kW), 0.025 * peak);
      ++compared;
    }
  }
  EXPECT_EQ(compared, 16);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
