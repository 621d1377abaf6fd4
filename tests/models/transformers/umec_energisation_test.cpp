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
#include <utility>
#include <vector>

#include "tests/models/transformers/saturation_circuit.h"
#include "tests/support/doc_figures.h"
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
// 4 %, then 1.5 pu at 40 % and 1.56 pu at 2000 %), the same ratings on a
// curve whose last segment is nearly flat (1.40 pu at 25 %, 1.48 pu at
// 1000 %, 1.49 pu at 5000 %), a five-point curve whose last segment is
// some 150 times steeper than the decay unit's, each behind 0.5 ohm and 5
// or 20 mH, the decay unit behind 0.8 ohm and 25 or 150 mH and the bank on
// its own curve behind 0.5 ohm and 5 or 20 mH, energised at a voltage
// zero, to 0.2 s, against a stiff solution of the magnetic circuit
// (tests/reference/umec_later_cycles.py), the bounds those of
// docs/accuracy.md: the peak of the last cycle before 0.2 s within 0.1 % at
// 50 us and 0.2 % at 100 us (the form reaches 0.045 % and 0.10 %, on the
// curve that is not steep), the limb flux at 0.2 s within 0.05 % of the
// rated flux's peak (0.024 %), every sample of the terminal voltage to
// 0.1 s within 1 % of the source's peak of the stiff solution's (0.60 %,
// at a knee) and within 0.25 % where that runs smoothly (0.11 %), and
// every step settled.
//
// Before, a core's point was made consistent with the winding currents
// through its branches' secant permeances, which alternated between two
// pieces of the yoke's curve about a corner: the steps settled on such
// points hopped about it, 311 to 649 steps a run kept an unsettled
// solution on the curve that is not steep and 407 to 1,076 on the nearly
// flat one, whose last cycle stood 3.3 % below the stiff solution (the
// other +0.96 %), its flux 0.51 % of the rated flux off, and single
// samples 33 % of the peak off it (46 % on the other) where the run left
// the flat segment late. Before that, a kink of the curve asked for the
// engine's half-interval cut, which drained the inrush's offset down to
// -6.3 % of the last cycle's peak on the steep curve at 100 us.
TEST(UmecEnergisation, LaterCyclesKeepTheirOffsetOnEveryCurve) {
  const std::vector<std::vector<double>> rows = reference_rows("models/transformers/umec_later_cycles.txt");
  const double rated_flux = 1000.0 * std::sqrt(2.0) / kW;
  // The last-cycle peaks at 50 and 100 us (of the stiff solution's), the
  // flux (of the rated flux), every sample and those where the stiff
  // solution is smooth (of the peak).
  constexpr double kLast50 = 0.001, kLast100 = 0.002, kFlux = 0.0005, kEvery = 0.01, kSmooth = 0.0025;
  const std::vector<DocFigure> doc = doc_figures(
      "docs/accuracy.md",
      "| 50/100 us | last-cycle peak within {} % / {} %; limb flux within {} % of the rated flux; every sample "
      "within {} % of the peak, and {} % where the stiff solution is smooth; every step settled |");
  EXPECT_TRUE(holds(doc, 0, {kLast50 * 100.0, kLast100 * 100.0, kFlux * 100.0, kEvery * 100.0, kSmooth * 100.0}));
  int compared = 0;
  for (const std::vector<double>& stiff : rows) {
    if (stiff.size() != 4) continue;
    const int k = static_cast<int>(stiff[0]);
    ASSERT_TRUE(k >= 1 && k <= 5);
    const struct {
      const char* name;
      const saturation_circuit::UmecUnit& unit;
    } units[] = {{"the curve that is not steep", saturation_circuit::kUmecBankCurveUnit},
                 {"the steep curve", kUmecSteepUnit},
                 {"the decay unit's curve", kUmecDecayUnit},
                 {"the bank's own curve", kUmecBank},
                 {"the curve whose last segment is nearly flat", saturation_circuit::kUmecFlatEndUnit}};
    const saturation_circuit::UmecUnit& unit = units[k - 1].unit;
    const double ls = stiff[1], peak = std::sqrt(2.0) * unit.V1;
    for (const double dt : {50e-6, 100e-6}) {
      SCOPED_TRACE(std::string(units[k - 1].name) + ", Ls " + std::to_string(ls) + " H, step " +
                   std::to_string(dt * 1e6) + " us");
      const UmecRun r = energise_umec(unit, ls, dt, 0.2);
      EXPECT_FALSE(r.stopped);
      EXPECT_TRUE(r.finite);
      EXPECT_NEAR(r.peak_last, stiff[2], (dt < 75e-6 ? kLast50 : kLast100) * stiff[2]);
      EXPECT_NEAR(r.flux, stiff[3], kFlux * rated_flux);
      EXPECT_EQ(r.unsettled, 0);
      std::vector<double> ref;
      for (const std::vector<double>& v : rows)
        if (v.size() > 4 && v[0] == stiff[0] && v[1] == ls && std::fabs(v[2] - dt) < 1e-12)
          ref.assign(v.begin() + 3, v.end());
      ASSERT_FALSE(ref.empty());
      ASSERT_GE(r.v.size(), ref.size());
      const std::vector<double> v(r.v.begin(), r.v.begin() + static_cast<std::ptrdiff_t>(ref.size()));
      double worst = 0.0;
      std::size_t at = 0;
      for (std::size_t n = static_cast<std::size_t>(std::lround(0.002 / dt)); n < ref.size(); ++n)
        if (std::fabs(v[n] - ref[n]) > worst) {
          worst = std::fabs(v[n] - ref[n]);
          at = n;
        }
      EXPECT_LE(worst, kEvery * peak) << at * dt << " s: " << v[at] << " kV against " << ref[at] << " kV";
      EXPECT_LE(saturation_circuit::worst_where_smooth(ref, v, dt, peak, kW), kSmooth * peak);
      ++compared;
    }
  }
  EXPECT_EQ(compared, 20);
}

}  // namespace

namespace {

// A three-phase unit (UMEC_TF_3P2W, core types 0, 1 and 2, three times the
// single-phase unit's rating, its secondaries open) energised at 0.3 rad of
// phase A behind 0.5 ohm and 5 mH, at 50 us to 0.2 s: its peak current, the
// largest of its terminal voltages, and the steps kept unsettled.
struct ThreePhaseRun {
  bool stopped = false;
  int unsettled = 0;
  double imax = 0.0, vmax = 0.0;  // kA, kV
};
ThreePhaseRun energise_three_phase(const saturation_circuit::UmecUnit& u, int type, bool remove_chatter) {
  const double dt = 50e-6, peak = std::sqrt(2.0) * u.V1;
  ModelBench b({.nodes = 9, .branches = 6, .delt = dt, .windings = 6});
  int src[3], rl[3];
  for (int x = 0; x < 3; ++x) src[x] = net_add_ideal_source(1, 0, 7 + x, 0.0);
  for (int x = 0; x < 3; ++x) rl[x] = net_add_rlc(1, 7 + x, 1 + x, u.rs, 0.005, 0.0);
  std::vector<std::pair<int, int>> windings;
  for (int p = 0; p < 3; ++p) {
    windings.push_back({1 + p, 0});
    windings.push_back({4 + p, 0});
  }
  std::vector<std::vector<double>> r(6, std::vector<double>(6)), l = r;
  for (int w = 0; w < 6; ++w) l[w][w] = 1.0;
  const int t = net_add_transformer(1, windings, r, l);
  XFMR_SATFLAG(t) = 1;
  XFMR_SATI2(t) = type == 0 ? 15 : type == 1 ? 17 : 19;
  XFMR_SATI3(t) = type;
  XFMR_BH_ON(t) = 1;
  b.setup = [&] {
    for (int k = 1; k <= kUmecRecord; ++k) XFMR_UMECREC(k) = 0.0;
    for (int j = 0; j < 5; ++j) {
      XFMR_UMECREC(9 + j) = u.x[j];
      XFMR_UMECREC(19 + j) = u.y[j];
    }
    UMEC_TF_3P2W(t, type, 3.0 * u.S, 60.0, u.X, u.V1, u.V2, 1.0, 1.0, 1.0, 1.0, 1.0);
    REMCHAT(1) = remove_chatter;
  };
  b.dynamics = [&] {
    for (int x = 0; x < 3; ++x) EBR(src[x], 1) = peak * std::sin(kW * TIME + 0.3 - 2.0 * kPi / 3.0 * x);
    SATRAMP(1, t, 60.0);
  };
  b.dynamics_advance = {.stor = 5};
  ThreePhaseRun run;
  b.output = [&] {
    for (int x = 0; x < 3; ++x) {
      run.vmax = std::fmax(run.vmax, std::fabs(VNODE(1 + x, 1)));
      run.imax = std::fmax(run.imax, std::fabs(CBR(rl[x], 1)));
    }
  };
  b.run(4000);
  run.stopped = b.stopped();
  run.unsettled = run.stopped ? 0 : NUNSETTLED(1);
  return run;
}

// Every three-phase core type on the curve whose last segment is nearly
// flat and on the compiled case's bank's own: every step settled, with
// chatter removal and without; the terminal voltages within 1 % above the
// source's peak with it and, without it, within the few times the peak the
// trapezoidal rule's own alternation reaches (up to 3.5 times); the inrush
// peak the same both ways to 1e-4 of it. Before, while a point's currents
// were iterated through the branches' secant permeances, cores of types 0
// and 1 on the nearly flat curve kept 1,193 to 1,777 steps a run unsettled
// and reached 438 and 578 times the peak without chatter removal.
TEST(UmecEnergisation, ThreePhaseCoresSettleOnANearlyFlatLastSegment) {
  // Above the peak with chatter removal and without (of the peak); the
  // inrush peak both ways.
  constexpr double kDamped = 0.01, kRule = 4.0, kPeakBothWays = 1e-4;
  const std::vector<DocFigure> doc = doc_figures(
      "docs/accuracy.md", "| 50 us | every step settled; terminal voltages within {} % above the source's peak with "
                          "chatter removal, within {} times it without (the trapezoidal rule's own alternation); "
                          "inrush peak the same both ways to {} of it |");
  EXPECT_TRUE(holds(doc, 0, {kDamped * 100.0, kRule, kPeakBothWays}));
  for (const saturation_circuit::UmecUnit* u : {&saturation_circuit::kUmecFlatEndUnit, &kUmecBank})
    for (int type : {0, 1, 2}) {
      SCOPED_TRACE("core type " + std::to_string(type) + (u == &kUmecBank ? ", the bank's own curve" : ""));
      const double peak = std::sqrt(2.0) * u->V1;
      const ThreePhaseRun damped = energise_three_phase(*u, type, true);
      const ThreePhaseRun rule = energise_three_phase(*u, type, false);
      EXPECT_FALSE(damped.stopped);
      EXPECT_FALSE(rule.stopped);
      EXPECT_EQ(damped.unsettled, 0);
      EXPECT_EQ(rule.unsettled, 0);
      EXPECT_LE(damped.vmax, (1.0 + kDamped) * peak);
      EXPECT_LE(rule.vmax, kRule * peak);
      EXPECT_NEAR(damped.imax, rule.imax, kPeakBothWays * rule.imax);
    }
}

}  // namespace

namespace {

// A single-phase unit energised at a voltage zero behind 0.5 ohm and
// 20 mH, a resistance of twice its base impedance at its terminal switched
// in and out every millisecond from 0.1 ms on, 0.3 of a 50 us step past
// each millisecond, to 0.25 s at the step dt: the source current's peak
// over the last cycle and the limb flux at the end.
struct SwitchedRun {
  double last = 0.0, flux = 0.0;
};
SwitchedRun energise_beside_switching(const saturation_circuit::UmecUnit& u, double dt) {
  constexpr double kEnd = 0.25, kPeriod = 1e-3, kFirst = 1e-4 + 0.3 * 50e-6;
  ModelBench b({.nodes = 4, .branches = 4, .delt = dt, .windings = 2});
  const int src = net_add_ideal_source(1, 0, 1, 0.0);
  const int rl = net_add_rlc(1, 1, 2, u.rs, 0.02, 0.0);
  const int sw = net_add_switch(1, 2, 3, 1.0e6, 1.0e-12, false);
  net_add_rlc(1, 3, 0, 2.0 * u.V1 * u.V1 / u.S, 0.0, 0.0);
  const int t = net_add_transformer(1, {{2, 0}, {4, 0}}, {{0.0, 0.0}, {0.0, 0.0}}, {{1.0, 0.0}, {0.0, 1.0}});
  XFMR_SATFLAG(t) = 1;
  XFMR_SATI2(t) = 5;
  XFMR_SATI3(t) = 3;
  XFMR_BH_ON(t) = 1;
  INTERP(1) = true;
  b.setup = [&] { saturation_circuit::umec_setup(u, t); };
  b.dynamics = [&] {
    EBR(src, 1) = std::sqrt(2.0) * u.V1 * std::sin(kW * TIME);
    // The switching that falls in this step, each one turning the switch
    // over.
    const double k = std::floor((TIME + 0.5 * DELT - kFirst) / kPeriod), at = kFirst + k * kPeriod;
    if (k >= 0.0 && TIME - DELT < at && at <= TIME + 0.5 * DELT) {
      IORV(sw, 1) = swkind::TIMED;
      SWTHR(sw, 1) = at;
    }
    SATRAMP(1, t, 60.0);
  };
  b.dynamics_advance = {.stor = 5};
  SwitchedRun r;
  b.output = [&] {
    if (TIME >= kEnd - 1.0 / 60.0 - 1e-12) r.last = std::fmax(r.last, std::fabs(CBR(rl, 1)));
    r.flux = XFMR_SATV(1, t) + (XFMR_SATW(1, t) + VNODE(2, 1)) * 1000.0 * dt / (2.0 * XFMR_WDAT1(1, t));
  };
  b.run(static_cast<int>(std::lround(kEnd / dt)));
  EXPECT_FALSE(b.stopped());
  return r;
}

// Every switching beside a saturable core asks for a new factorisation,
// after which a cut at half an interval is due; the core's subsystem
// solves the step's end again with every state held in its place (the
// same decision takes chatter its step's end finds). On the compiled
// case's bank's own curve and on the one whose last segment is nearly
// flat, with 250 switchings in 0.25 s, against the same circuit at 5 us:
// the last cycle's current within 5 % of the fine run's (the form reaches
// 3.5 %) and the flux at the end within 5 % of the rated flux (3.8 %; the
// switchings' instants, 0.3 of a step in, are taken to first order). With
// the cut in place of the held solution the cuts drained the inrush's
// offset: 10 % to 52 % off on the last cycle, 11 % to 28 % on the flux.
TEST(UmecEnergisation, ACoreKeepsItsInrushBesideALoadSwitchedEveryMillisecond) {
  const double rated_flux = 1000.0 * std::sqrt(2.0) / kW;
  // The last cycle's current (of the fine run's), the flux (of the rated
  // flux).
  constexpr double kLast = 0.05, kFlux = 0.05;
  const std::vector<DocFigure> doc = doc_figures(
      "docs/accuracy.md", "every millisecond, to 0.25 s | 50/100 us | last-cycle current within {} % and the flux at "
                          "the end within {} % of the rated flux |");
  EXPECT_TRUE(holds(doc, 0, {kLast * 100.0, kFlux * 100.0}));
  for (const saturation_circuit::UmecUnit* u : {&kUmecBank, &saturation_circuit::kUmecFlatEndUnit}) {
    const SwitchedRun fine = energise_beside_switching(*u, 5e-6);
    for (const double dt : {50e-6, 100e-6}) {
      SCOPED_TRACE(std::string(u == &kUmecBank ? "the bank's own curve" : "the nearly flat curve") + ", step " +
                   std::to_string(dt * 1e6) + " us");
      const SwitchedRun r = energise_beside_switching(*u, dt);
      EXPECT_NEAR(r.last, fine.last, kLast * fine.last);
      EXPECT_NEAR(r.flux, fine.flux, kFlux * rated_flux);
    }
  }
}

// A single-phase unit (its core saturable, or with `saturable` false a
// linear transformer in its place) energised at a voltage peak behind
// 0.5 ohm and 20 mH, beside a branch of 1 ohm and 1 uF between ground and
// a node held at zero whose source steps to e0 (kV) at t0, run to 5 ms
// past it at the step dt: the samples from t0 on where that branch's
// current exceeds 0.15 kA (its true current is below a microampere one
// step past t0: its time constant is 1 us), and the steps that ended with
// a cut at half an interval left due for the next.
struct ChatterRun {
  int alternating = 0, left_due = 0;
};
ChatterRun chatter_beside_core(const saturation_circuit::UmecUnit& u, bool saturable, double dt, double t0, double e0) {
  ModelBench b({.nodes = 4, .branches = 5, .delt = dt, .windings = 2});
  const int src = net_add_ideal_source(1, 0, 1, 0.0);
  net_add_rlc(1, 1, 2, u.rs, 0.02, 0.0);
  net_add_ideal_source(1, 0, 4, 0.0);
  // A source of its own marks the branch as one; it starts at next to
  // nothing.
  const int rc = net_add_rlc(1, 0, 4, 1.0, 0.0, 1.0, 1e-9);
  const int t = net_add_transformer(1, {{2, 0}, {3, 0}}, {{0.0, 0.0}, {0.0, 0.0}}, {{1.0, 0.0}, {0.0, 1.0}});
  XFMR_SATFLAG(t) = saturable ? 1 : 0;
  XFMR_SATI2(t) = 5;
  XFMR_SATI3(t) = 3;
  XFMR_BH_ON(t) = saturable ? 1 : 0;
  b.setup = [&] {
    if (saturable) saturation_circuit::umec_setup(u, t);
  };
  b.dynamics = [&] {
    EBR(src, 1) = std::sqrt(2.0) * u.V1 * std::cos(kW * TIME);
    EBR(rc, 1) = TIME >= t0 - 1e-12 ? e0 : 1e-9;
    if (saturable) SATRAMP(1, t, 60.0);
  };
  if (saturable) b.dynamics_advance = {.stor = 5};
  ChatterRun r;
  b.output = [&] {
    if (TIME >= t0 - 1e-12 && std::fabs(CBR(rc, 1)) > 0.15) ++r.alternating;
    if (RETRI(1)) ++r.left_due;
  };
  b.run(static_cast<int>(std::lround((t0 + 0.005) / dt)));
  EXPECT_FALSE(b.stopped());
  return r;
}

// Chatter that a step's end finds in a saturable core's subsystem is damped
// at that step: its end is solved again with every state held, in place of
// the cut at half an interval that chatter asks for, and no step ends with
// that cut left due. The alternation here is the trapezoidal rule's in a
// branch of the subsystem's own, a capacitor charged through a resistance
// from a source that steps by 10 kV, its time constant far below the step;
// on the compiled case's bank's own curve and on the nearly flat one, at
// 50 and 100 us, for steps at two instants and of either sign, against the
// same subsystem with a linear transformer in place of the core, where the
// cut damps it: the alternation stands in no more samples than there (0 to
// 5 above 0.15 kA to its 5 or 6). Left due, the cut was taken as the next
// step's end solved again (a core's subsystem takes each cut due so): one
// step a run ended with it left due, and the alternation stood a sample
// longer.
TEST(UmecEnergisation, ChatterInACoresSubsystemIsDampedAtTheStepThatFindsIt) {
  for (const saturation_circuit::UmecUnit* u : {&kUmecBank, &saturation_circuit::kUmecFlatEndUnit})
    for (const double dt : {50e-6, 100e-6})
      for (const double t0 : {0.02, 0.0537})
        for (const double e0 : {10.0, -10.0}) {
          SCOPED_TRACE(std::string(u == &kUmecBank ? "the bank's own curve" : "the nearly flat curve") + ", step " +
                       std::to_string(dt * 1e6) + " us, at " + std::to_string(t0) + " s, " + std::to_string(e0) +
                       " kV");
          const ChatterRun core = chatter_beside_core(*u, true, dt, t0, e0);
          const ChatterRun plain = chatter_beside_core(*u, false, dt, t0, e0);
          EXPECT_GE(plain.alternating, 2);
          EXPECT_EQ(core.left_due, 0);
          EXPECT_LE(core.alternating, plain.alternating);
        }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
