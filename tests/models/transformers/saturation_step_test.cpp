// The saturation of the magnetic-circuit transformers: the B-H lookups of
// a core branch (hand values on a small curve), the saturated circuit's
// currents at the onset of saturation, the single-phase UMEC variant in a
// network (nameplate hand values), a saturated core's peak magnetising
// current (hand value from the curve) and the variants' checks.
#include "models/transformers/saturation_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/transformers/generic_transformer.h"
#include "models/transformers/saturation_ramp.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_step.h"
#include "models/transformers/transformer_variants.h"
#include "models/transformers/umec_circuit.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kPer = 400;  // steps per period of 60 Hz
constexpr double kDelt = 1.0 / (60.0 * kPer);
constexpr double kW = 2.0 * kPi * 60.0;

using Matrix = std::vector<std::vector<double>>;

Matrix zeros(int n) { return Matrix(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n))); }
Matrix unit(int n) {
  Matrix m = zeros(n);
  for (int i = 0; i < n; ++i) m[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 1.0;
  return m;
}

void curve(int k, const std::vector<std::pair<double, double>>& points) {
  XFMR_BH_ON(k) = 1;
  for (int i = 1; i <= kBhPoints; ++i) XFMR_BH_CURR(i, k) = XFMR_BH_FLUX(i, k) = 0.0;
  int i = 1;
  for (const auto& [h, b] : points) {
    XFMR_BH_CURR(i, k) = h;
    XFMR_BH_FLUX(i, k) = b;
    ++i;
  }
}

// Curve 1: (H, B) = (10, 1), (30, 1.5), (130, 2), slopes 0.1, 0.025, 0.005;
// curve 2: ten points (10 i^2, i); curve 3 off, slope 0.2. Branch of
// cross-section 2 and length 4 (curve 2: 1 and 1).
TEST(SaturationStep, LookupsFollowTheCurveBothWays) {
  net_setup({.nodes = 1, .trafos = 3});
  curve(1, {{10.0, 1.0}, {30.0, 1.5}, {130.0, 2.0}});
  std::vector<std::pair<double, double>> full;
  for (int i = 1; i <= 10; ++i) full.push_back({10.0 * i * i, i});
  curve(2, full);
  XFMR_BH_ON(3) = 0;
  XFMR_BH_SLOPE0(3) = 0.2;
  struct Case {
    const char* what;
    int k;
    double phi, F;  // flux and MMF of the branch
    int s;
    double P;
  };
  const Case cases[] = {
      {"first segment", 1, 1.0, 20.0, 0, 0.05},
      {"on point 1: the segment above", 1, 2.0, 40.0, 1, 0.05},
      {"on point 2: the segment above", 1, 3.0, 120.0, 1, 0.025},
      {"between points 2 and 3", 1, 3.5, 320.0, 1, 3.5 / 320.0},
      {"beyond the last point", 1, 5.0, 920.0, 1, 5.0 / 920.0},
      {"odd symmetry", 1, -3.0, -120.0, 1, 0.025},
      {"zero flux: the first slope", 1, 0.0, 0.0, 0, 0.05},
      {"beyond point 10", 2, 12.0, 1380.0, 1, 12.0 / 1380.0},
      {"curve off", 3, 1.5, 15.0, 0, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double A = c.k == 2 ? 1.0 : 2.0, l = c.k == 2 ? 1.0 : 4.0;
    double F = 0.0, P = 0.0, phi = 0.0;
    int s = -1;
    BH_MMF_LOOKUP(c.k, c.phi, F, s, A, l, P);
    EXPECT_NEAR(F, c.F, 1e-12 * std::max(1.0, std::fabs(c.F)));
    EXPECT_EQ(s, c.s);
    EXPECT_NEAR(P, c.P, 1e-14);
    s = -1;
    BH_FLUX_LOOKUP(c.k, c.F, phi, s, A, l, P);
    EXPECT_NEAR(phi, c.phi, 1e-12 * std::max(1.0, std::fabs(c.phi)));
    EXPECT_EQ(s, c.s);
    EXPECT_NEAR(P, c.P, 1e-14);
  }
  net_release();
}

// The saturated circuit's winding currents less the linear model's, on
// the unsaturated permeances, are nothing: saturation sets in without a
// jump. Unequal turns, arbitrary voltages and fluxes.
TEST(SaturationStep, OnsetFormulaGivesNothingOnTheLinearCircuit) {
  net_setup({.nodes = 2, .windings = 2});
  XFMR_NWDG(1) = 2;
  XFMR_SATFLAG(1) = 1;
  XFMR_SATI2(1) = 5;
  XFMR_SATI3(1) = 3;
  XFMR_BH_ON(1) = 0;
  XFMR_BH_SLOPE0(1) = 3.0e-3;
  XFMR_SATP1(1) = 1.0;
  XFMR_SATP2(1) = 1.0;
  XFMR_SATP3(1) = 1.3;
  XFMR_SATP4(1) = 2.4;
  const double turns[2] = {230.0, 115.0};
  for (int w = 1; w <= 2; ++w) {
    XFMR_WDAT1(w, 1) = turns[w - 1];
    XFMR_WDAT2(w, 1) = 2.0e-7 * w;
  }
  Array<double, 2> d({2, 2});
  XFMR_SETUP(1, d);
  UmecVector P({kUmecBranches}), N({kUmecBranches}), v({kUmecBranches}), phi({kUmecBranches}),
      vo({kUmecBranches});
  UmecMatrix M({kUmecBranches, kUmecBranches});
  const double slope = XFMR_BH_SLOPE0(1);
  P(1) = P(2) = slope;
  P(3) = XFMR_WDAT2(1, 1);
  P(4) = XFMR_WDAT2(2, 1);
  P(5) = 1.3 / 2.4 * slope;
  N(1) = turns[0];
  N(2) = turns[1];
  v(1) = 187.0;
  v(2) = -41.0;
  phi(1) = 0.31;
  phi(2) = -0.07;
  ASSERT_TRUE(UMEC_GAMMA(P, N, v, phi, 2, 5, M, vo, 3));
  for (int w = 1; w <= 2; ++w) {
    double c1 = 0.0, c2 = 0.0, c3 = 0.0, scale = 0.0;
    for (int m = 1; m <= 2; ++m) {
      const double g = 0.5 * d(w, m) * DELT;
      const double u = v(m) + phi(m) * N(m) * 2.0 / (1000.0 * DELT);
      c1 += g * u;
      c2 += g * v(m);
      c3 += M(w, m) * v(m);
      scale = std::max(scale, std::fabs(g * u));
    }
    EXPECT_NEAR(vo(w) + c3 - c2 - c1, 0.0, 1e-12 * scale) << w;
  }
  net_release();
}

// Entry 1 of `n` windings, winding w from node w to ground, saturable
// with core type `type` and its curve off.
int saturable_entry(int n, int nb, int type) {
  std::vector<std::pair<int, int>> w;
  for (int k = 1; k <= n; ++k) w.push_back({k, 0});
  const int t = net_add_transformer(1, w, zeros(n), unit(n));
  XFMR_SATFLAG(t) = 1;
  XFMR_SATI2(t) = nb;
  XFMR_SATI3(t) = type;
  XFMR_BH_ON(t) = 0;
  return t;
}

// Winding 1 fed at v(TIME) by an ideal source; rec() after each solution.
void run_fed(ModelBench& b, int steps, const std::function<void()>& setup, const std::function<double()>& v,
             const std::function<void()>& each, const std::function<void()>& rec) {
  const int src = net_add_ideal_source(1, 0, 1, 0.0);
  b.setup = [&, src] {
    setup();
    EBR(src, 1) = EBRD(src, 1) = v();
  };
  b.dynamics = [&, src] {
    each();
    EBR(src, 1) = v();
  };
  b.output = rec;
  b.run(steps);
}

// The UMEC variants (100 MVA, 60 Hz, X 0.1, 230/115 kV, Im 1 %, area and
// length ratios 1, curve off) fed at winding 1 with 230 kV: open, winding 1
// draws 1 % of its rated current and winding 2 has the rated ratio;
// shorted, winding 1 draws the rated current over X. The single-phase
// form on a core of type 3; the three-phase form on a core of type 0, one
// phase fed (its phases do not share a limb), rated current a third.
TEST(SaturationStep, UmecVariantsHaveTheirNameplateCurrentsAndRatio) {
  const double V1 = 230.0, V2 = 115.0, MVA = 100.0, X = 0.1;
  struct Case {
    const char* what;
    int windings, branches, type;
    double rated;  // kA
    void (*setup)(int);
  };
  const Case cases[] = {
      {"UMEC_TF_2WDG", 2, 5, 3, MVA / V1,
       [](int t) { UMEC_TF_2WDG(t, 100.0, 60.0, 0.1, 230.0, 115.0, 1.0, 1.0, 1.0); }},
      {"UMEC_TF_3P2W", 6, 15, 0, MVA / 3.0 / V1,
       [](int t) { UMEC_TF_3P2W(t, 0, 100.0, 60.0, 0.1, 230.0, 115.0, 1.0, 1.0, 1.0, 1.0, 1.0); }},
  };
  for (const Case& c : cases) {
    for (const bool shorted : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (shorted ? ", short circuit" : ", open circuit"));
      ModelBench b({.nodes = 6, .branches = 3, .delt = kDelt, .windings = 6});
      const int t = saturable_entry(c.windings, c.branches, c.type);
      if (shorted) net_add_rlc(1, 2, 0, 1.0e-3, 0.0, 0.0);
      std::vector<double> i1, v2;
      run_fed(
          b, 3 * kPer, [&] { c.setup(t); },
          [] { return std::sqrt(2.0) * 230.0 * std::cos(kW * TIME + kW * kDelt / 2.0); }, [] {},
          [&] {
            i1.push_back(XFMR_IWTOT(1, t));
            v2.push_back(VNODE(2, 1));
          });
      ASSERT_FALSE(b.stopped()) << b.stop_name();
      const double irms = std::abs(phasor_of(i1, kPer, 1)) / std::sqrt(2.0);
      if (shorted) {
        EXPECT_NEAR(irms, c.rated / X, 2e-3 * c.rated / X);
      } else {
        EXPECT_NEAR(irms, 0.01 * c.rated, 2e-3 * 0.01 * c.rated);
        EXPECT_NEAR(std::abs(phasor_of(v2, kPer, 1)) / (std::sqrt(2.0) * V1), V2 / V1, 2e-3 * V2 / V1);
      }
    }
  }
}

// Core type 3 with a two-segment curve, (H, B) = (10, 0.03), (1010, 0.04),
// limbs and yoke of unit cross-section, the yoke twice as long, leakage
// permeances far below the saturated slope; windings of 1000 and 500 turns.
constexpr double kN1 = 1000.0;
void two_segment_core(int t) {
  XFMR_BH_ON(t) = 1;
  const double rec[7] = {1.0, 1.0, 1.0, 2.0, 0.0, 0.0, 0.0};
  for (int r = 1; r <= kUmecRecord; ++r) XFMR_UMECREC(r) = r <= 7 ? rec[r - 1] : 0.0;
  XFMR_UMECREC(9) = 10.0;  // the currents from slot 9, the fluxes from 19
  XFMR_UMECREC(10) = 1010.0;
  XFMR_UMECREC(19) = 0.03;
  XFMR_UMECREC(20) = 0.04;
  XFMR_UMECDAT(1, 1) = kN1;
  XFMR_UMECDAT(2, 1) = 500.0;
  XFMR_UMECDAT(1, 2) = XFMR_UMECDAT(2, 2) = 1.0e-9;
  TRANSFORMER(t, xmode::UMEC);
}

// Winding 1 fed with 10 kV RMS from a voltage peak, winding 2 open,
// saturation on from time zero: the flux peaks at 1000 sqrt 2 V / (w N1)
// = 0.0375, on the second segment, where H = 760; the current peaks at
// l H / (1000 N1) summed over both limbs and the yoke, 3.04 A. (The start
// offsets the flux by half a step's integral, 0.8 %; the mean of both
// peaks removes its first-order effect.)
TEST(SaturationStep, SaturatedCoreDrawsTheCurvesPeakCurrent) {
  ModelBench b({.nodes = 2, .branches = 1, .delt = kDelt, .windings = 2});
  b.dynamics_advance = {.stor = 5};
  const int t = saturable_entry(2, 5, 3);
  const double V = 10.0;
  std::vector<double> i1;
  run_fed(
      b, 2 * kPer, [&] { two_segment_core(t); },
      [&] { return std::sqrt(2.0) * V * std::cos(kW * TIME + kW * kDelt / 2.0); }, [&] { SATRAMP(1, t, 60.0); },
      [&] { i1.push_back(XFMR_IWTOT(1, t)); });
  ASSERT_FALSE(b.stopped()) << b.stop_name();
  EXPECT_DOUBLE_EQ(XFMR_BH_SLOPE0(t), 0.003);
  const auto [lo, hi] = std::minmax_element(i1.end() - kPer, i1.end());
  const double h = 10.0 + (0.0375 - 0.03) / (0.01 / 1000.0);
  const double want = (1.0 + 1.0 + 2.0) * h / (1000.0 * kN1);
  EXPECT_NEAR((*hi - *lo) / 2.0, want, 0.02 * want) << *hi << " " << *lo;
}

// A branch moving onto the second segment, or back, marks the step as a
// kink of the core (its end to be solved again with every state held);
// a step without a change leaves the mark as it was. Only a saturated core
// draws a saturation current. The yoke
// carries what the windings' currents at the limbs' fluxes leave it: both
// limbs' flux with both limbs at it (the leakage paths' permeances far
// below the core's), half of limb 1's with limb 2 held at none, whose
// winding then drives the other half through the leakage paths (taken
// with the last instant's currents, none, it carried limb 1's whole).
TEST(SaturationStep, SegmentChangesMarkTheStepAsAKink) {
  net_setup({.nodes = 2, .windings = 2});
  const int t = saturable_entry(2, 5, 3);
  two_segment_core(t);
  XFMR_SATRAMP(t) = 1.0;
  XFMR_SATRAMP_DONE(t) = 1;
  REMCHAT(1) = true;
  struct Step {
    double flux, flux2;  // the limbs' fluxes from the step before; no voltages
    bool kinked, saturated, yoke;
  };
  const Step steps[] = {{0.02, 0.02, false, false, false},
                        {0.035, 0.035, true, true, true},
                        {0.035, 0.035, false, true, true},
                        {0.01, 0.01, true, false, false},
                        {0.035, 0.0, true, true, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.flux << " " << s.flux2);
    XFMR_SATV(1, t) = s.flux;
    XFMR_SATV(2, t) = s.flux2;
    XFMR_KINKSTEP(t) = -1;
    RETRI(1) = false;
    XFMR_STEP(1, t);
    EXPECT_EQ(XFMR_KINKSTEP(t) == ISTEP, s.kinked);
    EXPECT_FALSE(RETRI(1));
    EXPECT_EQ(XFMR_SEG(1, t), s.saturated ? 1 : 0);
    EXPECT_EQ(XFMR_SEG(5, t), s.yoke ? 1 : 0);
    EXPECT_EQ(XFMR_ISAT(1, t) != 0.0, s.saturated);
  }
  // The branch fluxes for output: five branches, 19 slots taken.
  const int first = NEXC + 1;
  EXPECT_EQ(advance_of([t] { XFMR_UMEC_STOR(t); }), (Advance{.stor = 19}));
  for (int k = 0; k < 5; ++k) EXPECT_EQ(STOR(first + k), XFMR_SATV(k + 1, t)) << k;
  EXPECT_EQ(STOR(first), 0.035);
  net_release();
}

// The core each variant describes (area ratio 0.8, length ratio 1.3; outer
// limbs 0.5 and 0.9): the single-phase forms' yoke is twice the length
// ratio but for the three-winding form's; the three-phase form's outer
// limbs only with core type 2, its air paths the leakage permeance; every
// winding the same leakage permeance, on winding 1's base, and its rated
// voltage as turns.
TEST(SaturationStep, UmecVariantsDescribeTheirCore) {
  const double w = 2.0 * kPi * 60.0, lam1 = 0.1 * (230.0 / (100.0 / 230.0)) / (230.0 * 230.0 * 2.0 * w);
  const double lam3 = 0.1 * (230.0 / (100.0 / 3.0 / 230.0)) / (230.0 * 230.0 * 2.0 * w);
  struct Case {
    const char* what;
    int windings, branches, type;
    void (*call)(int);
    double satp[7];
    double lam;
    std::vector<double> turns;
  };
  const Case cases[] = {
      {"UMEC_TF_2WDG", 2, 5, 3, [](int k) { UMEC_TF_2WDG(k, 100.0, 60.0, 0.1, 230.0, 115.0, 1.0, 0.8, 1.3); },
       {1.0, 1.0, 0.8, 2.6, 0.0, 0.0, 0.0}, lam1, {230.0, 115.0}},
      {"UMEC_TF_3WDG", 3, 7, 4, [](int k) { UMEC_TF_3WDG(k, 100.0, 60.0, 0.1, 230.0, 115.0, 13.8, 1.0, 0.8, 1.3); },
       {1.0, 1.0, 0.8, 1.3, 0.0, 0.0, 0.0}, lam1, {230.0, 115.0, 13.8}},
      {"UMEC_TF_4WDG", 4, 9, 5,
       [](int k) { UMEC_TF_4WDG(k, 100.0, 60.0, 0.1, 230.0, 115.0, 33.0, 13.8, 1.0, 0.8, 1.3); },
       {1.0, 1.0, 0.8, 2.6, 0.0, 0.0, 0.0}, lam1, {230.0, 115.0, 33.0, 13.8}},
      {"UMEC_TF_3P2W, outer limbs", 6, 19, 2,
       [](int k) { UMEC_TF_3P2W(k, 2, 100.0, 60.0, 0.1, 230.0, 115.0, 1.0, 1.3, 0.8, 0.9, 0.5); },
       {1.0, 1.0, 0.8, 2.6, 1.6, 2.6 / 0.9, lam3}, lam3, {230.0, 115.0, 230.0, 115.0, 230.0, 115.0}},
      {"UMEC_TF_3P2W, three limbs", 6, 15, 0,
       [](int k) { UMEC_TF_3P2W(k, 0, 100.0, 60.0, 0.1, 230.0, 115.0, 1.0, 1.3, 0.8, 0.9, 0.5); },
       {1.0, 1.0, 0.8, 2.6, 1.0, 1.0, lam3}, lam3, {230.0, 115.0, 230.0, 115.0, 230.0, 115.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelBench b({.nodes = 6, .windings = 6});
    b.solve = false;
    const int t = saturable_entry(c.windings, c.branches, c.type);
    b.setup = [&] { c.call(t); };
    b.run(0);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    const double got[7] = {XFMR_SATP1(t), XFMR_SATP2(t), XFMR_SATP3(t), XFMR_SATP4(t),
                           XFMR_SATP5(t), XFMR_SATP6(t), XFMR_SATP7(t)};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(got[i], c.satp[i], 1e-14 * std::max(1.0, c.satp[i])) << i + 1;
    for (int k = 1; k <= c.windings; ++k) {
      EXPECT_EQ(XFMR_WDAT1(k, t), c.turns[static_cast<std::size_t>(k - 1)]);
      EXPECT_NEAR(XFMR_WDAT2(k, t), c.lam, 1e-14 * c.lam);
    }
  }
}

TEST(SaturationStep, UmecVariantsCheckTheirData) {
  struct Case {
    const char* what;
    int windings;
    bool saturable;
    std::function<void(int)> call;
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"not saturable", 2, false, [](int k) { UMEC_TF_2WDG(k, 100.0, 60.0, 0.1, 230.0, 115.0, 1.0, 1.0, 1.0); },
       "UMEC_TF_2WDG", "Transformer 1 is not a saturable entry of 2 windings"},
      {"winding count", 2, true, [](int k) { UMEC_TF_3WDG(k, 100.0, 60.0, 0.1, 230.0, 115.0, 13.8, 1.0, 1.0, 1.0); },
       "UMEC_TF_3WDG", "Transformer 1 is not a saturable entry of 3 windings"},
      {"rating", 2, true, [](int k) { UMEC_TF_2WDG(k, 0.0, 60.0, 0.1, 230.0, 115.0, 1.0, 1.0, 1.0); }, "UMEC_TF_2WDG",
       "Unrealistic Transformer MVA Rating."},
      {"voltage", 2, true, [](int k) { UMEC_TF_2WDG(k, 100.0, 60.0, 0.1, 230.0, -1.0, 1.0, 1.0, 1.0); },
       "UMEC_TF_2WDG", "Unrealistic Transformer Voltage Rating."},
      {"leakage", 2, true, [](int k) { UMEC_TF_2WDG(k, 100.0, 60.0, 0.0, 230.0, 115.0, 1.0, 1.0, 1.0); },
       "UMEC_TF_2WDG", "Unrealistic Transformer Leakage Value."},
      {"frequency", 2, true, [](int k) { UMEC_TF_2WDG(k, 100.0, 0.0, 0.1, 230.0, 115.0, 1.0, 1.0, 1.0); },
       "UMEC_TF_2WDG", "Unrealistic Transformer Frequency."},
      {"magnetising current", 2, true, [](int k) { UMEC_TF_2WDG(k, 100.0, 60.0, 0.1, 230.0, 115.0, 0.0, 1.0, 1.0); },
       "UMEC_TF_2WDG", "Unrealistic Transformer Magnetising Current."},
      {"yoke length", 2, true, [](int k) { UMEC_TF_2WDG(k, 100.0, 60.0, 0.1, 230.0, 115.0, 1.0, 1.0, 0.0); },
       "UMEC_TF_2WDG", "Unrealistic Ratio of Area or Length."},
      {"outer limb ratio of a core without them", 6, true,
       [](int k) { UMEC_TF_3P2W(k, 0, 100.0, 60.0, 0.1, 230.0, 115.0, 1.0, 1.0, 1.0, 1.0, 0.0); },
       "UMEC_TF_3P2W",  // "UMEC_TF_3P2WG" in the stop's twelve characters
       "Unrealistic Ratio of Area or Length."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelBench b({.nodes = 6, .windings = 6});
    b.solve = false;
    const int t = c.saturable ? saturable_entry(c.windings, c.windings == 6 ? 15 : 2 * c.windings + 1,
                                                c.windings == 6 ? 0 : c.windings + 1)
                              : saturable_entry(c.windings, 5, 3);
    if (!c.saturable) XFMR_SATFLAG(t) = 0;
    b.setup = [&] {
      SETCOMPID(1, 77);
      c.call(t);
    };
    b.run(0);
    EXPECT_TRUE(stopped_with_message(b, c.name, c.text, 1, 77));
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
