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

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/generic_transformer.h"
#include "models/transformers/saturation_ramp.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_variants.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/reference_table.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kW = 2.0 * kPi * 60.0;

// A single-phase unit, its curve in percent of the rated current against
// per unit of the rated flux, and the source's resistance (ohm).
struct Unit {
  double S, V1, V2, X, Ar, Lr;
  double x[5], y[5];  // a point of flux 0 ends the curve
  double rs;
};
// The ratings of the compiled case's bank.
constexpr Unit kBank{241.6666666666664,
                     132.72878543481067,
                     22.8,
                     0.091,
                     1.0,
                     1.0,
                     {1.0, 2.0, 10.0, 510.0, 0.0},
                     {1.0, 1.1, 1.2, 2.2, 0.0},
                     0.5};
// A unit of its own for the decay (tests/reference/umec_inrush_decay.py).
constexpr Unit kDecayUnit{100.0, 115.0, 13.8, 0.1, 1.2, 0.9, {1.0, 3.0, 12.0, 400.0, 0.0}, {1.0, 1.12, 1.22, 2.0, 0.0},
                          0.8};
// The same unit on a curve whose last segment is some 150 times steeper
// (tests/reference/umec_steep_curve.py): B 1.0 to 1.24 T at H 0.4 to
// 5000 A/m, behind 0.5 ohm.
constexpr Unit kSteepUnit{
    100.0, 115.0, 13.8, 0.1, 1.2, 0.9, {1.0, 2.25, 6.25, 20.0, 12500.0}, {1.0, 1.06, 1.12, 1.16, 1.24}, 0.5};

struct Result {
  double peak = 0.0;        // kA, the source current's
  double vmax = 0.0;        // kV, the terminal's
  double peak_first = 0.0;  // kA, over the first cycle
  double peak_last = 0.0;   // kA, over the last cycle before the end
  double flux = 0.0;        // the limb flux at the end, from the terminal voltage
  double spike = 0.0;       // kV, the largest one-sample excursion of the terminal voltage
  int unsettled = 0;        // steps that kept an unsettled solution
  int ringing = 0;          // the most samples in a row whose steps alternate by 0.2 kV
  bool finite = true;
};

Result energise(const Unit& u, double ls, double dt, double end) {
  ModelBench b({.nodes = 3, .branches = 3, .delt = dt, .windings = 2});
  const int src = net_add_ideal_source(1, 0, 1, 0.0);
  const int rl = net_add_rlc(1, 1, 2, u.rs, ls, 0.0);
  const int t = net_add_transformer(1, {{2, 0}, {3, 0}}, {{0.0, 0.0}, {0.0, 0.0}}, {{1.0, 0.0}, {0.0, 1.0}});
  XFMR_SATFLAG(t) = 1;
  XFMR_SATI2(t) = 5;
  XFMR_SATI3(t) = 3;
  XFMR_BH_ON(t) = 1;
  b.setup = [&] {
    // The curve before the variant scales it.
    for (int r = 1; r <= kUmecRecord; ++r) XFMR_UMECREC(r) = 0.0;
    for (int j = 0; j < 5; ++j) {
      XFMR_UMECREC(9 + j) = u.x[j];
      XFMR_UMECREC(19 + j) = u.y[j];
    }
    UMEC_TF_2WDG(t, u.S, 60.0, u.X, u.V1, u.V2, 1.0, u.Ar, u.Lr);
  };
  b.dynamics = [&] {
    EBR(src, 1) = std::sqrt(2.0) * u.V1 * std::sin(kW * TIME);
    SATRAMP(1, t, 60.0);
  };
  b.dynamics_advance = {.stor = 5};
  Result r;
  double v[3] = {0.0, 0.0, 0.0};
  double dd = 0.0;
  int run = 0;
  b.output = [&] {
    const double i = std::fabs(CBR(rl, 1)), vt = VNODE(2, 1);
    r.peak = std::fmax(r.peak, i);
    r.vmax = std::fmax(r.vmax, std::fabs(vt));
    if (TIME <= 1.0 / 60.0 + 1e-12) r.peak_first = std::fmax(r.peak_first, i);
    if (TIME >= end - 1.0 / 60.0 - 1e-12) r.peak_last = std::fmax(r.peak_last, i);
    // The limb's flux at the instant: the last one the model integrated to
    // and the trapezoidal integral of the voltage since.
    r.flux = XFMR_SATV(1, t) + (XFMR_SATW(1, t) + vt) * 1000.0 * dt / (2.0 * XFMR_WDAT1(1, t));
    v[0] = v[1];
    v[1] = v[2];
    v[2] = vt;
    // A sample beyond both its neighbours by more than a smooth wave's
    // curvature: the excursion is the lesser of its two steps.
    const double d1 = v[1] - v[0], d2 = v[1] - v[2];
    if (ISTEP >= 2 && d1 * d2 > 0.0) r.spike = std::fmax(r.spike, std::fmin(std::fabs(d1), std::fabs(d2)));
    const double d = v[2] - 2.0 * v[1] + v[0];
    run = (ISTEP >= 3 && d * dd < 0.0 && std::fabs(d) > 0.2 && std::fabs(dd) > 0.2) ? run + 1 : 0;
    r.ringing = std::max(r.ringing, run);
    dd = d;
    r.finite = r.finite && std::isfinite(vt) && std::isfinite(CBR(rl, 1));
  };
  b.run(static_cast<int>(std::lround(end / dt)));
  EXPECT_FALSE(b.stopped()) << b.stop_name();
  r.unsettled = NUNSETTLED(1);
  return r;
}

Result energise(double ls, double dt) { return energise(kBank, ls, dt, 0.1); }

TEST(UmecEnergisation, InrushPeakAgreesWithAStiffSolutionOfTheMagneticCircuit) {
  const double fine = 1.0 / (60.0 * 4000.0), coarse = 50.0e-6;
  const std::vector<std::vector<double>> rows = reference_rows("models/transformers/umec_energisation.txt");
  ASSERT_EQ(rows.size(), 5u);
  for (const std::vector<double>& row : rows)
    for (const double dt : {fine, coarse}) {
      SCOPED_TRACE("Ls " + std::to_string(row[0]) + " H, step " + std::to_string(dt * 1e6) + " us");
      const Result r = energise(row[0], dt);
      EXPECT_TRUE(r.finite);
      EXPECT_NEAR(r.peak, row[1], (dt == fine ? 0.002 : 0.01) * row[1]);
      EXPECT_LT(r.vmax, 1.1 * std::sqrt(2.0) * kBank.V1);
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
      const Result r = energise(kDecayUnit, ls, dt, 0.2);
      EXPECT_TRUE(r.finite);
      const bool fine = dt < 75e-6;
      EXPECT_NEAR(r.peak_last, stiff[2], (fine ? 0.005 : 0.02) * stiff[2]);
      EXPECT_NEAR(r.flux, stiff[3], (fine ? 0.005 : 0.02) * rated_flux);
      EXPECT_NEAR(r.peak_first, stiff[4], (fine ? 0.002 : 0.005) * stiff[4]);
      EXPECT_LT(r.spike, 0.02 * std::sqrt(2.0) * kDecayUnit.V1);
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
      const Result r = energise(kSteepUnit, stiff[0], dt, 0.2);
      EXPECT_TRUE(r.finite);
      const bool fine = dt < 75e-6;
      EXPECT_NEAR(r.peak_last, stiff[1], (fine ? 0.015 : 0.07) * stiff[1]);
      EXPECT_NEAR(r.flux, stiff[2], (fine ? 0.002 : 0.015) * rated_flux);
      EXPECT_EQ(r.unsettled, 0);
    }
}

}  // namespace
