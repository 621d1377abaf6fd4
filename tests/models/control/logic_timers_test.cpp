#include "models/control/logic_timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// A step of 2^-14 s keeps sums of steps exact, so that instants compared
// with TIME fall where the hand counts put them.
constexpr double kStep = 1.0 / 16384.0;
const NetDims kDims{.nodes = 1, .branches = 1, .storage = 256, .delt = kStep};

template <class F>
auto run_block(int n, const Advance& advance, F f) {
  return run_steps(n, advance, f, kDims);
}

// Integer inputs of one step.
int at(const std::vector<int>& v, int k) { return k < static_cast<int>(v.size()) ? v[k] : v.back(); }

TEST(LogicTimers, GatesAndClockedFlipFlop) {
  const struct {
    int a, b, eqv;
  } eqv[] = {{-1, -1, 0}, {0, 0, 1}, {2, 5, 1}, {0, 3, 0}, {-1, 0, 0}, {1, -1, 0}};
  for (const auto& c : eqv) EXPECT_EQ(LOGIC_EQV(c.a, c.b), c.eqv) << c.a << " " << c.b;
  const struct {
    int a, b, c, d, y;
  } andor[] = {{1, 1, 0, 0, 1}, {0, 1, 1, 0, 0}, {2, 3, 1, 5, 6}, {-2, 3, -1, -1, 1}, {0, 0, -1, 1, 0}};
  for (const auto& c : andor) EXPECT_EQ(AND_OR22(c.a, c.b, c.c, c.d), c.y) << c.a << c.b << c.c << c.d;

  // Inputs per step (the last value holds on) and the Q expected.
  const struct {
    const char* what;
    std::vector<int> s, r, set, clr, clk, q;
  } flipflops[] = {
      {"set, reset and hold on rising clocks",
       {1, 1, 1, 0, 0, 1, 1},
       {0, 0, 0, 1, 1, 1, 1},
       {0},
       {0},
       {0, 1, 0, 0, 1, 0, 1},
       {0, 1, 1, 1, 0, 0, 0}},
      {"a falling or high clock does nothing", {1}, {0}, {0}, {0}, {1, 1, 0, 0}, {0, 0, 0, 0}},
      {"SET and CLR act without the clock", {0}, {0}, {0, 1, 0, 0, 0}, {0, 0, 0, 1, 0}, {0}, {0, 1, 1, 0, 0}},
      {"SET and CLR together keep the state against a rising clock",
       {1},
       {0},
       {0, 0, 1, 1},
       {0, 0, 1, 1},
       {0, 0, 0, 1},
       {0, 0, 0, 0}},
  };
  for (const auto& c : flipflops) {
    const int n = static_cast<int>(c.q.size()) - 1;
    const std::vector<std::array<int, 2>> y = run_block(n, {.stor = 2}, [&] {
      int q = -7, qn = -7;
      FLIPFLOP_CK(at(c.s, ISTEP), at(c.r, ISTEP), at(c.set, ISTEP), at(c.clr, ISTEP), at(c.clk, ISTEP), q, qn);
      return std::array<int, 2>{q, qn};
    });
    for (int k = 0; k <= n; ++k) {
      EXPECT_EQ(y[k][0], c.q[k]) << c.what << " step " << k;
      EXPECT_EQ(y[k][1], 1 - c.q[k]) << c.what << " step " << k;
    }
  }
}

// The state a flip-flop keeps is 0 or 1: any other value (as a corrupt
// store or another case's snapshot leaves it) stops the run before the
// complement 1 - Q is formed from it.
TEST(LogicTimers, AFlipFlopStateNeitherZeroNorOneStopsTheRun) {
  for (const double q : {2.0, -1.0e19, 0.5}) {
    SCOPED_TRACE(q);
    ModelBench b(kDims);
    b.solve = false;
    b.dynamics = [q] {
      if (ISTEP == 1) STOR(1) = q;
      int out = 0, complement = 0;
      FLIPFLOP_CK(0, 0, 0, 0, 0, out, complement);
    };
    b.dynamics_advance = {.stor = 2};
    b.run(2);
    EXPECT_TRUE(b.stopped());
    EXPECT_EQ(b.stop_name(), "FLIPFLOP_CK");
    EXPECT_EQ(b.stop_step(), 1);
    EXPECT_TRUE(b.printed("ERROR: Flip-flop's state Q = "));
    EXPECT_TRUE(b.printed(" is not a whole number from 0 to 1"));
  }
}

TEST(LogicTimers, Timers) {
  // DELAY_TIMER, T = 10 steps, the input set from time zero: 1 from the
  // tenth call, when the remaining time first reaches 0; a clear input
  // restarts it.
  const std::vector<int> delay = run_block(24, {.stor = 1}, [] { return DELAY_TIMER(ISTEP == 12 ? 0 : 1, 10 * kStep); });
  for (int k = 0; k <= 24; ++k) EXPECT_EQ(delay[k], (k >= 9 && k < 12) || k >= 22 ? 1 : 0) << k;

  // ONOFF_DELAY: the input, the delays and INIT; OUT per step.
  const struct {
    const char* what;
    std::vector<int> on, off;
    double ton, toff;
    int init;
    std::vector<int> out;
  } onoff[] = {
      // ON at step 1: 2.5 steps remain; 1.5, 0.5 (not below half a step)
      // and -0.5: on in the third call after ON.
      {"on after 2.5 steps", {0, 1, 0}, {0}, 2.5, 0.0, 0, {0, 0, 0, 0, 1, 1}},
      {"off 2 steps after OFF", {1, 0}, {0, 0, 0, 1, 0}, 0.0, 2.0, 0, {0, 1, 1, 1, 1, 0, 0}},
      {"INIT 1 starts on", {0}, {0}, 1.0, 1.0, 1, {1, 1}},
      {"an OFF while off does nothing", {0}, {1}, 1.0, 1.0, 0, {0, 0, 0}},
  };
  for (const auto& c : onoff) {
    const int n = static_cast<int>(c.out.size()) - 1;
    const std::vector<int> y = run_block(n, {.storf = 1, .stori = 1}, [&] {
      int out = -7;
      ONOFF_DELAY(at(c.on, ISTEP), at(c.off, ISTEP), c.ton * kStep, c.toff * kStep, c.init, out);
      return out;
    });
    for (int k = 0; k <= n; ++k) EXPECT_EQ(y[k], c.out[k]) << c.what << " step " << k;
  }
}

// DELAY_TIMER counts the step its input is first set in as a step of its
// delay: with T a whole number of steps it gives 1 a step before T has
// passed, at the notes' steps.
TEST(LogicTimers, DelayTimerIsAStepEarly) {
  const std::vector<DocFigure> fig = doc_figures(
      "docs/accuracy.md",
      "| delay timer (`DELAY_TIMER`), T {} ms | IN set from one step on | {}, {}, {} us | 1 from {}, {} and {} ms "
      "after the step IN is first set in: a step early, that step counting a step of the delay | the delay T");
  ASSERT_EQ(fig.size(), 7u);
  const double t = fig[0].value * 1e-3;
  for (int d = 0; d < 3; ++d) {
    const double delt = fig[1 + d].value * 1e-6;
    const std::vector<int> y = run_steps(static_cast<int>(2.0 * t / delt), {.stor = 1},
                                         [&] { return DELAY_TIMER(ISTEP >= 10 ? 1 : 0, t); },
                                         {.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
    const auto on = std::find(y.begin(), y.end(), 1) - y.begin();
    ASSERT_LT(on, static_cast<long>(y.size())) << delt;
    EXPECT_TRUE(quotes(fig[4 + d], (on - 10) * delt * 1e3)) << delt;
    EXPECT_EQ(on - 10, std::lround(t / delt) - 1) << delt;
  }
}

TEST(LogicTimers, PickupTimerPicksUpAfterT1AndDropsAfterThreeSixteenthsOfT2) {
  const double t1 = 0.01, t2 = 0.016;
  const int rise = 20, fall = 600;
  const std::vector<int> y = run_block(1200, {.stor = 3}, [&] {
    const int in = ISTEP >= rise && ISTEP < fall ? 1 : 0;
    return PICKUP_TIMER(in, 1 - in, t1, t2, 0);
  });
  int up = -1, down = -1;
  for (int k = 1; k < static_cast<int>(y.size()); ++k) {
    if (y[k] == 1 && y[k - 1] == 0) up = k;
    if (y[k] == 0 && y[k - 1] == 1) down = k;
  }
  EXPECT_NEAR((up - rise) * kStep, t1, kStep);
  EXPECT_NEAR((down - fall) * kStep, 3.0 * t2 / 16.0, kStep);

  // UP = DOWN = 1 holds the level; INIT set starts at the top; a time not
  // above 0 crosses the whole range in one step, and 0 times it is 0.
  const struct {
    const char* what;
    int up, down, init;
    double t1, t2;
    std::vector<int> out;
  } cases[] = {
      {"balanced inputs hold the reset level", 1, 1, 0, t1, t1, {0, 0, 0}},
      {"balanced inputs hold the top", 1, 1, 1, t2, t2, {1, 1, 1}},
      {"T1 = 0 picks up at once", 1, 0, 0, 0.0, t2, {1, 1, 1}},
      {"T1 < 0 picks up at once", 1, 0, 0, -1.0, t2, {1, 1, 1}},
      {"T2 = 0 while idle keeps the level", 0, 0, 1, t1, 0.0, {1, 1, 1}},
      {"T2 = 0 drops at once", 0, 1, 1, t1, 0.0, {0, 0, 0}},
      {"T1 = T2 = 0 with both inputs keeps the level", 1, 1, 0, 0.0, 0.0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const std::vector<int> z =
        run_block(2, {.stor = 3}, [&] { return PICKUP_TIMER(c.up, c.down, c.t1, c.t2, c.init); });
    EXPECT_EQ(z, c.out) << c.what;
  }
}

TEST(LogicTimers, DelayLine) {
  // N = 4 cells of 10 steps each (T = 40 steps): samples at steps 10, 20,
  // 30 ...; a step of X from step 15 is taken in at step 20 and comes out
  // from the step after the fourth following sample (step 60), step 61.
  const std::vector<double> y =
      run_block(70, {.stor = 6}, [] { return DELAY_LINE(40 * kStep, 4, ISTEP >= 15 ? 1.0 : 3.0); });
  for (int k = 0; k <= 70; ++k) EXPECT_EQ(y[k], k >= 61 ? 1.0 : 3.0) << k;

  // A delay of 0 samples every step: N + 1 cells, N + 1 steps late.
  const std::vector<double> z =
      run_block(10, {.stor = 4}, [] { return DELAY_LINE(0.0, 2, static_cast<double>(ISTEP)); });
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(z[k], std::max(k - 3, 0)) << k;

  // Fewer than one sample stops at the first call, before any slot moves.
  for (const int n : {0, -3}) {
    ModelBench b(kDims);
    b.solve = false;
    SETCOMPID(3, 17);
    b.dynamics = [&] { (void)DELAY_LINE(1.0, n, 1.0); };
    b.run(2);
    EXPECT_TRUE(stopped_with_message(b, "DELAY_LINE", "Number of samples must be at least 1", 3, 17)) << n;
    EXPECT_EQ(b.stop_step(), 0);
  }
}

TEST(LogicTimers, LimitedLagMatchesTheBilinearLagInsideItsLimits) {
  const std::vector<std::vector<double>> ref =
      reference_rows("models/control/control_lag_integrator_reference.txt");
  ASSERT_EQ(ref.size(), 401u);
  const double delt = 50.0e-6, t = 0.004;
  std::vector<std::array<double, 2>> got;
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
  b.solve = false;
  b.dynamics = [&] {
    const double step = ISTEP >= 1 ? 1.0 : 0.0;
    const double sine = std::sin(2.0 * std::numbers::pi * 60.0 * TIME);
    got.push_back({LIMITED_LAG(step, t, -10.0, 10.0), LIMITED_LAG(sine, t, -10.0, 10.0)});
  };
  b.dynamics_advance = {.stor = 4};
  b.run(400);
  ASSERT_EQ(got.size(), ref.size());
  for (std::size_t n = 0; n < ref.size(); ++n) {
    ASSERT_NEAR(got[n][0], ref[n][1], 1e-12) << n;
    ASSERT_NEAR(got[n][1], ref[n][2], 1e-12) << n;
  }
}

TEST(LogicTimers, LimitedLagKeepsItsOutputLimited) {
  // HI = 0.5 on a unit step that falls back to 0 at step 200: the output
  // leaves the limit at once (the stored output is the limited one).
  const std::vector<double> y =
      run_block(202, {.stor = 2}, [] { return LIMITED_LAG(ISTEP >= 1 && ISTEP < 200 ? 1.0 : 0.0, 0.002, -1.0, 0.5); });
  EXPECT_EQ(y[199], 0.5);
  EXPECT_LT(y[201], 0.5);
  EXPECT_LT(y[202], y[201]);
  const struct {
    double lo, hi, x, y;
  } cases[] = {{1.0, 1.0, -5.0, 1.0}, {1.0, 1.0, 5.0, 1.0}, {2.0, 1.0, 5.0, 2.0}, {2.0, 1.0, -5.0, 2.0}};
  for (const auto& c : cases) {
    const std::vector<double> z = run_block(3, {.stor = 2}, [&] { return LIMITED_LAG(c.x, 0.001, c.lo, c.hi); });
    for (double v : z) EXPECT_EQ(v, c.y) << c.lo << " " << c.hi << " " << c.x;
  }
}

TEST(LogicTimers, SampleHold) {
  const double ramp_rate = 1.0 / kStep;  // X = the step number
  const struct {
    const char* what;
    int mode;
    double f;
    std::vector<int> trig;
    double tsince;
    std::vector<double> out;  // held output, step by step
  } cases[] = {
      // A sample every 2.5 steps, interpolated back to its instant.
      {"periodic", 0, 1.0 / (2.5 * kStep), {0}, 0.0, {0, 0, 0, 2.5, 2.5, 5, 5, 5, 7.5, 7.5, 10}},
      {"periodic at F = 0 holds the time-zero input", 0, 0.0, {0}, 0.0, {0, 0, 0, 0, 0}},
      {"a period below a step samples every step", 0, 1.0e9, {0}, 0.0, {0, 1, 2, 3}},
      {"triggered", 1, 0.0, {0, 0, 1, 0, 0, 1}, 0.3 * kStep, {0, 0, 1.7, 1.7, 1.7, 4.7}},
      {"a trigger a whole step back is ignored", 1, 0.0, {0, 1}, kStep, {0, 0, 0}},
      {"a trigger with a negative time is ignored", 1, 0.0, {0, 1}, -0.1 * kStep, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.out.size()) - 1;
    const std::vector<double> y = run_block(n, {.stor = 5}, [&] {
      return SAMPLE_HOLD(ramp_rate * TIME, c.f, at(c.trig, ISTEP), c.tsince, c.mode);
    });
    for (int k = 0; k <= n; ++k) EXPECT_NEAR(y[k], c.out[k], 1e-9) << c.what << " step " << k;
  }
  // A new frequency takes the sample at the step itself, not interpolated.
  const std::vector<double> y = run_block(6, {.stor = 5}, [&] {
    return SAMPLE_HOLD(ramp_rate * TIME, ISTEP < 4 ? 1.0 / (2.5 * kStep) : 1.0 / (1.25 * kStep), 0, 0.0, 0);
  });
  EXPECT_NEAR(y[3], 2.5, 1e-9);
  // The period made at step 4 is due 1.25 steps after the last sample, at
  // 3.75 steps: taken at step 4 as it stands (interpolated it would read
  // 3.75), then 5.0 interpolated at step 5.
  EXPECT_NEAR(y[4], 4.0, 1e-9);
  EXPECT_NEAR(y[5], 5.0, 1e-9);
}

TEST(LogicTimers, HarmonicDistortion) {
  const double v[3] = {1.0, 0.03, 0.04};
  const struct {
    double pct, d;
    std::array<double, 3> r;
  } cases[] = {{1.0, 5.0, {100.0, 3.0, 4.0}}, {0.0, 0.05, {1.0, 0.03, 0.04}}, {-1.0, 0.05, {1.0, 0.03, 0.04}}};
  for (const auto& c : cases) {
    double r[3] = {-1.0, -1.0, -1.0};
    EXPECT_NEAR(HDIST(3, c.pct, v, r), c.d, 1e-12) << c.pct;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], c.r[k], 1e-12) << c.pct << " " << k;
  }
  // No fundamental: 0 and R untouched; N beyond the arrays is held to them.
  const double none[3] = {1.0e-21, 0.03, 0.04};
  double r[3] = {-1.0, -1.0, -1.0};
  EXPECT_EQ(HDIST(3, 1.0, none, r), 0.0);
  EXPECT_EQ(r[0], -1.0);
  EXPECT_NEAR(HDIST(9, 1.0, v, r), 5.0, 1e-12);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
