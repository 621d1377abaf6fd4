#include "models/control/exact_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kDelt = 50.0e-6;  // s
const NetDims kDims{.nodes = 1, .branches = 1, .storage = 128, .delt = kDelt};

template <class F>
std::vector<double> run_block(int n, const Advance& advance, F f) {
  return run_steps(n, advance, f, kDims);
}

// The input of the reference: 0.5 + a 60 Hz sine + a unit step from step 40.
double input() { return 0.5 + std::sin(2.0 * std::numbers::pi * 60.0 * TIME) + (ISTEP >= 40 ? 1.0 : 0.0); }

TEST(ExactBlocks, MatchTheZeroOrderHoldAndBilinearReferences) {
  const std::vector<std::vector<double>> ref = reference_rows("models/control/exact_blocks_reference.txt");
  ASSERT_EQ(ref.size(), 201u);
  const char* names[] = {"REALPOLE_M", "DERIVLAG_M", "LEADLAG_M", "REALPOLE_S", "WASHOUT_S", "LEADLAG_S"};
  std::vector<std::array<double, 14>> got;
  ModelBench b(kDims);
  b.solve = false;
  b.dynamics = [&] {
    const double x = input();
    std::array<double, 14> y{};
    // EXEC on every step, then on every second step from step 0 (held
    // between).
    for (int pattern = 0; pattern < 2; ++pattern) {
      const int exec = pattern == 0 || ISTEP % 2 == 0 ? 1 : 0;
      double* o = &y[6 * pattern];
      o[0] = REALPOLE_M(2.5, 0.004, x, 0.0, 0, exec);
      o[1] = DERIVLAG_M(1.5, 0.002, x, 0.0, 0, exec);
      o[2] = LEADLAG_M(0.005, 0.02, 2.0, x, 0.0, 0, exec);
      o[3] = REALPOLE_S(0, exec, 0, 2.5, 0.004, x, 0.0, 0.0, 0.0);
      o[4] = WASHOUT_S(0, exec, 0, 1.5, 0.002, x, 0.0, 0.0, 0.0);
      o[5] = LEADLAG_S(0, exec, 0, 0.005, 0.02, 2.0, x, 0.0, 0.0, 0.0);
    }
    // Inside their limits; PI_M's Y0 counts only under a reset.
    y[12] = INTEG_M(0.0, -1.0e9, 1.0e9, 0.02, x, 0, 1);
    y[13] = PI_M(0.7, 0.02, -1.0e9, 1.0e9, 3.0, x, 0, 1);
    got.push_back(y);
  };
  b.dynamics_advance = {.stor = 2 * 3 * 8 + 8 + 9, .storf = 2 * (5 + 5 + 6), .stori = 2 * 3 * 2};
  b.run(200);
  ASSERT_EQ(got.size(), ref.size());
  for (std::size_t n = 0; n < ref.size(); ++n) {
    for (int c = 0; c < 14; ++c) {
      const double want = ref[n][c + 1];
      const std::string what = c < 12 ? std::string(names[c % 6]) + (c < 6 ? " every step" : " every second step")
                                      : (c == 12 ? "INTEG_M" : "PI_M");
      ASSERT_NEAR(got[n][c], want, 1e-12 * std::max(1.0, std::fabs(want))) << what << " step " << n;
    }
  }
}

TEST(ExactBlocks, EdgeCases) {
  const double g = 2.0, t = 0.004;
  const struct {
    const char* what;
    int slots_stor, slots_storf, slots_stori;
    std::function<double()> block;
    std::vector<double> out;  // steps 0, 1, 2 ...
  } cases[] = {
      {"REALPOLE_M with T = 0 is G X", 8, 0, 0, [] { return REALPOLE_M(2.0, 0.0, 1.0 + ISTEP, 0.0, 0, 1); },
       {2.0, 4.0, 6.0}},
      {"REALPOLE_M holds between computing steps and resets to Y0", 8, 0, 0,
       [] { return REALPOLE_M(2.0, 0.0, 1.0 + ISTEP, 7.0, ISTEP == 2 ? 1 : 0, ISTEP == 1 ? 0 : 1); },
       {2.0, 2.0, 7.0, 8.0}},
      {"EXEC other than 1 does not compute (STOR form)", 8, 0, 0,
       [] { return REALPOLE_M(2.0, 0.0, 1.0, 0.0, 0, ISTEP == 0 ? 1 : 2); }, {2.0, 2.0, 2.0}},
      {"INTEG_M reset above HI gives HI", 8, 0, 0, [] { return INTEG_M(5.0, -1.0, 3.0, 1.0, 1.0, 1, 1); },
       {3.0, 3.0}},
      {"INTEG_M with LO above HI gives LO", 8, 0, 0, [] { return INTEG_M(0.0, 2.0, 1.0, 1.0, 1.0, 0, 1); },
       {2.0, 2.0}},
      // A reset on a step without computing loads Y0 without its limits.
      {"INTEG_M reset while not computing", 8, 0, 0, [] { return INTEG_M(5.0, -1.0, 3.0, 1.0, 1.0, 1, 0); },
       {5.0, 5.0}},
      // From zero state: KP X + DELT/(2T) X at the first step; a reset
      // sets the output to Y0, the integral to Y0 - KP X.
      {"PI_M starts from zero state and resets to Y0", 9, 0, 0,
       [] { return PI_M(0.5, 0.01, -10.0, 10.0, 4.0, 2.0, ISTEP == 1 ? 1 : 0, 1); },
       {1.0 + 0.5 * kDelt / 0.01 * 2.0, 4.0, 4.0 + 2.0 * kDelt / 0.01}},
      {"REALPOLE_S starts at G X with EXEC set", 0, 5, 2,
       [&] { return REALPOLE_S(0, 1, 0, g, t, 3.0, 0.0, 0.0, 0.0); }, {6.0, 6.0, 6.0}},
      {"REALPOLE_S starts at G X without EXEC", 0, 5, 2,
       [&] { return REALPOLE_S(0, ISTEP == 2 ? 1 : 0, 0, g, t, 3.0, 0.0, 0.0, 0.0); }, {6.0, 6.0, 6.0}},
      // G = -2, LO = -1, HI = 1: the output G Z is limited, whatever the
      // gain's sign (the state between HI / G and LO / G). Taken as they
      // come, the state's limits 0.5 and -0.5 would give HI for every
      // output below it: 1 for -0.2.
      {"REALPOLE_S limited with a negative G, within its limits", 0, 5, 2,
       [&] { return REALPOLE_S(0, 1, 1, -2.0, t, 0.1, 0.0, -1.0, 1.0); }, {-0.2, -0.2, -0.2}},
      {"REALPOLE_S limited with a negative G, above HI", 0, 5, 2,
       [&] { return REALPOLE_S(0, 1, 1, -2.0, t, -3.0, 0.0, -1.0, 1.0); }, {1.0, 1.0, 1.0}},
      {"REALPOLE_S limited with a negative G, below LO", 0, 5, 2,
       [&] { return REALPOLE_S(0, 1, 1, -2.0, t, 3.0, 0.0, -1.0, 1.0); }, {-1.0, -1.0, -1.0}},
      {"LEADLAG_S limited with a negative G", 0, 6, 2,
       [&] { return LEADLAG_S(0, 1, 1, 0.01, t, -2.0, 0.1 + 0.2 * ISTEP, 0.0, -1.0, 1.0); },
       {-0.2, -1.0, -1.0}},
      {"REALPOLE_S reset while not computing is the limited Y0", 0, 5, 2,
       [&] { return REALPOLE_S(ISTEP == 1 ? 1 : 0, ISTEP == 1 ? 0 : 1, 1, g, t, 1.0, 9.0, -5.0, 5.0); },
       {2.0, 5.0}},
      {"WASHOUT_S starts at 0", 0, 5, 2, [&] { return WASHOUT_S(0, 1, 0, g, t, 3.0, 0.0, 0.0, 0.0); },
       {0.0, 0.0, 0.0}},
      // A first step not computed takes its input as the last one: no
      // change is seen at the first computing step.
      {"WASHOUT_S from a first step not computed", 0, 5, 2,
       [&] { return WASHOUT_S(0, ISTEP == 0 ? 0 : 1, 0, g, t, 3.0, 0.0, 0.0, 0.0); }, {0.0, 0.0, 0.0}},
      {"LEADLAG_S from a first step not computed", 0, 6, 2,
       [&] { return LEADLAG_S(0, ISTEP == 0 ? 0 : 1, 0, 0.01, t, g, 3.0, 0.0, 0.0, 0.0); }, {6.0, 6.0, 6.0}},
      // T2 = 0: Z = X + T1 (X - F0) / h, h the computing interval.
      {"LEADLAG_S with T2 = 0", 0, 6, 2,
       [&] { return LEADLAG_S(0, ISTEP == 2 ? 0 : 1, 0, 1.0e-4, 0.0, g, 1.0 + ISTEP, 0.0, 0.0, 0.0); },
       {2.0, g * (2.0 + 1.0e-4 / kDelt), g * (2.0 + 1.0e-4 / kDelt), g * (4.0 + 1.0e-4 * 2.0 / (2.0 * kDelt))}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.out.size()) - 1;
    const std::vector<double> y =
        run_block(n, {.stor = c.slots_stor, .storf = c.slots_storf, .stori = c.slots_stori}, c.block);
    for (int k = 0; k <= n; ++k) EXPECT_NEAR(y[k], c.out[k], 1e-12) << c.what << " step " << k;
  }
}

// The steps a block has skipped are a count it keeps in its store: a value
// no run's steps give (as a corrupt store or another case's snapshot
// leaves it) stops the run, naming the block, before the count is stepped
// on or its coefficients made from it.
TEST(ExactBlocks, ASkippedStepCountNoRunGivesStopsTheRun) {
  struct Case {
    const char* name;
    bool typed;  // the count in STORI(1), else STOR(6)
    double count;
    std::function<double()> block;
    const char* said;
  };
  const Case cases[] = {
      {"REALPOLE_M", false, 1.0e19, [] { return REALPOLE_M(2.0, 0.004, 1.0, 0.0, 0, 0); },
       "Steps skipped by the block (S6) = 0.1000000000000000E+20 is not a whole number from 0 to 2147483646"},
      {"INTEG_M", false, -1.0, [] { return INTEG_M(0.0, -1.0, 1.0, 0.02, 1.0, 0, 1); },
       "(S6) = -1.000000000000000 is not"},
      {"LEADLAG_M", false, 2.5, [] { return LEADLAG_M(0.005, 0.02, 2.0, 1.0, 0.0, 0, 1); },
       "(S6) = 2.500000000000000 is not"},
      {"WASHOUT_S", true, 2147483647.0, [] { return WASHOUT_S(0, 0, 0, 1.5, 0.002, 1.0, 0.0, 0.0, 0.0); },
       "Steps skipped by the block (I0) = 2147483647.000000 is not a whole number from 0 to 2147483646"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBench b(kDims);
    b.solve = false;
    b.dynamics = [&c] {
      if (ISTEP == 2) {
        if (c.typed)
          STORI(1) = static_cast<int>(c.count);
        else
          STOR(6) = c.count;
      }
      (void)c.block();
    };
    b.dynamics_advance = {.stor = c.typed ? 0 : 8, .storf = c.typed ? 5 : 0, .stori = c.typed ? 2 : 0};
    b.run(3);
    EXPECT_TRUE(b.stopped());
    EXPECT_EQ(b.stop_name(), c.name);
    EXPECT_EQ(b.stop_step(), 2);
    EXPECT_TRUE(b.printed(c.said));
  }
}

TEST(ExactBlocks, ANewTimeConstantTakesEffectAtOnce) {
  // T from 4 ms to 0 at step 3: the lag becomes G X there.
  const std::vector<double> m =
      run_block(4, {.stor = 8}, [] { return REALPOLE_M(2.0, ISTEP >= 3 ? 0.0 : 0.004, 1.0, 0.0, 0, 1); });
  EXPECT_LT(m[2], 2.0);
  EXPECT_EQ(m[3], 2.0);
  const std::vector<double> s = run_block(
      4, {.storf = 5, .stori = 2}, [] { return REALPOLE_S(0, 1, 0, 2.0, ISTEP >= 3 ? 0.0 : 0.004, ISTEP >= 1 ? 1.0 : 0.0, 0.0, 0.0, 0.0); });
  EXPECT_LT(s[2], 2.0);
  EXPECT_EQ(s[3], 2.0);
}

// DERIVLAG_M and LEADLAG_M floor their time constant at one step: below
// it the output is the block's with T = DELT, bit for bit, said once at
// time zero. At the step a unit step rises in, the block with its own T
// would give the continuous block's response a step after the step (the
// exact form takes the input as held over the step): 1 - exp(-DELT/T) for
// the lag (T1 = 0), exp(-DELT/T) / T for the derivative.
TEST(ExactBlocks, ATimeConstantBelowTheStepIsTakenAsOneStep) {
  const std::vector<DocFigure> fig = doc_figures(
      "docs/accuracy.md",
      "| lead-lag and derivative with lag of the exact family (`LEADLAG_M` with T1 0, T2 {} us; `DERIVLAG_M` with G 1, "
      "T {} us) | a unit step | {}, {} us | the time constant below the step taken as one step, as the set-up warning "
      "says: the output is the block's with T = DELT, to the bit. At the step the input rises in, which the exact form "
      "takes as held over that step, `LEADLAG_M` gives {} where its T gives {} ({} us) and {} ({} us); `DERIVLAG_M` {} "
      "and {} per s where its T gives {} and {} per s");
  ASSERT_EQ(fig.size(), 13u);
  const double t_lag = fig[0].value * 1e-6, t_deriv = fig[1].value * 1e-6;
  EXPECT_TRUE(holds(fig, 6, {fig[2].value}));
  EXPECT_TRUE(holds(fig, 8, {fig[3].value}));
  for (int d = 0; d < 2; ++d) {
    const double delt = fig[2 + d].value * 1e-6;
    SCOPED_TRACE(testing::Message() << "DELT " << delt);
    std::vector<double> lag, lag_step, deriv, deriv_step;
    ModelBench b({.nodes = 1, .branches = 1, .storage = 128, .delt = delt});
    b.solve = false;
    b.dynamics = [&] {
      const double x = ISTEP >= 1 ? 1.0 : 0.0;
      lag.push_back(LEADLAG_M(0.0, t_lag, 1.0, x, 0.0, 0, 1));
      lag_step.push_back(LEADLAG_M(0.0, delt, 1.0, x, 0.0, 0, 1));
      deriv.push_back(DERIVLAG_M(1.0, t_deriv, x, 0.0, 0, 1));
      deriv_step.push_back(DERIVLAG_M(1.0, delt, x, 0.0, 0, 1));
    };
    b.dynamics_advance = {.stor = 32};
    b.run(20);
    ASSERT_FALSE(b.stopped());
    EXPECT_EQ(b.nonstd().size(), 2u) << "each block's time constant said once";
    EXPECT_EQ(lag, lag_step);
    EXPECT_EQ(deriv, deriv_step);
    EXPECT_TRUE(quotes(fig[4], lag[1]));
    EXPECT_TRUE(quotes(fig[5 + 2 * d], 1.0 - std::exp(-delt / t_lag)));
    EXPECT_TRUE(quotes(fig[9 + d], deriv[1]));
    EXPECT_TRUE(quotes(fig[11 + d], std::exp(-delt / t_deriv) / t_deriv));
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
