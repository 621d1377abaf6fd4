// The three-phase magnetising saturation on branches: the compiled case's
// constants and the currents its characteristic gives at and above the
// rated voltage (tests/reference/three_phase_saturation.py), the set-up's
// limits on its data, the run half's scale, flux hold, injection and odd
// symmetry, and its storage counts.
#include "models/transformers/three_phase_saturation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kPer = 400;
constexpr double kDelt = 1.0 / (60.0 * kPer);
constexpr double kW = 2.0 * kPi * 60.0;

// The compiled case's bank.
constexpr double kS = 241.6666666666664, kV = 132.72878543481067, kXair = 0.2, kVk = 1.25, kF = 60.0;
constexpr double kT = 1.0, kIm = 1.0, kTclip = 0.1;

constexpr Advance kSetup{.rtcf = 15};
constexpr Advance kRun{.stor = 21, .rtcf = 15};

double reference(const std::string& name) {
  const double v = reference_value("models/transformers/three_phase_saturation.txt", name);
  EXPECT_FALSE(std::isnan(v)) << "no reference " << name;
  return v;
}

// Slot s of the run half's state (the first block of STOR).
double state(int s) { return STOR(s); }

// The set-up of the case's data leaves the model's characteristic: the
// air-core inductance, rated peak current, rated and knee fluxes and the
// hyperbola's offset to five digits; the branches become model-driven
// branches in the harmonic registry, each at the companion conductance of
// a tenth of the air-core slope, in the stored matrix too (the data's
// 1 Mohm gone from it).
TEST(ThreePhaseSaturation, SetUpKeepsTheCharacteristicOfTheCase) {
  ModelBench b({.nodes = 3, .branches = 3, .delt = kDelt});
  int br[3];
  for (int p = 0; p < 3; ++p) br[p] = net_add_rlc(1, p + 1, 0, 1.0e6, 0.0, 0.0);
  b.setup = [&] { SAT3PH_SETUP(br[0], br[1], br[2], 1, kS, kV, kXair, kVk, kF, kT, kIm, kTclip); };
  b.setup_advance = kSetup;
  b.solve = false;
  b.run(0);
  ASSERT_FALSE(b.stopped());
  auto rel = [](double got, double want) { return std::fabs(got - want) / std::fabs(want); };
  // Within half a unit of the fifth significant digit.
  auto five_digits = [](double got, double want) {
    return std::fabs(got - want) <= 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(want))) - 4.0);
  };
  const double la = 0.5 / RTCF(11), lk = RTCF(12), ipk = RTCF(15) / 1.2, d = RTCF(10) / (4.0 * la);
  EXPECT_TRUE(five_digits(la, 0.038673)) << la;
  EXPECT_TRUE(five_digits(ipk, 0.025749)) << ipk;
  EXPECT_TRUE(five_digits(lk / 1.25, 0.49791)) << lk;
  EXPECT_TRUE(five_digits(lk, 0.62238)) << lk;
  EXPECT_TRUE(five_digits(d, 0.0040487)) << d;
  EXPECT_TRUE(five_digits(RTCF(10), 0.00062631)) << RTCF(10);
  EXPECT_LT(rel(d, reference("D")), 1e-12);
  EXPECT_LT(rel(la, reference("La")), 1e-12);

  const double eps = kW * kDelt;
  const double want[15] = {
      0.5, 1.0 - eps * eps, eps * 0.577350269189626, kXair, 0.01, kVk, kTclip, kW, kS, RTCF(10), RTCF(11), lk, 0.0,
      0.0, RTCF(15)};
  for (int s = 0; s < 15; ++s) EXPECT_NEAR(RTCF(1 + s), want[s], 1e-15 * (1.0 + std::fabs(want[s]))) << "slot " << s;
  ASSERT_EQ(NHARM, 3);
  const double floor = 0.5 * kDelt * 0.05 / la;
  for (int p = 0; p < 3; ++p) {
    EXPECT_NEAR(GEQ(br[p], 1), floor, 1e-15 * floor);
    EXPECT_NEAR(SSMAT_G(1)(p + 1, p + 1), floor, 1e-15 * floor);
    EXPECT_TRUE(DEFRDBR(br[p], 1));
    EXPECT_EQ(HARM_KIND(p + 1), 9);
    EXPECT_EQ(HARM_SS(p + 1), 1);
    EXPECT_EQ(HARM_BR(p + 1), br[p]);
  }
}

// What the set-up makes of its data (the decay rate from T, the air-core
// reactance, knee and magnetising current at their limits) and of an
// absent phase (no advance of the others, nothing registered).
TEST(ThreePhaseSaturation, SetUpLimitsItsData) {
  struct Case {
    const char* what;
    int bb;
    double xair, vk, t, im;
    double r0, x3, vkp, imp, adv1;
  };
  const double eps = kW * kDelt;
  const Case cases[] = {
      {"T above 5", 2, 0.2, 1.25, 10.0, 1.0, 0.1, 0.2, 1.25, 0.01, 1.0 - eps * eps},
      {"T at 5", 2, 0.2, 1.25, 5.0, 1.0, 0.1, 0.2, 1.25, 0.01, 1.0 - eps * eps},
      {"T below 0.01", 2, 0.2, 1.25, 0.005, 1.0, 0.0, 0.2, 1.25, 0.01, 1.0 - eps * eps},
      {"T just below 0", 2, 0.2, 1.25, -1e-9, 1.0, 0.0, 0.2, 1.25, 0.01, 1.0 - eps * eps},
      {"T negative", 2, 0.2, 1.25, -0.5, 1.0, 1.0, 0.2, 1.25, 0.01, 1.0 - eps * eps},
      {"small air core", 2, 0.001, 1.0, 1.0, 200.0, 0.5, 0.002, 1.25, 0.99, 1.0 - eps * eps},
      {"negative values", 2, -0.3, -1.3, 1.0, 0.0, 0.5, 0.3, 1.3, 1e-5, 1.0 - eps * eps},
      {"phase B absent", 0, 0.2, 1.25, 1.0, 1.0, 0.5, 0.2, 1.25, 0.01, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    net_setup({.nodes = 3, .branches = 3, .delt = kDelt});
    for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 1, 0, 10.0, 0.0, 0.0);
    NRTCF = 1;
    NHARM = 0;
    SAT3PH_SETUP(1, c.bb, 3, 1, kS, kV, c.xair, c.vk, kF, c.t, c.im, kTclip);
    EXPECT_EQ(NRTCF, 16);
    EXPECT_DOUBLE_EQ(RTCF(1), c.r0);
    EXPECT_DOUBLE_EQ(RTCF(2), c.adv1);
    EXPECT_EQ(RTCF(3) == 0.0, c.bb == 0);
    EXPECT_EQ(RTCF(4), c.x3);
    EXPECT_EQ(RTCF(6), c.vkp);
    EXPECT_DOUBLE_EQ(RTCF(5), c.imp);
    EXPECT_EQ(NHARM, c.bb == 0 ? 2 : 3);
    EXPECT_EQ(GEQ(2, 1) == 0.1, c.bb == 0);
    EXPECT_EQ(static_cast<bool>(DEFRDBR(2, 1)), c.bb != 0);
  }
  net_release();
}

// One phase fed at its rated voltage and at 1.5 times it (no decay, no
// flux hold after time zero): over the third period the branch draws the
// peak current the characteristic gives at the peak flux of the
// trapezoidal integral of the voltages up to that instant (hand values of
// the reference), at the rated flux the 0.02570 kA the characteristic gives. The branch is
// solved as the companion of the slope in force about the flux its
// voltage would give if it stayed: it misses the characteristic by that
// slope less the characteristic's times the flux the voltage's change adds
// in the step, at most a twentieth of the air-core slope at the rated flux
// (the floor) and a fifth of the characteristic's slope far above the knee
// (its band). Storage counts hold every step.
TEST(ThreePhaseSaturation, DrawsTheCharacteristicsCurrentAtAndAboveRatedVoltage) {
  for (const double k : {1.0, 1.5}) {
    SCOPED_TRACE(k);
    ModelBench b({.nodes = 1, .branches = 2, .storage = 64, .delt = kDelt});
    const int src = net_add_ideal_source(1, 0, 1, 0.0);
    const int br = net_add_rlc(1, 1, 0, 1.0e9, 0.0, 0.0);
    auto source = [&] { EBR(src, 1) = k * std::sqrt(2.0) * kV * std::cos(kW * TIME + kW * kDelt / 2.0); };
    std::vector<double> cur;
    b.setup = [&] {
      SAT3PH_SETUP(br, 0, 0, 1, kS, kV, kXair, kVk, kF, 0.005, kIm, 0.0);
      source();
      EBRD(src, 1) = EBR(src, 1);
    };
    b.dynamics = [&] {
      source();
      SAT3PH_RUN(br, 0, 0, 1, 1.0, 1);
    };
    b.output = [&] { cur.push_back(CBR(br, 1)); };
    b.setup_advance = kSetup;
    b.dynamics_advance = kRun;
    b.run(3 * kPer - 1);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    double peak = 0.0;
    for (std::size_t n = cur.size() - kPer; n < cur.size(); ++n) peak = std::fmax(peak, std::fabs(cur[n]));
    const double want = reference(k == 1.0 ? "peak_current_1" : "peak_current_1.5");
    const double la = reference("La");
    const double dflux = 0.5 * kDelt * k * std::sqrt(2.0) * kV * kW * kDelt;
    const double miss = (k == 1.0 ? 0.05 / la : 0.2 / la) * dflux;
    EXPECT_NEAR(peak, want, miss);
    if (k == 1.0) {
      EXPECT_NEAR(peak, 0.02570, 5e-5 + miss);
    }
  }
}

// The run half on voltages set by hand (no network), phases A and B
// opposite, C absent (so no phase advance): the flux is the trapezoidal
// integral of the branch voltage; B's current is the negative of A's; the
// absent phase has none; injection off clears the currents and takes the
// branch out (no conductance, no current); while the voltage holds, the
// branch's current for the next instant is the characteristic's at the
// flux the next step integrates; the characteristic follows the scale K only when it moves by 0.001
// or more (K below 0.001 counts as 0.001); the flux is held while the
// current reaches 1.2 Ipk / K, up to and including TIME = Tclip.
TEST(ThreePhaseSaturation, RunHalfScalesHoldsAndInjects) {
  ModelBench b({.nodes = 3, .branches = 3, .storage = 64, .delt = kDelt});
  b.solve = false;
  int br[3];
  for (int p = 0; p < 3; ++p) br[p] = net_add_rlc(1, p + 1, 0, 1.0e6, 0.0, 0.0);
  const double tclip = 10 * kDelt;
  // Phase A reaches 1.25 times the knee flux in two steps.
  const double v = 2.0 * 0.62238 / (4 * kDelt);
  struct Step {
    double k;
    int inject;
  };
  std::vector<Step> plan(16, Step{1.0, 1});
  plan[3] = {1.0005, 1};
  plan[4] = {1.0015, 1};
  plan[5] = {0.0, 1};
  plan[14] = {1.0, 0};
  std::vector<double> flux_a, cur_a, cur_b, cur_c, scale, s9, ccbr, geq;
  b.setup = [&] { SAT3PH_SETUP(br[0], br[1], 0, 1, kS, kV, kXair, kVk, kF, 0.005, kIm, tclip); };
  b.dynamics = [&] {
    VNODE(1, 1) = v;
    VNODE(2, 1) = -v;
    CCBR(br[0], 1) = -99.0;
    const Step& s = plan[static_cast<std::size_t>(ISTEP)];
    SAT3PH_RUN(br[0], br[1], 0, 1, s.k, s.inject);
    flux_a.push_back(state(11));
    cur_a.push_back(state(17));
    cur_b.push_back(state(18));
    cur_c.push_back(state(19));
    scale.push_back(state(10));
    s9.push_back(state(9));
    ccbr.push_back(CCBR(br[0], 1));
    geq.push_back(GEQ(br[0], 1));
  };
  b.setup_advance = kSetup;
  b.dynamics_advance = kRun;
  b.run(15);
  ASSERT_FALSE(b.stopped()) << b.stop_name();

  EXPECT_EQ(scale[2], 1.0);
  EXPECT_EQ(scale[3], 1.0) << "a move of 0.0005 keeps the characteristic";
  EXPECT_EQ(scale[4], 1.0015);
  EXPECT_EQ(scale[5], 0.001);
  EXPECT_DOUBLE_EQ(s9[5], RTCF(15) / 0.001);
  EXPECT_EQ(scale[6], 1.0);
  for (std::size_t n = 0; n < cur_a.size(); ++n) {
    EXPECT_EQ(cur_c[n], 0.0);
    if (plan[n].inject == 0) {
      EXPECT_EQ(cur_a[n], 0.0);
      EXPECT_EQ(ccbr[n], 0.0) << "injection off: no saturation branch";
      EXPECT_EQ(geq[n], 0.0);
      continue;
    }
    EXPECT_EQ(cur_b[n], -cur_a[n]) << "odd symmetry at step " << n;
    EXPECT_GT(geq[n], 0.0);
    if (n + 1 < cur_a.size() && plan[n + 1].inject != 0 && scale[n + 1] == scale[n]) {
      EXPECT_NEAR(ccbr[n] + geq[n] * v, cur_a[n + 1], 1e-12 * std::fabs(cur_a[n + 1])) << "step " << n;
    }
  }
  EXPECT_NEAR(flux_a[0], 0.5 * kDelt * v, 1e-15);
  EXPECT_NEAR(flux_a[1], 1.5 * kDelt * v, 1e-15);
  EXPECT_LT(cur_a[1], s9[1]);
  // From step 2 the current is above the hold current: the flux stays at
  // step 1's while TIME <= Tclip (to step 10) and moves on from step 11.
  for (int n = 2; n <= 10; ++n) {
    EXPECT_GT(cur_a[static_cast<std::size_t>(n)], s9[static_cast<std::size_t>(n)]) << n;
    EXPECT_EQ(flux_a[static_cast<std::size_t>(n)], flux_a[1]) << n;
  }
  EXPECT_GT(flux_a[11], flux_a[1]);
}

// Data that give no finite characteristic stop the set-up, as do bad
// branch numbers.
TEST(ThreePhaseSaturation, UnusableDataStopTheSetUp) {
  struct Case {
    const char* what;
    int ba;
    double s, v, xair, f, im;
  };
  const Case cases[] = {
      {"no rating", 1, 0.0, kV, kXair, kF, kIm},
      {"negative voltage", 1, kS, -kV, kXair, kF, kIm},
      {"no frequency", 1, kS, kV, kXair, 0.0, kIm},
      // An air core of 1 pu and 50 % magnetising current: no hyperbola
      // through the rated point.
      {"no characteristic", 1, kS, kV, 1.0, kF, 50.0},
      {"negative branch", -1, kS, kV, kXair, kF, kIm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelBench b({.nodes = 1, .branches = 1});
    b.solve = false;
    net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0);
    b.setup = [&] {
      SETCOMPID(4, 5);
      SAT3PH_SETUP(c.ba, 0, 0, 1, c.s, c.v, c.xair, 1.25, c.f, 1.0, c.im, 0.1);
    };
    b.run(0);
    if (c.ba < 0) {
      EXPECT_TRUE(b.stopped());
      EXPECT_EQ(b.stop_name(), "SAT3PH_SETUP");
    } else {
      EXPECT_TRUE(stopped_with_message(b, "SAT3PH_SETUP", "Unrealistic saturation data", 4, 5));
    }
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
