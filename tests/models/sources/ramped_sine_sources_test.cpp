// Ramped sine branch sources: the EBR each writes at every step against the
// closed-form sine and ramp it stands for, over the options their number
// signs and arguments select; the running angle against the integral of a
// varying frequency; the interpolation helper at its edges.
#include "models/sources/ramped_sine_sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double k120 = kTwoPi / 3.0;

// The three branches' EBR on every step of a run of `steps` steps, given to
// `check` with the step number; branches 1 to 3 of subsystem `ss` (nodes
// 1 to 3 to ground).
void run_three(int ss, int steps, const std::function<void()>& dynamics, Advance adv,
               const std::function<void(int, double, double, double)>& check) {
  ModelBench b({.nodes = 3, .branches = 3, .subsys = 2});
  b.solve = false;
  for (int n = 1; n <= 3; ++n) net_add_rlc(ss, n, 0, 1.0, 0.0, 0.0);
  b.dynamics = dynamics;
  b.dynamics_advance = adv;
  b.output = [&] { check(ISTEP, EBR(1, ss), EBR(2, ss), EBR(3, ss)); };
  b.run(steps);
  ASSERT_FALSE(b.stopped()) << b.stop_name();
}

TEST(Esys1, PhasesFollowTheClosedFormSineOfEachOption) {
  struct Case {
    const char* what;
    int ss, bra, brb, brc;
    double v, w, phi;
  };
  const Case cases[] = {
      {"plain", 1, 1, 2, 3, 1.5, 376.99, 0.4},
      {"branch b inverted", 1, 1, -2, 3, 1.5, 376.99, -1.0},
      {"all inverted", 1, -1, -2, -3, 0.7, 314.16, 2.0},
      {"line to line of subsystem 2", -2, 1, 2, 3, 1.5, 376.99, 0.4},
      {"start-up ramp", 1, 1, 2, 3, 1.5, -376.99, 0.4},
      {"ramp, line to line, c inverted", -2, 1, 2, -3, 2.0, -314.16, 0.1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const int ss = std::abs(k.ss);
    const double aw = std::abs(k.w);
    const double sign[] = {k.bra < 0 ? -1.0 : 1.0, k.brb < 0 ? -1.0 : 1.0, k.brc < 0 ? -1.0 : 1.0};
    double worst = 0.0, at_half = 0.0, at_three = 0.0;
    run_three(
        ss, 1300, [&] { ESYS1(k.ss, k.bra, k.brb, k.brc, k.v, k.w, k.phi); }, {.stor = 1},
        [&](int step, double ea, double eb, double ec) {
          // The start-up form runs two steps ahead and rises over three cycles
          // at its nine-digit rate.
          const double t = step * DELT;
          double th = aw * t, amp = k.v;
          if (k.w < 0.0) {
            th = aw * (step + 2) * DELT;
            if (t < 18.84955592 / aw) amp = 0.053051648 * aw * k.v * t;
          }
          double ph = k.phi + th;
          if (k.ss < 1) {
            amp *= std::sqrt(3.0);
            ph += 0.523598776;
          }
          const double want[] = {amp * std::sin(ph), amp * std::sin(ph - k120), amp * std::sin(ph + k120)};
          const double got[] = {ea, eb, ec};
          for (int p = 0; p < 3; ++p) worst = std::fmax(worst, std::abs(got[p] - sign[p] * want[p]));
          if (step == 0 && k.w > 0.0 && k.ss > 0) {
            EXPECT_NEAR(ea, sign[0] * k.v * std::sin(k.phi), 1e-15) << "time zero";
          }
          if (std::abs(t - 1.5 * kTwoPi / aw) < DELT / 2) at_half = amp;
          if (step == 1300) at_three = amp;
        });
    EXPECT_LT(worst, 1e-12);
    if (k.w < 0.0) {
      const double full = k.ss < 1 ? std::sqrt(3.0) * k.v : k.v;
      EXPECT_NEAR(at_half, full / 2.0, 1e-4 * full) << "half way at 1.5 cycles";
      EXPECT_EQ(at_three, full) << "full from three cycles on";
    }
  }
}

TEST(Ebr3p2, RampsLinearlyThenRunsAtTheIntegratedAngle) {
  struct Case {
    double tr;
    int half_step;  // the step at which the amplitude is half, or -1
  };
  // 0.1 s ramp: half at 0.05 s; a ramp of one step leaves only the
  // time-zero value at 0; no ramp.
  const Case cases[] = {{0.1, 1000}, {50.0e-6, -1}, {0.0, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tr);
    const double v = 2.0, w = kTwoPi * 60.0, phi = 0.3;
    double worst = 0.0;
    run_three(
        1, 2200, [&] { EBR3P2(1, 1, 2, 3, v, w, phi, k.tr); }, {.stor = 1, .storf = 2},
        [&](int step, double ea, double eb, double ec) {
          const double t = step * DELT;
          const double amp = t < k.tr ? (k.tr > DELT ? v * t / k.tr : 0.0) : v;
          const double ph = phi + w * t;
          worst = std::fmax(worst, std::abs(ea - amp * std::sin(ph)));
          worst = std::fmax(worst, std::abs(eb - amp * std::sin(ph - k120)));
          worst = std::fmax(worst, std::abs(ec - amp * std::sin(ph + k120)));
          if (step == k.half_step) {
            EXPECT_NEAR(amp, v / 2.0, 1e-12);
          }
          if (step == 0 && k.tr > 0.0) {
            EXPECT_EQ(ea, 0.0);
          }
          if (step == 1 && k.tr > 0.0 && k.tr <= DELT) {
            EXPECT_NEAR(ea, v * std::sin(phi + w * DELT), 1e-12) << "full from the first step";
          }
        });
    EXPECT_LT(worst, 1e-12);
  }
}

TEST(Ebr1p2, SineOrConstantWithTheRamp) {
  struct Case {
    int dc;
    double tr;
  };
  const Case cases[] = {{1, 0.0}, {1, 0.02}, {0, 0.02}, {0, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "dc " << k.dc << " tr " << k.tr);
    const double v = 3.0, w = kTwoPi * 50.0, phi = -0.5;
    ModelBench b({.nodes = 1, .branches = 1});
    b.solve = false;
    const int br = net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    b.dynamics = [&] { EBR1P2(1, br, v, w, phi, k.tr, k.dc); };
    b.dynamics_advance = {.stor = 1, .storf = 2};
    double worst = 0.0;
    b.output = [&] {
      const double amp = TIME < k.tr ? v * TIME / k.tr : v;
      const double want = k.dc != 0 ? amp : amp * std::sin(phi + w * TIME);
      worst = std::fmax(worst, std::abs(EBR(br, 1) - want));
    };
    b.run(1000);
    ASSERT_FALSE(b.stopped());
    EXPECT_LT(worst, 1e-12);
  }
}

// A frequency that changes every step: the angle is the integral of the
// frequency given at each step over the interval up to it, kept in 0..2 pi.
TEST(RunningAngle, IntegratesTheFrequencyAndStaysWithinOneTurn) {
  const double w0 = kTwoPi * 50.0;
  auto w_at = [&](int step) { return step < 300 ? w0 : w0 * (1.0 + 0.1 * std::sin(step * 0.01)); };
  int step = 0;
  double integral = 0.0, worst = 0.0, lo = 1.0, hi = 0.0;
  const auto th = run_steps(600, {.storf = 2}, [&] { return RUNNING_ANGLE(w_at(step++)); });
  for (int k = 0; k <= 600; ++k) {
    if (k > 0) integral += w_at(k) * DELT;
    worst = std::fmax(worst, std::abs(th[k] - std::fmod(integral, kTwoPi)));
    lo = std::fmin(lo, th[k]);
    hi = std::fmax(hi, th[k]);
  }
  EXPECT_LT(worst, 1e-11);
  EXPECT_EQ(th[0], 0.0);
  EXPECT_GE(lo, 0.0);
  EXPECT_LT(hi, kTwoPi);
  EXPECT_GT(hi, 6.2) << "a whole turn in the 0.03 s";
  // Negative frequency wraps the other way.
  const auto back = run_steps(100, {.storf = 2}, [] { return RUNNING_ANGLE(-kTwoPi * 1000.0); });
  EXPECT_NEAR(back[1], kTwoPi - kTwoPi * 1000.0 * DELT, 1e-12);
}

// A run that starts at time zero starts its angle there, whatever an
// earlier run of a multiple run left in the storage.
TEST(RunningAngle, StartsAfreshInEveryRun) {
  const double w = kTwoPi * 50.0;
  const auto th = run_steps(3, {.storf = 2}, [&] {
    if (TIMEZERO) STORF(NSTORF) = 0.37;  // the last evaluation time of an earlier run
    return RUNNING_ANGLE(w);
  });
  EXPECT_EQ(th[0], 0.0);
  EXPECT_NEAR(th[1], w * DELT, 1e-12);
  EXPECT_NEAR(th[3], 3.0 * w * DELT, 1e-12);
}

TEST(Interp2, EndsLineAndDegenerateSpan) {
  struct Case {
    double x, x0, y0, x1, y1, want;
  };
  const Case cases[] = {
      {-1.0, 0.0, 2.0, 1.0, 4.0, 2.0}, {0.0, 0.0, 2.0, 1.0, 4.0, 2.0}, {0.25, 0.0, 2.0, 1.0, 4.0, 2.5},
      {1.0, 0.0, 2.0, 1.0, 4.0, 4.0},  {7.0, 0.0, 2.0, 1.0, 4.0, 4.0}, {5e-22, 0.0, 2.0, 1e-21, 4.0, 4.0},
      {1.5, 1.0, -1.0, 3.0, 3.0, 0.0},
  };
  for (const Case& k : cases) EXPECT_DOUBLE_EQ(INTERP2(k.x, k.x0, k.y0, k.x1, k.y1), k.want) << k.x;
}

TEST(RampedSineSources, BadBranchesStopUnderTheRoutine) {
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"EBR3P2", [] { EBR3P2(1, 1, -2, 3, 1.0, 377.0, 0.0, 0.0); }},
      {"EBR1P2", [] { EBR1P2(1, 4, 1.0, 377.0, 0.0, 0.0, 0); }},
      {"ESYS1", [] { ESYS1(-1, 1, 2, -4, 1.0, 377.0, 0.0); }},
  };
  for (const Case& k : cases) {
    ModelBench b({.nodes = 3, .branches = 3});
    b.solve = false;
    for (int n = 1; n <= 3; ++n) net_add_rlc(1, n, 0, 1.0, 0.0, 0.0);
    b.dynamics = k.call;
    b.run(1);
    EXPECT_TRUE(b.stopped());
    EXPECT_EQ(b.stop_name(), k.name);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
