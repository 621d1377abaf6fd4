#include "models/control/phase_locked_loops.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kDelt = 50.0e-6;  // s
constexpr double kPi = std::numbers::pi;
const NetDims kDims{.nodes = 1, .branches = 1, .storage = 64, .delt = kDelt};

// One step of a loop: the phase voltages in, THETA, ERRDEG and FREQ out.
struct Outputs {
  double theta = 0.0, errdeg = 0.0, freq = 0.0;
};
using Loop = std::function<Outputs(double, double, double)>;

// The balanced set of peak vp at angle th (the sources' sine convention).
std::array<double, 3> phase_set(double vp, double th) {
  return {vp * std::sin(th), vp * std::sin(th - 2.0 * kPi / 3.0), vp * std::sin(th + 2.0 * kPi / 3.0)};
}

// A loop fed the set of peak vp whose angle is angle(TIME), steps 0 .. n,
// with a set-up half at time zero when one is given.
std::vector<Outputs> run_loop(int n, const Loop& loop, const Advance& advance, double vp,
                              const std::function<double(double)>& angle, const std::function<void()>& setup = {},
                              const Advance& setup_advance = {}) {
  ModelBench b(kDims);
  b.solve = false;
  std::vector<Outputs> out;
  if (setup) b.setup = setup;
  b.setup_advance = setup_advance;
  b.dynamics = [&] {
    const std::array<double, 3> v = phase_set(vp, angle(TIME));
    out.push_back(loop(v[0], v[1], v[2]));
  };
  b.dynamics_advance = advance;
  b.run(n);
  EXPECT_FALSE(b.stopped());
  return out;
}

TEST(PhaseLockedLoops, AllFourLockOntoASixtyOneHertzSet) {
  // Peak 10 kV with VBASE = sqrt(1.5) * 10 kV: the stationary components
  // have unit magnitude. KP = 100, KI = 2500: a critically damped loop of
  // 50 rad/s, settled to far below 1e-6 after 0.5 s.
  const double vp = 10.0, vbase = std::sqrt(1.5) * vp, kp = 100.0, ki = 2500.0, f0 = 60.0, f = 61.0;
  const struct {
    const char* what;
    Loop loop;
    Advance advance;
    bool track;
  } loops[] = {
      {"PLL3_ASIN",
       [&](double a, double b, double c) {
         Outputs o;
         PLL3_ASIN(a, b, c, kp, ki, vbase, f0, o.freq, o.theta, o.errdeg);
         return o;
       },
       {.stor = 3},
       false},
      {"PLL3_ATAN_WIDE",
       [&](double a, double b, double c) {
         Outputs o;
         PLL3_ATAN_WIDE(a, b, c, kp, ki, vbase, f0, 0.0, -1.0, o.theta, o.errdeg, o.freq);
         return o;
       },
       {.stor = 3},
       false},
      {"PLL3_ATAN",
       [&](double a, double b, double c) {
         Outputs o;
         PLL3_ATAN(a, b, c, kp, ki, vbase, f0, 0.0, 0.01, o.theta, o.errdeg, o.freq);
         return o;
       },
       {.stor = 3},
       false},
      {"PLL3_TRACK",
       [&](double a, double b, double c) {
         Outputs o;
         PLL3_TRACK(a, b, c, kp, ki, 0.0, 0.0, 1.3, 0.7, o.theta, o.errdeg, o.freq);
         return o;
       },
       {.storf = 2, .rtcf = 2},
       true},
  };
  for (const auto& l : loops) {
    const std::vector<Outputs> y = run_loop(
        10000, l.loop, l.advance, vp, [&](double t) { return 2.0 * kPi * f * t; },
        l.track ? std::function<void()>([&] { PLL3_TRACK_SETUP(vbase, f0); }) : std::function<void()>(),
        l.track ? Advance{.rtcf = 2} : Advance{});
    const Outputs& last = y.back();
    EXPECT_NEAR(last.freq, f, 1e-6) << l.what;
    EXPECT_NEAR(last.errdeg, 0.0, 1e-6) << l.what;
    for (const Outputs& o : y) {
      ASSERT_GE(o.theta, l.what == std::string("PLL3_ASIN") ? -2.0 * kPi * f0 * kDelt : 0.0) << l.what;
      ASSERT_LT(o.theta, 2.0 * kPi) << l.what;
    }
    // The angle follows the set: the set's angle at the step (the tracking
    // loop) or one step on (the others, which advance it in the call).
    const double ahead = l.track ? 0.0 : 2.0 * kPi * f * kDelt;
    const double want = std::fmod(2.0 * kPi * f * 10000 * kDelt + ahead, 2.0 * kPi);
    EXPECT_NEAR(std::remainder(last.theta - want, 2.0 * kPi), 0.0, 1e-7) << l.what;
  }
}

TEST(PhaseLockedLoops, ArcSineLoopRelocksAfterAnExcursionBeyondItsLimits) {
  // A unit set off frequency (outside 48 .. 72 Hz) for a while, then at 60
  // Hz again, its phase continuous: the frequency sits at its limit during
  // the excursion and must be back at 60 Hz, locked, within a second of
  // the return (KP = 100, KI = 2500, a 50 rad/s critically damped loop).
  const double vp = 10.0, vbase = std::sqrt(1.5) * vp, f0 = 60.0;
  const struct {
    double f, until, limit;  // Hz, s, Hz
  } excursions[] = {{40.0, 0.5, 48.0}, {46.0, 0.5, 48.0}, {44.0, 0.3, 48.0}, {75.0, 0.5, 72.0}};
  for (const double delt : {10.0e-6, 50.0e-6, 100.0e-6}) {
    for (const auto& e : excursions) {
      const auto angle = [&](double t) {
        return 2.0 * kPi * (t < e.until ? e.f * t : e.f * e.until + f0 * (t - e.until));
      };
      ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
      b.solve = false;
      Outputs o;
      bool held = false;                             // at the limit during the excursion
      double worst_locked = 0.0, worst_error = 0.0;  // Hz, degrees, from a second after the return
      const int n = static_cast<int>(std::lround((e.until + 1.5) / delt));
      const int back = static_cast<int>(std::lround((e.until + 1.0) / delt));
      b.dynamics = [&] {
        const std::array<double, 3> v = phase_set(vp, angle(TIME));
        PLL3_ASIN(v[0], v[1], v[2], 100.0, 2500.0, vbase, f0, o.freq, o.theta, o.errdeg);
        if (TIME < e.until && std::fabs(o.freq - e.limit) < 1e-9) held = true;
        if (ISTEP >= back) {
          worst_locked = std::fmax(worst_locked, std::fabs(o.freq - f0));
          worst_error = std::fmax(worst_error, std::fabs(o.errdeg));
        }
      };
      b.dynamics_advance = {.stor = 3};
      b.run(n);
      ASSERT_FALSE(b.stopped());
      const std::string what = std::to_string(e.f) + " Hz, DELT " + std::to_string(delt);
      EXPECT_TRUE(held) << what;
      EXPECT_LT(worst_locked, 1.0e-3) << what;
      EXPECT_LT(worst_error, 1.0e-2) << what;
      // Locked: the angle is the set's one step on.
      EXPECT_NEAR(std::remainder(o.theta - angle(n * delt + delt), 2.0 * kPi), 0.0, 1e-4) << what;
    }
  }
}

TEST(PhaseLockedLoops, ErrorMeasures) {
  const double w0 = 2.0 * kPi * 60.0;
  // PLL3_ASIN at half voltage with a 30 degree error at time zero (the
  // loop's angle then is -w0 DELT): q = 0.25 over a squared magnitude of
  // 0.25 reads 90 degrees, not 30.
  double freq = 0.0, theta = 0.0, err = 0.0;
  const std::vector<double> asin = run_steps(
      0, {.stor = 3},
      [&] {
        const std::array<double, 3> v = phase_set(0.5, -w0 * kDelt + kPi / 6.0);
        PLL3_ASIN(v[0], v[1], v[2], 0.0, 0.0, std::sqrt(1.5), 60.0, freq, theta, err);
        return err;
      },
      kDims);
  EXPECT_NEAR(asin[0], 90.0, 1e-5);
  EXPECT_NEAR(freq, 60.0, 1e-9);

  // q = 0.5 and d = 1e-7 at time zero (the angle 0): the wide loop takes
  // the error as 0 (|q| < 1.0), the other sees about 90 degrees.
  const double e = std::atan2(0.5, 1.0e-7);
  const double vbase = std::sqrt(1.5) / 0.5;
  const struct {
    const char* what;
    bool wide;
    double errdeg;
  } cases[] = {{"PLL3_ATAN_WIDE", true, 0.0}, {"PLL3_ATAN", false, e * 180.0 / kPi}};
  for (const auto& c : cases) {
    const std::vector<double> y = run_steps(
        0, {.stor = 3},
        [&] {
          const std::array<double, 3> v = phase_set(1.0, e);
          double th = 0.0, ed = 0.0, fr = 0.0;
          if (c.wide)
            PLL3_ATAN_WIDE(v[0], v[1], v[2], 0.0, 0.0, vbase, 60.0, 0.0, -1.0, th, ed, fr);
          else
            PLL3_ATAN(v[0], v[1], v[2], 0.0, 0.0, vbase, 60.0, 0.0, -1.0, th, ed, fr);
          return ed;
        },
        kDims);
    EXPECT_NEAR(y[0], c.errdeg, 1e-6) << c.what;
  }

  // Synchronisation: a set at 2 rad with no control; the angle jumps to
  // it while TIME <= TSYNC and the error vanishes; without it the error
  // stays.
  for (const double tsync : {-1.0, 1.0}) {
    const std::vector<Outputs> y = run_loop(
        3,
        [&](double a, double b, double c) {
          Outputs o;
          PLL3_ATAN(a, b, c, 0.0, 0.0, std::sqrt(1.5), 60.0, 0.0, tsync, o.theta, o.errdeg, o.freq);
          return o;
        },
        {.stor = 3}, 1.0, [&](double t) { return 2.0 + w0 * t; });
    EXPECT_NEAR(y[0].errdeg, 2.0 * 180.0 / kPi, 1e-9);
    EXPECT_NEAR(y[3].errdeg, tsync > 0.0 ? 0.0 : 2.0 * 180.0 / kPi, 1e-9) << tsync;
  }
}

TEST(PhaseLockedLoops, ZeroBaseVoltageScalesByOne) {
  // VBASE = 0: a gain of 1.0, so a set of unit stationary magnitude
  // (peak sqrt(2/3)) locks with finite outputs.
  const double vp = std::sqrt(2.0 / 3.0);
  const std::vector<Outputs> y = run_loop(
      10000,
      [&](double a, double b, double c) {
        Outputs o;
        PLL3_ATAN(a, b, c, 100.0, 2500.0, 0.0, 60.0, 0.0, -1.0, o.theta, o.errdeg, o.freq);
        return o;
      },
      {.stor = 3}, vp, [](double t) { return 2.0 * kPi * 60.5 * t; });
  EXPECT_NEAR(y.back().freq, 60.5, 1e-6);
  double f = 0.0, th = 0.0, e = 0.0;
  (void)run_steps(
      3, {.stor = 3},
      [&] {
        PLL3_ASIN(0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 60.0, f, th, e);
        return 0;
      },
      kDims);
  EXPECT_TRUE(std::isfinite(f) && std::isfinite(th) && std::isfinite(e));
  EXPECT_NEAR(f, 60.0, 1e-9);
}

TEST(PhaseLockedLoops, TrackingBoundaries) {
  // No voltage: the error is -OFFSET for good, so the integral drives the
  // frequency to a boundary: UP or LO times F0, or 1.2 and 0.8 in place of
  // boundaries that are not usable, each reported on every call.
  const char* kUp = "Upper tracking boundary must be greater than 1.0";
  const char* kLo = "Lower tracking boundary must be positive, but smaller than 1.0";
  const struct {
    double up, lo, offset, freq;
    std::vector<std::string> messages;  // per call
  } cases[] = {
      {1.0, 1.0, -1.0, 72.0, {kUp, kLo}}, {1.0, 1.0, 1.0, 48.0, {kUp, kLo}}, {1.5, 0.5, -1.0, 90.0, {}},
      {1.5, 0.5, 1.0, 30.0, {}},          {1.5, 0.0, 1.0, 48.0, {kLo}},      {0.5, 0.5, -1.0, 72.0, {kUp}},
  };
  for (const auto& c : cases) {
    ModelBench b(kDims);
    b.solve = false;
    SETCOMPID(5, 99);
    double freq = 0.0;
    b.setup = [] { PLL3_TRACK_SETUP(1.0, 60.0); };
    b.setup_advance = {.rtcf = 2};
    b.dynamics = [&] {
      double th = 0.0, ed = 0.0;
      PLL3_TRACK(0.0, 0.0, 0.0, 10.0, 2000.0, c.offset, -1.0, c.up, c.lo, th, ed, freq);
    };
    b.dynamics_advance = {.storf = 2, .rtcf = 2};
    b.run(3000);
    EXPECT_FALSE(b.stopped());
    EXPECT_NEAR(freq, c.freq, 1e-9) << c.up << " " << c.lo;
    ASSERT_EQ(b.nonstd().size(), 3001 * c.messages.size()) << c.up << " " << c.lo;
    for (std::size_t k = 0; k < b.nonstd().size(); ++k) {
      const NonstdMessage& m = b.nonstd()[k];
      EXPECT_EQ(m.text(), c.messages[k % c.messages.size()]);
      EXPECT_EQ(m.module, 5);
      EXPECT_EQ(m.id, 99);
      EXPECT_EQ(m.kind, 1);
    }
  }
}

TEST(PhaseLockedLoops, SixAnglesSixtyDegreesApart) {
  double deg[6] = {0.5, 0, 0, 0, 0, 0};
  ANGLES6(1, deg);
  const double a = 0.5 * 180.0 / kPi;  // 28.65 degrees
  const double want[6] = {a, a + 300.0, a + 240.0, a + 180.0, a + 120.0, a + 60.0};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(deg[k], want[k], 1e-12) << k;
  double rad[6] = {0.5, 0, 0, 0, 0, 0};
  ANGLES6(0, rad);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(rad[k], want[k] * kPi / 180.0, 1e-12) << k;
  // Angles that stay above 0 are not wrapped.
  double high[6] = {6.0, 0, 0, 0, 0, 0};
  ANGLES6(0, high);
  EXPECT_NEAR(high[5], 6.0 - 5.0 * kPi / 3.0, 1e-12);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
