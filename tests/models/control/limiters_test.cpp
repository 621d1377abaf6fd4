#include "models/control/limiters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "kernel/base/run_state.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kBinaryStep = 1.0 / 16384.0;

// f on steps 0 .. n of a run (no network), f taking `slots` STOR slots.
std::vector<double> run_block(int n, double delt, int slots, const std::function<double()>& f) {
  return run_steps(n, {.stor = slots}, f, {.nodes = 1, .branches = 1, .storage = 16, .delt = delt});
}

TEST(Limiters, AtAndBeyondTheirLimits) {
  // LIMITER tests the upper limit first; the limited integrator and the PI
  // controller let the lower limit win when the limits cross. The
  // integrator and PI value is the first step's (the initial output Y0,
  // limited, plus KP * X for the PI).
  const struct {
    double lo, hi, x;
    double limiter, integrator, pi;
  } cases[] = {
      {1.0, 5.0, 7.0, 5.0, 5.0, 5.0}, {1.0, 5.0, 0.0, 1.0, 1.0, 1.0},      {1.0, 5.0, 3.0, 3.0, 3.0, 5.0},
      {1.0, 5.0, 5.0, 5.0, 5.0, 5.0}, {5.0, 1.0, 3.0, 1.0, 5.0, 1.0},      {5.0, 1.0, 0.0, 5.0, 5.0, 1.0},
      {5.0, 1.0, 7.0, 1.0, 5.0, 1.0}, {-1.0, 1.0, kNaN, kNaN, kNaN, kNaN},
  };
  for (const auto& c : cases) {
    const double l = LIMITER(c.lo, c.hi, c.x);
    if (std::isnan(c.limiter))
      EXPECT_TRUE(std::isnan(l));
    else
      EXPECT_EQ(l, c.limiter) << c.lo << " " << c.hi << " " << c.x;
    // Y0 = x, so that the first output shows the limits alone.
    const std::vector<double> i = run_block(0, 1.0e-4, 3, [&] { return INTEGRATOR_LIM(c.x, c.lo, c.hi, 0.1, 0.0); });
    const std::vector<double> p = run_block(0, 1.0e-4, 3, [&] { return PI_CTRL(1.0, 0.1, c.lo, c.hi, c.x, c.x); });
    if (std::isnan(c.x)) continue;
    EXPECT_EQ(i[0], c.integrator) << c.lo << " " << c.hi << " " << c.x;
    // PI: LIMITER(lo, hi, x + integrator): upper first again.
    EXPECT_EQ(p[0], LIMITER(c.lo, c.hi, c.x + c.integrator)) << c.lo << " " << c.hi << " " << c.x;
    EXPECT_EQ(p[0], c.pi) << c.lo << " " << c.hi << " " << c.x;
  }
  // Crossed limits hold the integrator at the lower one on every step.
  for (double v : run_block(20, 1.0e-4, 3, [] { return INTEGRATOR_LIM(0.0, 5.0, 1.0, 1e-3, 100.0 * ISTEP); }))
    EXPECT_EQ(v, 5.0);
}

TEST(Limiters, IntegratorIsTrapezoidalAndLeavesItsLimitAtOnce) {
  // dY = DELT (X_previous + X) / (2 T), summed step by step, with the
  // upper limit reached by step 8 and a negative input from step 20.
  const double delt = kBinaryStep, t = 0.05;
  std::vector<double> x;
  for (int n = 0; n <= 30; ++n) x.push_back(n < 20 ? 2.0 + n : -50.0);
  const std::vector<double> y = run_block(30, delt, 3, [&] { return INTEGRATOR_LIM(1.0, -10.0, 1.05, t, x[ISTEP]); });
  double expect = 1.0;
  for (int n = 1; n <= 30; ++n) {
    const double free_run = expect + delt * (x[n - 1] + x[n]) / (2.0 * t);
    expect = std::min(free_run, 1.05);
    ASSERT_NEAR(y[n], expect, 1e-12) << n;
  }
  EXPECT_EQ(y[19], 1.05);
  // No wind-up: the first negative input brings it off the limit.
  EXPECT_LT(y[20], 1.05);
  // T below 1e-20 integrates with T = 1.0.
  const std::vector<double> one = run_block(4, delt, 3, [] { return INTEGRATOR_LIM(0.0, -9.0, 9.0, 1e-21, 3.0); });
  EXPECT_NEAR(one[4], 4.0 * delt * 3.0, 1e-15);
}

TEST(Limiters, PiControllerAddsTheProportionalPartToTheIntegralOfX) {
  // KP X + Y0 + (1/TI) * integral of X, the integral not scaled by KP.
  const double delt = kBinaryStep, kp = 4.0, ti = 0.02;
  const std::vector<double> y = run_block(10, delt, 3, [&] { return PI_CTRL(kp, ti, -100.0, 100.0, 0.5, 3.0); });
  for (int n = 0; n <= 10; ++n) EXPECT_NEAR(y[n], kp * 3.0 + 0.5 + n * delt * 3.0 / ti, 1e-12) << n;
  // KP = 0 returns the limited integrator; any input stays in [LO, HI].
  const std::vector<double> i = run_block(10, delt, 3, [] { return PI_CTRL(0.0, 0.001, -1.0, 1.0, 0.0, 40.0); });
  const std::vector<double> j = run_block(10, delt, 3, [] { return INTEGRATOR_LIM(0.0, -1.0, 1.0, 0.001, 40.0); });
  EXPECT_EQ(i, j);
  for (double v : run_block(50, delt, 3, [] { return PI_CTRL(7.0, 0.003, -2.0, 3.0, 9.0, 60.0 * std::sin(ISTEP)); })) {
    EXPECT_GE(v, -2.0);
    EXPECT_LE(v, 3.0);
  }
}

TEST(Limiters, PhaseShiftAdvancesABalancedSetByOneStepOfItsFrequency) {
  const double delt = 50.0e-6, f = 60.0, theta = 2.0 * std::numbers::pi * f * delt;
  const double third = 2.0 * std::numbers::pi / 3.0;
  double freq = f;
  ModelBench b({.nodes = 1, .branches = 1, .delt = delt});
  b.solve = false;
  b.dynamics = [&] {
    const double phi = 377.0 * TIME + 0.4;
    double a = 0.0, bb = 0.0, c = 0.0;
    PHASE_SHIFT3(std::cos(phi), std::cos(phi - third), std::cos(phi + third), a, bb, c, freq);
    // theta^2 / 2 is the error of the small-angle coefficient.
    EXPECT_NEAR(a, std::cos(phi + theta), theta * theta);
    EXPECT_NEAR(bb, std::cos(phi + theta - third), theta * theta);
    EXPECT_NEAR(c, std::cos(phi + theta + third), theta * theta);
    freq = 1.0e4;  // read on the first step only
  };
  b.dynamics_advance = {.stor = 2};
  b.run(20);
}

TEST(Limiters, SamplerHoldsForItsPeriod) {
  const std::vector<double> y = run_block(9, 1.0e-4, 2, [] { return SAMPLER(3.0e-4, 10.0 + ISTEP); });
  EXPECT_EQ(y, (std::vector<double>{10, 10, 10, 13, 13, 13, 16, 16, 16, 19}));
}

TEST(Limiters, ComparatorKinds) {
  const struct {
    int kind;
    double a, b;
    int out;
  } cases[] = {{1, 1.0, 2.0, 1}, {1, 2.0, 2.0, 0}, {2, 2.0, 2.0, 1},  {2, 3.0, 2.0, 0},
               {3, 3.0, 2.0, 1}, {3, 2.0, 2.0, 0}, {4, 2.0, 2.0, 1},  {4, 1.0, 2.0, 0},
               {0, 1.0, 2.0, 0}, {5, 1.0, 2.0, 0}, {2, kNaN, 2.0, 0}, {4, 1.0, kNaN, 0}};
  for (const auto& c : cases) {
    int out = -7;
    const bool r = COMPARATOR(c.kind, c.a, c.b, out);
    EXPECT_EQ(out, c.out) << c.kind << " " << c.a << " " << c.b;
    EXPECT_EQ(r, c.out == 1);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
