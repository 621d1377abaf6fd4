#include "models/control/angle_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kThird = 2.0 * kPi / 3.0;

TEST(AngleMeters, PeakHolderTakesTheFirstSampleAfterACrest) {
  const struct {
    const char* what;
    double q0;
    std::vector<double> x, held;
  } cases[] = {
      // The sample after the crest is held; for three steps after it
      // nothing new is taken.
      {"crest", 10.0, {1, 3, 5, 4, 2}, {10, 10, 10, 4, 4}},
      {"hold-off", 10.0, {1, 3, 2, 5, 4, 3, 6, 5}, {10, 10, 2, 2, 2, 2, 2, 5}},
      // A negative swing counts by its magnitude.
      {"magnitude", 1.0, {0.5, -2, -3, -2.5, 0}, {1, 1, 1, 2.5, 2.5}},
      // Starting above 0.9 of the initial peak: 5 ms of hold-off first.
      {"start", 10.0, {9.5, 12, 11, 3}, {10, 10, 10, 10}},
  };
  for (const auto& c : cases) {
    const std::vector<double> y = run_steps(static_cast<int>(c.x.size()) - 1, {.stor = 4},
                                            [&] { return PEAK_HOLD(c.x[ISTEP], c.q0); });
    EXPECT_EQ(y, c.held) << c.what;
  }
}

TEST(AngleMeters, ZeroCrossingAngleIsTakenAtTheStepAfterEachCrossing) {
  // 200 steps per period: the input's crossing is seen at the step after
  // it and paired with the latest reference crossing before it.
  const double w = 2.0 * kPi * 50.0;
  const struct {
    double shift, angle;
  } cases[] = {{-0.3, -0.3142}, {0.3, -2.8274}, {0.0, 0.0}};
  for (const auto& c : cases) {
    const std::vector<double> y =
        run_steps(1000, {.stor = 10}, [&] { return ANGLE_ZC(10.0 * std::sin(w * TIME + c.shift), 0.0, w, 10.0); },
                  {.nodes = 1, .branches = 1, .storage = 64, .delt = 1.0e-4});
    for (int k = 300; k <= 1000; ++k) ASSERT_NEAR(y[k], c.angle, 1e-4) << c.shift << " step " << k;
  }
}

TEST(AngleMeters, AngleBetweenTwoThreePhaseSets) {
  const double v = 7.0;
  const double leads[] = {0.0, kPi / 6.0, -kPi / 4.0, 2.0, -3.1};
  for (const double lead : leads) {
    for (const double t : {0.0, 0.3, 1.9}) {
      double s1[3], s2[3];
      for (int k = 0; k < 3; ++k) {
        s1[k] = v * std::cos(t + lead - k * kThird);
        s2[k] = 3.0 * std::cos(t - k * kThird);
      }
      double m1 = 0.0, m2 = 0.0;
      const double a = ANGLE3PH(s1[0], s1[1], s1[2], s2[0], s2[1], s2[2], m1, m2);
      EXPECT_NEAR(a, lead, 1e-12) << lead << " at " << t;
      EXPECT_NEAR(m1, v / std::sqrt(2.0), 1e-12);
      EXPECT_NEAR(m2, 3.0 / std::sqrt(2.0), 1e-12);
      EXPECT_NEAR(RMS3PH(s1[0], s1[1], s1[2]), m1, 0.0);
    }
  }
  double m1 = -1.0, m2 = -1.0;
  EXPECT_EQ(ANGLE3PH(1.0, 2.0, 3.0, 0.0, 0.0, 0.0, m1, m2), 0.0);
  EXPECT_EQ(m2, 0.0);
}

TEST(AngleMeters, SinglePhasePowerOfALaggingAndALeadingCurrent) {
  // 100 cos(wt) kV and 10 cos(wt -+ 0.5) kA at 50 Hz, T = 0.2 s, 10 us
  // steps: averaged over the period after 2.5 s, P = 500 cos 0.5 and
  // Q = +-500 sin 0.5.
  const double w = 2.0 * kPi * 50.0, delt = 10.0e-6;
  const int settle = 250000, period = 2000;
  for (const double shift : {-0.5, 0.5}) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
    const int br = net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    b.solve = false;
    double p_sum = 0.0, q_sum = 0.0, p0 = 0.0;
    b.output = [&] {
      VNODE(1, 1) = 100.0 * std::cos(w * TIME);
      // The branch runs into node 1: the meter takes its current negated.
      CBR(br, 1) = -10.0 * std::cos(w * TIME + shift);
      PQVI1PH(1, 1, -br, 0.2);
      const double p = STORF(NSTORF - 2), q = STORF(NSTORF - 1);
      if (ISTEP == 0) p0 = p;
      if (ISTEP > settle) {
        p_sum += p;
        q_sum += q;
      }
    };
    b.output_advance = {.stor = 13, .storf = 2};
    b.run(settle + period);
    ASSERT_FALSE(b.stopped());
    EXPECT_NEAR(p0, 1000.0 * std::cos(shift), 1e-9);
    EXPECT_NEAR(p_sum / period, 500.0 * std::cos(0.5), 0.001 * 438.8) << shift;
    EXPECT_NEAR(q_sum / period, -500.0 * std::sin(shift), 0.01 * 239.7) << shift;
  }
}

TEST(AngleMeters, SinglePhasePowerStopsOnABadBranchOrNode) {
  const struct {
    int node, br;
    const char* line;
  } cases[] = {{1, 2, "Current Branch# (    2 ) > max Br#    1 in SS  1"},
               {1, -2, "Current Branch# (    2 ) > max Br#    1 in SS  1"},
               {1, 0, "Zero Branch Number"},
               {4, 1, "Current Node# (    4 ) > max Node#    1 in SS  1"}};
  for (const auto& c : cases) {
    ModelBench b({.nodes = 1, .branches = 1});
    net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    b.solve = false;
    b.output = [&] { PQVI1PH(1, c.node, c.br, 0.02); };
    b.run(2);
    EXPECT_TRUE(b.stopped()) << c.line;
    EXPECT_EQ(b.stop_step(), 0);
    EXPECT_EQ(b.stop_name(), "PQVI1PH");
    EXPECT_TRUE(b.printed(c.line)) << c.line;
  }
}

TEST(AngleMeters, RmsFilterSettlesAtTheRmsOfASine) {
  const double w = 2.0 * kPi * 60.0;
  const std::vector<double> y = run_steps(40000, {.stor = 3}, [&] { return RMS_FILTER(5.0 * std::sin(w * TIME), 0.05); });
  // The filter's ripple at twice the frequency is about K / (2 w DELT)
  // of the value around its mean.
  double mean = 0.0;
  for (int k = 40000 - 833; k <= 40000; ++k) mean += y[k];
  EXPECT_NEAR(mean / 834.0, 5.0 / std::sqrt(2.0), 2e-3);
}

}  // namespace
