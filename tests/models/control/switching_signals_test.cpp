/*
 * Checks the zero-crossing, timed turn-on, on/off, signed exclusive-or and crossing-angle blocks
 * against results worked out by hand. The sample tables give one input per step; run_pairs feeds
 * them to a block on steps 0 to n and returns its output pairs, v for the value and t for the time
 * from the crossing to the end of the step. The pair tables hold t in steps, so the checks
 * multiply by kDelt. Each run declares through Advance the storage slots its blocks use, and those
 * figures have to follow the calls made in the lambda.
 */
#include "models/control/switching_signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kDelt = 50.0e-6;  // s
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Pair = SignalPair;

// A block on steps 0 .. n (no network): its output pair on every step.
std::vector<Pair> run_pairs(int n, const Advance& advance, const std::function<void(int, double (&)[2])>& block) {
  return run_pair_steps(n, advance, block, {.nodes = 1, .branches = 1, .storage = 64, .delt = kDelt});
}

TEST(SwitchingSignals, ZeroCrossingDetector) {
  // The expected time is x / (x - previous x) in steps: 3 / (3 + 1) = 0.75 for -1 to 3, and -6 /
  // (-6 - 2) = 0.75 for 2 to -6. A sample of exactly 0 completes the crossing, so the step that
  // leaves 0 reports nothing. NaN gives no crossing on the step into it nor on the step out of it.
  const struct {
    const char* what;
    std::vector<double> x;
    std::vector<Pair> out;  // times in steps
  } cases[] = {
      {"-1 to 3: 37.5 us before the end of a 50 us step", {-1.0, 3.0}, {{0, 0}, {1, 0.75}}},
      {"-1, 0, 1: one crossing, at the end of step 1", {-1.0, 0.0, 1.0}, {{0, 0}, {1, 0}, {0, 0}}},
      {"a change below 1e-30: half a step", {-1.0e-31, 0.0}, {{0, 0}, {1, 0.5}}},
      {"falling", {2.0, -6.0, -1.0}, {{0, 0}, {-1, 0.75}, {0, 0}}},
      {"to exactly 0 from above", {1.0, 0.0, -1.0}, {{0, 0}, {-1, 0}, {0, 0}}},
      {"not a number", {-1.0, kNaN, 1.0}, {{0, 0}, {0, 0}, {0, 0}}},
      {"nothing at time zero", {5.0}, {{0, 0}}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.x.size()) - 1;
    const std::vector<Pair> y = run_pairs(n, {.stor = 1}, [&](int k, double(&o)[2]) { KAVEL_ZCD(c.x[k], o); });
    for (int k = 0; k <= n; ++k) {
      EXPECT_EQ(y[k].v, c.out[k].v) << c.what << " step " << k;
      EXPECT_NEAR(y[k].t, c.out[k].t * kDelt, 1e-18) << c.what << " step " << k;
    }
    // ZCD_DIR returns the direction alone, so it gets a run of its own over the same samples and
    // only v is compared.
    const std::vector<Pair> d = run_pairs(n, {.stor = 1}, [&](int k, double(&o)[2]) { o[0] = ZCD_DIR(c.x[k]); });
    for (int k = 0; k <= n; ++k) EXPECT_EQ(d[k].v, c.out[k].v) << c.what << " step " << k;
  }
}

TEST(SwitchingSignals, TimedTurnOn) {
  // X crosses XREF = 1 upwards 0.25 step before the end of step 2; on for
  // 0.01 s (200 steps): still on at the step 0.01 s later, off after it.
  const auto x = [](int k) { return k < 2 ? 0.0 : (k == 2 ? 1.0 + 1.0 / 3.0 : 2.0); };
  const std::vector<Pair> y =
      run_pairs(205, {.stor = 1, .storf = 2}, [&](int k, double(&o)[2]) { KAVEL_SONON(x(k), 1.0, 0.01, 1, o); });
  for (int k = 0; k <= 205; ++k) {
    // Both ends count: step 2, where the crossing falls, and step 202, which is 200 steps later.
    EXPECT_EQ(y[k].v, k >= 2 && k <= 202 ? 1.0 : 0.0) << k;
    EXPECT_NEAR(y[k].t, k == 2 ? 0.25 * kDelt : 0.0, 1e-18) << k;
  }
  // Reference 0 and an on-time of 1 s, or 20000 steps, so no output here can end by running out of
  // time. The first case expects 1e-5 step, or 5e-10 s, where KAVEL_ZCD reports 0 for the same
  // samples.
  const struct {
    const char* what;
    std::vector<double> x;
    int enable;
    std::vector<Pair> out;
  } cases[] = {
      // A crossing at the very end of a step still has a time.
      {"crossing at the step's end", {-1.0, 0.0, 0.0}, 1, {{0, 0}, {1, 1e-5}, {1, 0}}},
      {"disabled", {-1.0, 1.0, 1.0}, 0, {{0, 0}, {0, 0}, {0, 0}}},
      {"falling starts nothing", {1.0, -1.0, -1.0}, 1, {{0, 0}, {0, 0}, {0, 0}}},
      {"nothing at time zero", {1.0, 1.0, 1.0}, 1, {{0, 0}, {0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    const std::vector<Pair> z = run_pairs(2, {.stor = 1, .storf = 2},
                                          [&](int k, double(&o)[2]) { KAVEL_SONON(c.x[k], 0.0, 1.0, c.enable, o); });
    for (int k = 0; k <= 2; ++k) {
      EXPECT_EQ(z[k].v, c.out[k].v) << c.what << " step " << k;
      EXPECT_NEAR(z[k].t, c.out[k].t * kDelt, 1e-18) << c.what << " step " << k;
    }
  }
}

TEST(SwitchingSignals, OnOffSignal) {
  // Turn-on and turn-off signals per step (references 0).
  const struct {
    const char* what;
    std::vector<double> on, off;
    int enable;
    std::vector<Pair> out;
  } cases[] = {
      {"on, then off", {-1, 1, 1, 1, 1}, {-1, -1, -1, 3, 3}, 1, {{0, 0}, {1, 0.5}, {1, 0}, {0, 0.75}, {0, 0}}},
      {"both in one step: off wins", {-1, 1, 1}, {-1, 3, 3}, 1, {{0, 0}, {0, 0.75}, {0, 0}}},
      {"disabled", {-1, 1, 1}, {-1, -1, -1}, 0, {{0, 0}, {0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.on.size()) - 1;
    const std::vector<Pair> y = run_pairs(n, {.stor = 2, .storf = 1}, [&](int k, double(&o)[2]) {
      KAVEL_BINON(c.on[k], 0.0, c.off[k], 0.0, c.enable, o);
    });
    for (int k = 0; k <= n; ++k) {
      EXPECT_EQ(y[k].v, c.out[k].v) << c.what << " step " << k;
      EXPECT_NEAR(y[k].t, c.out[k].t * kDelt, 1e-18) << c.what << " step " << k;
    }
  }
}

TEST(SwitchingSignals, SignedExclusiveOr) {
  // The sign depends on history, not on the present levels: X1 = -1 with X2 = 1 gives 1 at the end
  // of the first case, where X1 rose first, and -1 at step 1 of the second, where X2 did.
  const struct {
    const char* what;
    std::vector<double> x1, x2, y;
  } cases[] = {
      {"X1 one step first", {-1, 1, 1, 1, -1}, {-1, -1, 1, 1, 1}, {0, 1, 0, 0, 1}},
      {"X2 one step first", {-1, -1, 1, 1}, {-1, 1, 1, 1}, {0, -1, 0, 0}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.x1.size()) - 1;
    const std::vector<Pair> r =
        run_pairs(n, {.stor = 3}, [&](int k, double(&o)[2]) { XOR_PHASE(c.x1[k], c.x2[k], o[0]); });
    for (int k = 0; k <= n; ++k) EXPECT_EQ(r[k].v, c.y[k]) << c.what << " step " << k;
  }
}

TEST(SwitchingSignals, CrossingAngle) {
  // At 60 Hz: X1 falls at step 10; X2 rises 20 steps (1 ms) later: 21.6
  // degrees. The other way round the angle is negative. Disabled, nothing.
  const struct {
    // The measurement is complete at the later of the two crossings, hence step 30 whichever
    // signal leads; a done_at of -1 matches no step.
    const char* what;
    int fall1, rise2, enable;
    double angle;
    int done_at;
  } cases[] = {
      {"X1 first", 10, 30, 1, 21.6, 30},
      {"X2 first", 30, 10, 1, -21.6, 30},
      {"never enabled", 10, 30, 0, 0.0, -1},
  };
  for (const auto& c : cases) {
    std::vector<double> angle;
    std::vector<int> done;
    run_pairs(40, {.stor = 2, .storf = 2, .stori = 4}, [&](int k, double(&)[2]) {
      // Preset to values that are never expected, so a call that left its outputs unwritten would
      // fail the checks.
      double a = -1.0;
      int d = -1;
      CROSS_ANGLE(k < c.fall1 ? 1.0 : -1.0, k < c.rise2 ? -1.0 : 1.0, a, c.enable, 60.0, d);
      angle.push_back(a);
      done.push_back(d);
    });
    for (int k = 0; k <= 40; ++k) {
      EXPECT_EQ(done[k], k == c.done_at ? 1 : 0) << c.what << " step " << k;
      // Held from the measurement on.
      EXPECT_NEAR(angle[k], c.done_at >= 0 && k >= c.done_at ? c.angle : 0.0, 1e-9) << c.what << " step " << k;
    }
  }
}

TEST(SwitchingSignals, OlderEntryPointsNameTheirReplacementOnEveryCall) {
  ModelBench b({.nodes = 1, .branches = 1, .delt = kDelt});
  b.solve = false;
  double t_new[3] = {}, t_old[3] = {};
  double s_new = 0.0, s_old = 0.0;
  int d = 0;
  b.dynamics = [&] {
    // Rises from -1 to 3 between steps 0 and 1, which puts the crossing 3 / (3 + 1) = 0.75 step
    // before the end of step 1.
    const double x = ISTEP == 0 ? -1.0 : 3.0;
    double o[2];
    KAVEL_SONON(x, 0.0, 1.0, 1, o);
    s_new = o[0];
    t_new[0] = o[1];
    // SONON3 takes no reference; it is compared with KAVEL_SONON at reference 0.
    s_old = SONON3(x, 1.0, 1, t_old[0]);
    KAVEL_BINON(x, 0.0, -1.0, 0.0, 1, o);
    t_new[1] = o[1];
    BINON3(x, -1.0, 1, t_old[1]);
    d = IZCD1(x, t_old[2]);
  };
  // One term per call, in call order. An old entry point needs the same slots as its replacement.
  b.dynamics_advance = {.stor = 1 + 1 + 2 + 2 + 1, .storf = 2 + 2 + 1 + 1};
  b.run(1);
  EXPECT_EQ(s_old, s_new);
  EXPECT_EQ(t_old[0], t_new[0]);
  EXPECT_EQ(t_old[1], t_new[1]);
  EXPECT_EQ(d, 1);
  EXPECT_NEAR(t_old[2], 0.75 * kDelt, 1e-18);
  // One step prints these six lines; b.run(1) covers steps 0 and 1, so the console must hold them
  // twice.
  const std::vector<std::string> once = {" Obsolete Function: SONON3", "   Use Subroutine KAVEL_SONON instead.",
                                         " Obsolete Function: BINON3", "   Use Subroutine KAVEL_BINON instead.",
                                         " Obsolete Function: IZCD1",  "   Use Subroutine KAVEL_ZCD instead."};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(b.console(), twice);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
