#include "models/control/bounded_crossings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/base/run_state.h"
#include "tests/support/model_bench.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kDelt = 50.0e-6;  // s
const NetDims kDims{.nodes = 1, .branches = 1, .storage = 64, .delt = kDelt};

// A value per step: the list's entry, the last one held on.
double at(const std::vector<double>& v, int k) { return k < static_cast<int>(v.size()) ? v[k] : v.back(); }

// The ramp of the band [0, 360] rising 5 per step from 4: 359 at step 71,
// wrapping to 4 at step 72; it passes 100 (from 99 to 104) in steps 20
// and 92.
double ramp() { return std::fmod(4.0 + 5.0 * ISTEP, 360.0); }

TEST(BoundedCrossings, WrappingRampCrossesAtItsAnalyticInstant) {
  const std::vector<SignalPair> y =
      run_pair_steps(100, {.storf = 4}, [](int, double(&o)[2]) { BOUNDED_CROSS(ramp(), 100.0, 360.0, 0.0, o); }, kDims);
  for (int k = 0; k <= 100; ++k) {
    if (k == 20 || k == 92) {
      // 100 is passed at 99 + 5 s / DELT = 100, 0.8 DELT before the step's end.
      EXPECT_EQ(y[k].v, 1.0);
      EXPECT_NEAR(y[k].t, 0.8 * kDelt, 1e-12 * kDelt);
    } else if (k == 72) {
      // The wrap clears the limit flags: the plain detector's downward
      // crossing of A - B from 259 to -96.
      EXPECT_EQ(y[k].v, -1.0);
      EXPECT_NEAR(y[k].t, kDelt * 96.0 / 355.0, 1e-12 * kDelt);
    } else {
      EXPECT_EQ(y[k].v, 0.0) << k;
      EXPECT_EQ(y[k].t, 0.0) << k;
    }
  }
  // The pulse ignores the downward crossing.
  const std::vector<SignalPair> p = run_pair_steps(
      100, {.storf = 6}, [](int, double(&o)[2]) { CROSS_PULSE(1, 10 * kDelt, 360.0, 0.0, ramp(), 100.0, o); }, kDims);
  for (int k = 0; k <= 100; ++k) EXPECT_EQ(p[k].v, (k >= 20 && k <= 30) || k >= 92 ? 1.0 : 0.0) << k;
}

TEST(BoundedCrossings, LimitStepsAndTheirDegenerateCases) {
  // A step of 2^-14 s, so that the instants below are exact in binary.
  const double h = 1.0 / 16384.0;
  const NetDims dims{.nodes = 1, .branches = 1, .storage = 64, .delt = h};
  // A and B step by step (band [0, 360]); OUT of the last step.
  const struct {
    const char* what;
    std::vector<double> a, b;
    double dir, t;  // t in steps
  } cases[] = {
      // Rising 5 per step, reflected at 360 0.6 steps into the last step:
      // back below B = 359 0.2 steps before its end.
      {"reflected at the upper limit", {352, 357, 358}, {359}, 1.0, 0.2},
      // Falling 5 per step, reflected at 0 0.6 steps in: above B = 1 0.2
      // steps before the end.
      {"reflected at the lower limit", {8, 3, 2}, {1}, 1.0, 0.2},
      {"reflected, B on the other side", {352, 357, 358}, {350}, 0.0, 0.0},
      // A flat outside the band: no slope to time the limit by; the plain
      // crossing of B through A stands.
      {"A flat above the band", {400, 400, 400}, {390, 390, 410}, -1.0, 0.5},
      // Rising 4 per step, reflected at 360 half a step in, with B falling
      // 4 per step as A does since the limit: no instant; the plain
      // detection (none) stands.
      {"B parallel to A since the limit", {350, 354, 358, 358}, {370, 370, 366, 362}, 0.0, 0.0},
      {"inside the band", {100, 105, 110}, {107}, 1.0, 0.6},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.a.size()) - 1;
    const std::vector<SignalPair> y = run_pair_steps(
        n, {.storf = 4}, [&](int k, double(&o)[2]) { BOUNDED_CROSS(at(c.a, k), at(c.b, k), 360.0, 0.0, o); }, dims);
    EXPECT_EQ(y[n].v, c.dir) << c.what;
    EXPECT_NEAR(y[n].t, c.t * h, 1e-12 * h) << c.what;
  }
  // A ramp that starts high is no crossing at step 1 (nothing before time
  // zero to extrapolate from).
  const std::vector<SignalPair> y = run_pair_steps(
      3, {.storf = 4}, [](int, double(&o)[2]) { BOUNDED_CROSS(200.0 + 5.0 * ISTEP, 300.0, 360.0, 0.0, o); }, kDims);
  for (const SignalPair& s : y) EXPECT_EQ(s.v, 0.0);
}

TEST(BoundedCrossings, PulsesAndLatch) {
  // A crossing of B = 0 upwards in step 2 (from -1 to 3: 0.75 steps back),
  // downwards in step 5.
  const std::vector<double> a = {-1, -1, 3, 3, 3, -2, -2, -2};
  const struct {
    int en;
    double w;  // steps
    std::vector<double> level;
  } pulses[] = {
      {1, 0.0, {0, 0, 1, 0, 0, 0, 0, 0}},
      {1, 2.0, {0, 0, 1, 1, 1, 0, 0, 0}},
      {0, 2.0, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : pulses) {
    const std::vector<SignalPair> y = run_pair_steps(
        7, {.storf = 6},
        [&](int k, double(&o)[2]) { CROSS_PULSE(c.en, c.w * kDelt, 1.0e3, -1.0e3, at(a, k), 0.0, o); }, kDims);
    for (int k = 0; k <= 7; ++k) {
      EXPECT_EQ(y[k].v, c.level[k]) << "W " << c.w << " EN " << c.en << " step " << k;
      EXPECT_NEAR(y[k].t, k == 2 && c.en == 1 ? 0.75 * kDelt : 0.0, 1e-18) << k;
    }
  }
  // A crossing that ends exactly at the step's end is raised to 1e-5 DELT.
  const std::vector<SignalPair> z = run_pair_steps(
      1, {.storf = 6}, [](int k, double(&o)[2]) { CROSS_PULSE(1, kDelt, 1.0e3, -1.0e3, k == 0 ? -1.0 : 0.0, 0.0, o); },
      kDims);
  EXPECT_EQ(z[1].v, 1.0);
  EXPECT_EQ(z[1].t, 1.0e-5 * kDelt);

  // The latch: on when A rises over B, off when C rises over D; with both
  // in one step off wins; EN 0 holds it off.
  const struct {
    const char* what;
    int en;
    std::vector<double> a, c;  // B = D = 0
    std::vector<double> level;
  } latches[] = {
      {"on, then off", 1, {-1, -1, 1, 1, 1}, {-1, -1, -1, -1, 1}, {0, 0, 1, 1, 0}},
      {"off wins in a step with both", 1, {-1, 1}, {-1, 1}, {0, 0}},
      {"EN 0 keeps it off", 0, {-1, -1, 1, 1}, {-1}, {0, 0, 0, 0}},
  };
  for (const auto& c : latches) {
    const int n = static_cast<int>(c.level.size()) - 1;
    const std::vector<SignalPair> y = run_pair_steps(
        n, {.storf = 9},
        [&](int k, double(&o)[2]) { CROSS_ONOFF(c.en, 1.0e3, -1.0e3, at(c.a, k), 0.0, at(c.c, k), 0.0, o); }, kDims);
    for (int k = 0; k <= n; ++k) {
      EXPECT_EQ(y[k].v, c.level[k]) << c.what << " step " << k;
      // A switching step carries the crossing's time: half a step here.
      const bool switched = k > 0 && c.en == 1 && (y[k].v != y[k - 1].v || (at(c.c, k) > 0 && at(c.c, k - 1) < 0));
      EXPECT_NEAR(y[k].t, switched ? 0.5 * kDelt : 0.0, 1e-18) << c.what << " step " << k;
    }
  }
}

TEST(BoundedCrossings, IntegratorAndPiMatchTheBilinearIntegrator) {
  const std::vector<std::vector<double>> ref =
      reference_rows("models/control/control_lag_integrator_reference.txt");
  ASSERT_EQ(ref.size(), 401u);
  const double t = 0.02, y0 = 0.25, kp = 0.7;
  std::vector<std::array<double, 3>> got;
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = kDelt});
  b.solve = false;
  b.dynamics = [&] {
    const double none[2] = {0.0, 0.0};
    const double step[2] = {ISTEP >= 1 ? 1.0 : 0.0, 0.0};
    const double sine[2] = {std::sin(2.0 * std::numbers::pi * 60.0 * TIME), 0.0};
    got.push_back({RESET_INTEGRATOR(0, 0, 0, y0, t, 0.0, -10.0, 10.0, none, step),
                   RESET_INTEGRATOR(0, 1, 1, y0, t, 0.0, -10.0, 10.0, none, sine),
                   LIMITED_PI(0, kp, t, -10.0, 10.0, y0, step)});
  };
  b.dynamics_advance = {.storf = 9};
  b.run(400);
  ASSERT_EQ(got.size(), ref.size());
  for (std::size_t n = 0; n < ref.size(); ++n) {
    ASSERT_NEAR(got[n][0], ref[n][3], 1e-12) << n;
    ASSERT_NEAR(got[n][1], ref[n][4], 1e-12) << n;
    ASSERT_NEAR(got[n][2], kp * (n >= 1 ? 1.0 : 0.0) + ref[n][3], 1e-12) << n;
  }
}

TEST(BoundedCrossings, IntegratorResetsAndInterpolation) {
  // X per step (value, time since its change in steps), the reset pair,
  // the settings and the output expected at step 1 (Y0 = 1 at time zero).
  const double h = kDelt;
  const struct {
    const char* what;
    int interp, rkind, ren;
    double t, yr, lo, hi;
    double x0, x1, tx;  // X at time zero and at step 1; its change time
    double rst, tr;     // reset pair at step 1
    double y1;
  } cases[] = {
      {"T = 0 integrates with T = 1", 0, 0, 0, 0.0, 0.0, -1e9, 1e9, 2.0, 2.0, 0.0, 0.0, 0.0, 1.0 + 2.0 * h},
      {"a held reset gives YR", 0, 0, 1, 1e-3, 0.5, -1e9, 1e9, 2.0, 2.0, 0.0, 1.0, 0.0, 0.5},
      {"YR is limited", 0, 0, 1, 1e-3, 5.0, -1e9, 3.0, 2.0, 2.0, 0.0, 1.0, 0.0, 3.0},
      {"REN 0 ignores the reset", 0, 0, 0, 1.0, 5.0, -1e9, 1e9, 2.0, 2.0, 0.0, 1.0, 0.0, 1.0 + 2.0 * h},
      {"a reset value below 0.5 is no reset", 0, 0, 1, 1.0, 5.0, -1e9, 1e9, 2.0, 2.0, 0.0, 0.4, 0.0, 1.0 + 2.0 * h},
      // The input changing 0.2 steps before the end: the old value over
      // 0.8 steps, the new one over 0.2.
      {"interpolated input", 1, 0, 0, 1.0, 0.0, -1e9, 1e9, 1.0, 3.0, 0.2 * h, 0.0, 0.0, 1.0 + 0.8 * h + 0.6 * h},
      // Restarting from YR 0.5 steps before the end: 0.3 steps of the old
      // input and 0.2 of the new one.
      {"restart after the change", 1, 1, 1, 1.0, 7.0, -1e9, 1e9, 1.0, 3.0, 0.2 * h, 1.0, 0.5 * h,
       7.0 + 0.3 * h + 0.6 * h},
      {"restart before the change", 1, 1, 1, 1.0, 7.0, -1e9, 1e9, 1.0, 3.0, 0.6 * h, 1.0, 0.5 * h, 7.0 + 1.5 * h},
      // Without INTERP the input is the straight line from 1 to 3 over
      // the step: 2.5 at the reset 0.25 steps back, 2.75 on average since.
      {"restart on the straight line", 0, 1, 1, 2.0, 7.0, -1e9, 1e9, 1.0, 3.0, 0.0, 1.0, 0.25 * h,
       7.0 + 2.75 * 0.25 * h / 2.0},
      {"LO above HI: LO wins", 0, 0, 0, 1.0, 0.0, 2.0, 1.0, 2.0, 2.0, 0.0, 0.0, 0.0, 2.0},
  };
  for (const auto& c : cases) {
    const std::vector<double> y = run_steps(
        1, {.storf = 3},
        [&] {
          const double rst[2] = {ISTEP == 1 ? c.rst : 0.0, ISTEP == 1 ? c.tr : 0.0};
          const double x[2] = {ISTEP == 1 ? c.x1 : c.x0, ISTEP == 1 ? c.tx : 0.0};
          return RESET_INTEGRATOR(c.interp, c.rkind, c.ren, 1.0, c.t, c.yr, c.lo, c.hi, rst, x);
        },
        kDims);
    EXPECT_NEAR(y[1], c.y1, 1e-12) << c.what;
  }
  // The held reset keeps YR on every step.
  const std::vector<double> held = run_steps(
      5, {.storf = 3},
      [] {
        const double rst[2] = {1.0, 0.0}, x[2] = {4.0, 0.0};
        return RESET_INTEGRATOR(0, 0, 1, 1.0, 1e-3, 0.5, -1e9, 1e9, rst, x);
      },
      kDims);
  for (double v : held) EXPECT_EQ(v, 0.5);
  // The PI controller with LO above HI, kept as it is: the integral held
  // at LO, the sum then clamped by the limiter, which tests HI first.
  const std::vector<double> pi = run_steps(
      2, {.storf = 3},
      [] {
        const double x[2] = {0.0, 0.0};
        return LIMITED_PI(0, 1.0, 1.0, 2.0, 1.0, 0.0, x);
      },
      kDims);
  for (double v : pi) EXPECT_EQ(v, 1.0);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
