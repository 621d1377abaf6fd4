#include "models/control/rms_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kThird = 2.0 * kPi / 3.0;

// Outputs of one meter over a run of 0.1 ms steps on 100 sin(2 pi 50 t).
std::vector<double> sine_run(int nsteps, const Advance& adv, const std::function<double(double)>& meter,
                             double delt = 1.0e-4) {
  return run_steps(
      nsteps, adv, [&] { return meter(100.0 * std::sin(2.0 * kPi * 50.0 * TIME)); },
      {.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
}

TEST(RmsMeters, PeriodMeterSettlesAsItsSumsForget) {
  // 200 steps per period; TOUT 20 ms, no input filter.
  const std::vector<double> y = sine_run(2000, {.stor = 10}, [](double x) { return RMS_PERIOD(x, 0.02, 50.0, 0.0); });
  // Silent for the first twelfth of a period (1.67 ms: steps 0 to 16).
  for (int k = 0; k <= 16; ++k) EXPECT_EQ(y[k], 0.0) << k;
  EXPECT_GT(y[17], 0.0);
  EXPECT_NEAR(y[200], 42.7, 0.05);
  EXPECT_NEAR(y[800], 69.3, 0.05);
  EXPECT_NEAR(y[2000], 70.7, 0.05);
}

// A meter reading the signal A cos(2 pi f t + 0.4) as a node voltage
// (nodes 1 to 2), a branch current or a node-pair current.
struct RmsCase {
  const char* what;
  double f, delt;
};

TEST(RmsMeters, PeriodMetersReadTheRmsAfterTenPeriods) {
  const double a = 230.0;
  const RmsCase cases[] = {{"50 Hz, 50 us", 50.0, 50.0e-6},
                           {"60 Hz, 50 us", 60.0, 50.0e-6},
                           {"50 Hz, 0.1 ms", 50.0, 1.0e-4},
                           {"60 Hz, 0.1 ms", 60.0, 1.0e-4}};
  for (const RmsCase& c : cases) {
    ModelBench b({.nodes = 2, .branches = 2, .storage = 64, .delt = c.delt});
    const int br = net_add_rlc(1, 2, 1, 1.0, 0.0, 0.0);
    net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0);
    b.solve = false;
    double plain = 0.0, volts = 0.0, nodes = 0.0, branch = 0.0;
    b.output = [&] {
      const double x = a * std::cos(2.0 * kPi * c.f * TIME + 0.4);
      VNODE(1, 1) = 0.25 * x;
      VNODE(2, 1) = -0.75 * x;
      CBR(br, 1) = x;
      plain = RMS_PERIOD(x, 0.01, c.f, 0.0);
      volts = VRMS_NODES(1, 1, 2, 0.01, c.f, 0.0005);
      nodes = CRMS_NODES(1, 1, 2, 0.01, c.f, 0.0);
      branch = CRMS11(1, br, 0.01, c.f, 0.0);
    };
    b.output_advance = {.stor = 41};
    b.run(static_cast<int>(std::lround(10.0 / c.f / c.delt)));
    ASSERT_FALSE(b.stopped()) << c.what;
    for (const double y : {plain, volts, nodes, branch}) EXPECT_NEAR(y, a / std::sqrt(2.0), 0.005 * a) << c.what;
  }
}

TEST(RmsMeters, MetersStopOnABadNodeOrBranchOnTheFirstStep) {
  const struct {
    const char* what;
    std::function<void()> call;
    const char* line;
    const char* name;
  } cases[] = {
      {"CRMS11 branch", [] { CRMS11(1, 3, 0.01, 50.0, 0.0); }, "Current Branch# (    3 ) > max Br#    2 in SS  1",
       "CRMS11"},
      {"CRMS11 subsystem", [] { CRMS11(2, 1, 0.01, 50.0, 0.0); }, "Current SS# (  2 ) is greater than max SS#   1",
       "CRMS11"},
      {"VRMS_NODES", [] { VRMS_NODES(1, 0, 5, 0.01, 50.0, 0.0); }, "Current Node# (    5 ) > max Node#    2 in SS  1",
       "VRMS_NODES"},
      {"CRMS_NODES", [] { CRMS_NODES(1, 1, 0, 0.01, 50.0, 0.0); }, "No branch between nodes", "CDC"},
      {"VRMS3_WINDOW",
       [] {
         double y = 0.0;
         VRMS3_WINDOW(20, 1, 1, -2, 0, 50.0, 1.0, 0.0, y);
       },
       "Negative Node Number:   -2", "VRMS3_WINDOW"},
      {"VPEAK3_PU",
       [] {
         double y = 0.0;
         VPEAK3_PU(1, 2, 3, 1, 2.0, 1.0, 314.0, y);
       },
       "Current Node# (    3 ) > max Node#    2 in SS  1", "VPEAK3_PU"},
  };
  for (const auto& c : cases) {
    ModelBench b({.nodes = 2, .branches = 2, .storage = 64});
    net_add_rlc(1, 1, 2, 1.0, 0.0, 0.0);
    net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0);
    b.solve = false;
    b.output = c.call;
    b.run(3);
    EXPECT_TRUE(b.stopped()) << c.what;
    EXPECT_EQ(b.stop_step(), 0) << c.what;
    EXPECT_EQ(b.stop_name(), c.name) << c.what;
    EXPECT_TRUE(b.printed(c.line)) << c.what;
  }
}

TEST(RmsMeters, WindowMeterIsExactFromOnePeriodOn) {
  // N = 20 at 50 Hz: a sample every 1 ms, every tenth step.
  const auto window = [](double init) {
    return [init](double x) {
      double y = -1.0;
      RMS_WINDOW(20, 50.0, x, 1.0, init, y);
      return y;
    };
  };
  const std::vector<double> y = sine_run(1000, {.storf = 25, .stori = 2}, window(0.0));
  for (int k = 200; k <= 1000; ++k) ASSERT_NEAR(y[k], 100.0 / std::sqrt(2.0), 1e-9) << k;
  // Half a period of samples in a window that held zeros: half the mean
  // square.
  EXPECT_NEAR(y[99], 50.0, 1e-9);
  // The first sample (0 V at time zero) replaces one of twenty cells that
  // start at the assumed RMS.
  const std::vector<double> z = sine_run(0, {.storf = 25, .stori = 2}, window(70.71));
  EXPECT_NEAR(z[0], 70.71 * std::sqrt(19.0 / 20.0), 1e-9);
}

TEST(RmsMeters, WindowMeterSamplesBetweenStepsAtTheirExactInstants) {
  // 50 us steps, N = 64 at 60 Hz: the sampling instants fall inside the
  // steps; the interpolation of a sine between two steps is within
  // (w DELT)^2 / 8 of it, so the RMS is within that of A / sqrt 2.
  const double w = 2.0 * kPi * 60.0, delt = 50.0e-6;
  const std::vector<double> y = run_steps(
      2000, {.storf = 69, .stori = 2},
      [&] {
        double out = 0.0;
        RMS_WINDOW(64, 60.0, 10.0 * std::cos(w * TIME + 1.0), 2.0, 0.0, out);
        return out;
      },
      {.nodes = 1, .branches = 1, .storage = 128, .delt = delt});
  const double bound = 2.0 * 10.0 * (w * delt) * (w * delt) / 8.0;
  for (int k = 400; k <= 2000; ++k) ASSERT_NEAR(y[k], 2.0 * 10.0 / std::sqrt(2.0), bound) << k;
}

TEST(RmsMeters, SampleClockTakesAStepWhenAPeriodHasTooFewSteps) {
  const struct {
    int n;
    double f, delt;
    int ns, samples;  // samples taken over 60 ms, steps 0 .. 60
  } cases[] = {
      {100, 50.0, 1.0e-3, 20, 61},  // 20 steps per period: every step, NS 20
      {20, 50.0, 1.0e-3, 20, 61},   // exactly N steps per period
      {16, 50.0, 1.0e-3, 16, 49},   // more steps than N: every 1.25 ms
      {4, 800.0, 1.0e-3, 1, 61},    // a step longer than the period: one cell
  };
  for (const auto& c : cases) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = c.delt});
    b.solve = false;
    std::vector<int> idx;
    int ns = 0;
    b.dynamics = [&] {
      double frac = -1.0;
      int i = -1;
      SAMPLE_CLOCK(c.n, c.f, frac, ns, i);
      idx.push_back(i);
      if (i != 0) {
        ASSERT_GE(frac, 0.0);
      }
      ASSERT_LT(frac, 1.0);
    };
    b.dynamics_advance = {.storf = 2, .stori = 2};
    b.run(60);
    ASSERT_FALSE(b.stopped());
    EXPECT_EQ(ns, c.ns) << c.n;
    // The first step samples; indices count 1 .. NS and wrap.
    EXPECT_EQ(idx[0], 1);
    int last = 0, taken = 0;
    for (const int i : idx) {
      if (i == 0) continue;
      EXPECT_EQ(i, last % c.ns + 1) << c.n;
      last = i;
      ++taken;
    }
    // The clock adds its interval up step by step; one step may fall a
    // rounding short of its instant and take that sample a step later.
    EXPECT_NEAR(taken, c.samples, 1) << c.n;
  }
}

TEST(RmsMeters, SampleClockStopsOnAFrequencyOrCountItCannotUse) {
  const struct {
    int n;
    double f;
    const char* text;
  } cases[] = {{20, 0.0, "Frequency must be greater than zero"},
               {20, -50.0, "Frequency must be greater than zero"},
               {0, 50.0, "Number of samples per period must be at least 1"}};
  for (const auto& c : cases) {
    ModelBench b({.nodes = 1, .branches = 1});
    b.solve = false;
    SETCOMPID(4, 77);
    b.dynamics = [&] {
      double out = 0.0;
      RMS_WINDOW(c.n, c.f, 1.0, 1.0, 0.0, out);
    };
    b.run(2);
    EXPECT_TRUE(stopped_with_message(b, "SAMPLE_CLOCK", c.text, 4, 77)) << c.text;
    EXPECT_EQ(b.stop_step(), 0);
  }
}

TEST(RmsMeters, RunningMeanOfItsInitialValueStays) {
  const std::vector<double> m = run_steps(50, {.storf = 8}, [] {
    double y = 0.0;
    RUNNING_MEAN((ISTEP % 7) + 1, 7, 4.0, 4.0, y);
    return y;
  });
  for (const double y : m) EXPECT_EQ(y, 4.0);
}

// Three nodes in subsystem 1 with no branch between them: the meter
// reads what the test writes into them.
void three_nodes() { NBUS(1) = 3; }

// A balanced set of phase peak vp at nodes 1, 2, 3 at the present TIME.
void balanced(double vp, double f) {
  for (int k = 0; k < 3; ++k) VNODE(k + 1, 1) = vp * std::cos(2.0 * kPi * f * TIME + 0.2 - k * kThird);
}

TEST(RmsMeters, ThreePhaseWindowMeterReadsTheLineToLineRms) {
  ModelBench b({.nodes = 3, .branches = 1, .storage = 64, .delt = 50.0e-6});
  b.solve = false;
  three_nodes();
  std::vector<double> y;
  b.output = [&] {
    balanced(10.0, 50.0);
    double out = 0.0;
    VRMS3_WINDOW(32, 1, 1, 2, 3, 50.0, 1.0, 0.0, out);
    y.push_back(out);
  };
  b.output_advance = {.storf = 37, .stori = 2};
  b.run(1200);
  ASSERT_FALSE(b.stopped());
  for (std::size_t k = 400; k < y.size(); ++k) ASSERT_NEAR(y[k], std::sqrt(1.5) * 10.0, 1e-9) << k;
}

TEST(RmsMeters, PerUnitPeakOfABalancedSetInBothModes) {
  // Line-to-line RMS VB: the largest of the six values is a twelve-pulse
  // wave of mean (12 / pi) sin(pi / 12) of the phase peak, so the output
  // settles at 0.7153 sqrt 2 (12 / pi) sin(pi / 12).
  const double vb = 110.0, vp = vb * std::sqrt(2.0 / 3.0), w = 2.0 * kPi * 50.0;
  const double expect = 0.7153 * std::sqrt(2.0) * (12.0 / kPi) * std::sin(kPi / 12.0);
  EXPECT_NEAR(expect, 1.0001, 1e-4);
  for (const double mode : {1.0, 2.0}) {
    ModelBench b({.nodes = 3, .branches = 1, .storage = 64, .delt = 50.0e-6});
    b.solve = false;
    three_nodes();
    double out = 0.0;
    b.output = [&] {
      balanced(vp, 50.0);
      VPEAK3_PU(1, 2, 3, 1, mode, vb, w, out);
    };
    b.output_advance = {.stor = 35};
    b.run(6000);
    ASSERT_FALSE(b.stopped()) << mode;
    // MODE 1 first passes each phase through a notch at 628.318 rad/s,
    // whose gain at the fundamental scales the result.
    const double d = 628.318 * 628.318 - w * w, notch = d / std::hypot(d, 2.0 * 0.1 * 628.318 * w);
    const double settled = mode < 1.75 ? notch * expect : expect;
    EXPECT_NEAR(out, settled, 0.005 * settled) << mode;
  }
}

TEST(RmsMeters, PerUnitPeakStopsOnAZeroBase) {
  ModelBench b({.nodes = 3, .branches = 1});
  b.solve = false;
  three_nodes();
  SETCOMPID(2, 9);
  b.output = [] {
    double out = 0.0;
    VPEAK3_PU(1, 2, 0, 1, 2.0, 0.0, 314.0, out);
  };
  b.run(2);
  EXPECT_TRUE(stopped_with_message(b, "VPEAK3_PU", "Base voltage must not be zero", 2, 9));
  EXPECT_EQ(b.stop_step(), 0);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
