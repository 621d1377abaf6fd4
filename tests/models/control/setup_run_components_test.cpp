/*
 * Drives control components built as two halves, a set-up call and a run call, and compares them
 * with outputs worked out by hand. The set-up half checks its data and leaves constants in the
 * RTCF and RTCI arrays; the run half reads them on later steps. A case therefore has to state how
 * many slots each half takes, through its Advance values, or the two halves would not agree on
 * where the data lie. Bad data are expected to stop the run during set-up, while doubtful data
 * only leave a notice. The rate limiter has no set-up half and is stepped directly.
 */
#include "models/control/setup_run_components.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kDelt = 1.0 / 16384.0;  // s, a binary step: sums of steps are exact
const NetDims kDims{.nodes = 1, .branches = 1, .storage = 64, .delt = kDelt};

// A component's set-up half at time zero and its run half on steps
// 0 .. n (no network): the run half's output on every step.
std::vector<double> run_component(int n, const std::function<void()>& setup, const Advance& setup_advance,
                                  const std::function<double()>& run, const Advance& run_advance) {
  ModelBench b(kDims);
  b.solve = false;
  std::vector<double> out;
  b.setup = setup;
  b.setup_advance = setup_advance;
  // One value is added per step and step 0 counts, so a run to n leaves n + 1 entries and callers
  // can index the result by step number.
  b.dynamics = [&] { out.push_back(run()); };
  b.dynamics_advance = run_advance;
  b.run(n);
  // These are EXPECT checks, so the outputs are still returned after a failure. A set-up that
  // merely warns fails here too, which is why the ramp with equal outputs drives a bench of its
  // own.
  EXPECT_FALSE(b.stopped()) << "stopped by " << b.stop_name();
  EXPECT_TRUE(b.nonstd().empty());
  return out;
}

TEST(SetupRunComponents, SetUpChecksStop) {
  // Each row breaks one rule, with the boundary value where equality is already refused:
  // COUNTER(3, 3, 0) and SURGE with X1 = X4 = 3 both stop. The two COUNTER rows show that the
  // limits are checked with wrapping off and on.
  const struct {
    std::function<void()> setup;
    const char* name;
    const char* text;
  } cases[] = {
      {[] { COUNTER(3, 3, 0); }, "COUNTER", "Lower value must be less than upper value."},
      {[] { COUNTER(4, 3, 1); }, "COUNTER", "Lower value must be less than upper value."},
      {[] { RAMP(1.0, 1.0, 0.0, 1.0); }, "RAMP", "Start of ramp should be less than saturating input"},
      {[] { SAWTOOTH(1.0, 1.0); }, "SAWTOOTH", "Maximum must be greater than minimum"},
      {[] { SAWTOOTH(1.0, 2.0); }, "SAWTOOTH", "Maximum must be greater than minimum"},
      {[] { TXFER_FUNC(2.0, 0.0, 1.0, 1.0, 0.0, 0.0); }, "TXFER_FUNC",
       "Upper threshold cannot be less than lower threshold."},
      // The stop names a routine in its 12 characters.
      {[] { TRANSPORT_DELAY(0, -1, 0.01); }, "TRANSPORT_DE", "Delay and number of cells cannot be negative"},
      {[] { TRANSPORT_DELAY(1, 5, -0.01); }, "TRANSPORT_DE", "Delay and number of cells cannot be negative"},
      {[] { SURGE(3.0, 3.0, 3.0, 3.0, 1.0); }, "SURGE", "X1 must be less than X4"},
      {[] { SURGE(0.0, 1.0, 3.0, 2.0, 1.0); }, "SURGE", "X3 Cannot be greater than X4"},
  };
  for (const auto& c : cases) {
    ModelBench b(kDims);
    b.solve = false;
    // The two numbers identify the component, and the stop has to carry them: they are looked for
    // again in stopped_with_message.
    SETCOMPID(7, 1234);
    b.setup = c.setup;
    b.run(1);
    EXPECT_TRUE(stopped_with_message(b, c.name, c.text, 7, 1234)) << c.text;
    // Step -1 places the stop in the set-up, before step 0 has run.
    EXPECT_EQ(b.stop_step(), -1);
  }
  // SURGE reports every failed order before it stops once.
  ModelBench b(kDims);
  b.solve = false;
  SETCOMPID(7, 1234);
  // X1 = 2 exceeds X2 = 1 and X2 = 1 exceeds X3 = 0, which makes two notices. X3 stays below X4 =
  // 3, and so does X1, so those two checks have nothing to report.
  b.setup = [] { SURGE(2.0, 1.0, 0.0, 3.0, 1.0); };
  b.run(1);
  ASSERT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "SURGE");
  // Has to be an ASSERT: the next lines index both notices and would read past the end of a
  // shorter list.
  ASSERT_EQ(b.nonstd().size(), 2u);
  EXPECT_EQ(b.nonstd()[0].text(), "X1 Cannot be greater than X2");
  EXPECT_EQ(b.nonstd()[1].text(), "X2 Cannot be greater than X3");
}

TEST(SetupRunComponents, RampWithEqualOutputsWarnsAndRuns) {
  ModelBench b(kDims);
  b.solve = false;
  SETCOMPID(2, 5);
  std::vector<double> out;
  // Both outputs are 2 while the inputs 0 and 1 are in order, so only the warning can arise here,
  // not the stop for a ramp without width.
  b.setup = [] { RAMP(0.0, 1.0, 2.0, 2.0); };
  b.setup_advance = {.rtcf = 5};
  b.dynamics = [&] {
    double y = 0.0;
    // Steps 0 to 3 give inputs -1, 0, 1 and 2: below the ramp, at its two ends and above it. A
    // wrong branch or a division by the zero output range would show as something other than 2.
    RAMP_RUN(ISTEP - 1.0, y);
    out.push_back(y);
  };
  b.dynamics_advance = {.rtcf = 5};
  b.run(3);
  EXPECT_FALSE(b.stopped());
  ASSERT_EQ(b.nonstd().size(), 1u);
  EXPECT_EQ(b.nonstd()[0].text(), "Outputs at the begining and at the end of ramp are the same.");
  EXPECT_EQ(b.nonstd()[0].module, 2);
  EXPECT_EQ(out, (std::vector<double>{2.0, 2.0, 2.0, 2.0}));
}

TEST(SetupRunComponents, RunHalves) {
  // Each component's set-up, its run half on steps 0 .. n and the outputs.
  const auto counter = [](int lower, int upper, int wrap, int start, std::vector<int> step, std::vector<int> reset) {
    // Both closures copy their captures, since they are called long after the helper has returned,
    // from the loop over the table.
    return std::pair<std::function<void()>, std::function<double()>>{[=] { COUNTER(lower, upper, wrap); }, [=] {
                                                                        // No case expects -99, so a run half that fails to
                                                                        // write its output is caught instead of passing on a
                                                                        // leftover 0.
                                                                        int out = -99;
                                                                        const auto at = [](const std::vector<int>& v) {
                                                                          // Steps beyond the list repeat its last entry, so
                                                                          // {1} means the same value on all steps. The list
                                                                          // must not be empty.
                                                                          return ISTEP < static_cast<int>(v.size())
                                                                                     ? v[ISTEP]
                                                                                     : v.back();
                                                                        };
                                                                        COUNTER_RUN(at(step), at(reset), start, out);
                                                                        return static_cast<double>(out);
                                                                      }};
  };
  const auto with = [](std::function<void()> setup, std::function<void(double, double&)> run,
                       std::vector<double> x) {
    return std::pair<std::function<void()>, std::function<double()>>{std::move(setup), [=] {
                                                                        double y = -99.0;
                                                                        // Unlike the counter's lists, x is indexed without a
                                                                        // bound: it needs at least as many inputs as the
                                                                        // case has outputs.
                                                                        run(x[ISTEP], y);
                                                                        return y;
                                                                      }};
  };
  // The running count takes one STORI slot, which only the run half advances; the three RTCI slots
  // filled by the set-up are passed over by both halves.
  const Advance counter_a{.stori = 1, .rtci = 3};
  const Advance surge_a{.rtcf = 9, .rtcl = 3};
  const Advance ramp_a{.rtcf = 5};
  const Advance txfer_a{.rtcf = 7};
  // The counter moves on step 0 already: START 3 with step 1 between 0 and 3 wraps to 0 at once,
  // and START 2 without wrapping clamps at 3. Going down from 1 with wrapping gives 0, then 3,
  // then 2. START itself is not held to the limits while the step is 0, hence the first output of
  // 10; a reset does hold it, giving 3. At 2147483647 the next count does not fit an int, and the
  // result must still be the upper limit.
  const struct {
    const char* what;
    std::pair<std::function<void()>, std::function<double()>> block;
    Advance setup_a, run_a;
    // The length of this list sets how many steps are run. Between corner points the expected
    // values are linear: the surge falling from 4 at X3 = 3 to 0 at X4 = 5 gives 2 at 4. The
    // transfer characteristic goes on with its own slopes outside the thresholds: at -1 it is 2 +
    // 0.5 * (-2) = 1, at 7 it is 6 + 0.25 * 4 = 7. Where two corners coincide, the corner itself
    // still belongs to the segment before the jump.
    std::vector<double> out;
  } cases[] = {
      {"counter wraps up", counter(0, 3, 1, 3, {1}, {0}), {.rtci = 3}, counter_a, {0, 1, 2, 3, 0}},
      {"counter clamps up", counter(0, 3, 0, 2, {1}, {0}), {.rtci = 3}, counter_a, {3, 3, 3}},
      {"counter wraps down", counter(0, 3, 1, 1, {-1}, {0}), {.rtci = 3}, counter_a, {0, 3, 2}},
      {"counter clamps down", counter(0, 3, 0, 1, {-1}, {0}), {.rtci = 3}, counter_a, {0, 0, 0}},
      {"counter holds on 0", counter(0, 3, 0, 2, {0}, {0}), {.rtci = 3}, counter_a, {2, 2}},
      {"reset loads START held to UPPER", counter(0, 3, 0, 10, {0, 0, -1}, {0, 1, 0}), {.rtci = 3}, counter_a,
       {10, 3, 2}},
      {"reset loads START held to LOWER", counter(-2, 3, 1, -5, {1}, {1}), {.rtci = 3}, counter_a, {-2, -2}},
      {"counter at the end of the integers", counter(0, 3, 0, 2147483647, {1}, {0}), {.rtci = 3}, counter_a, {3, 3}},
      {"ramp at its ends and between", with([] { RAMP(1.0, 3.0, 10.0, 20.0); }, RAMP_RUN, {0, 1, 2, 3, 4}),
       ramp_a, ramp_a, {10, 10, 15, 20, 20}},
      {"surge", with([] { SURGE(1.0, 2.0, 3.0, 5.0, 4.0); }, SURGE_RUN, {1, 1.5, 2, 3, 4, 5, 6}), surge_a, surge_a,
       {0, 2, 4, 4, 2, 0, 0}},
      {"surge without a rise jumps to Y", with([] { SURGE(1.0, 1.0, 3.0, 5.0, 4.0); }, SURGE_RUN, {1, 1.001, 3}),
       surge_a, surge_a, {0, 4, 4}},
      {"surge without a fall drops to 0", with([] { SURGE(1.0, 2.0, 3.0, 3.0, 4.0); }, SURGE_RUN, {3, 3.001}),
       surge_a, surge_a, {4, 0}},
      {"surge without a top", with([] { SURGE(1.0, 2.0, 2.0, 3.0, 4.0); }, SURGE_RUN, {2, 2.5, 3}), surge_a,
       surge_a, {4, 2, 0}},
      {"transfer characteristic", with([] { TXFER_FUNC(1.0, 2.0, 3.0, 6.0, 0.5, 0.25); }, TXFER_FUNC_RUN,
                                       {-1, 1, 2, 3, 7}),
       txfer_a, txfer_a, {1, 2, 4, 6, 7}},
      {"transfer characteristic of no width", with([] { TXFER_FUNC(1.0, 2.0, 1.0, 6.0, 0.0, 0.0); },
                                                   TXFER_FUNC_RUN, {1, 1.5}),
       txfer_a, txfer_a, {2, 6}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.out.size()) - 1;
    const std::vector<double> y = run_component(n, c.block.first, c.setup_a, c.block.second, c.run_a);
    for (int k = 0; k <= n; ++k) EXPECT_DOUBLE_EQ(y[k], c.out[k]) << c.what << " step " << k;
  }
}

TEST(SetupRunComponents, SawtoothReflectsAtItsLimits) {
  // MAX 1, MIN -1: F = 0.075 / DELT moves 0.3 per step from the midpoint.
  const std::vector<double> y = run_component(
      12, [] { SAWTOOTH(1.0, -1.0); }, {.rtcf = 2},
      [] {
        double out = 0.0;
        // F times DELT is 0.075 of a period per step, and a period covers the range of 2 twice, up
        // and down: 0.075 * 4 = 0.3.
        SAWTOOTH_RUN(0.075 / kDelt, out);
        return out;
      },
      {.storf = 1, .stori = 1, .rtcf = 2});
  // The overshoot is folded back, not cut off: 0.9 + 0.3 = 1.2 lies 0.2 above MAX and becomes 0.8.
  // Clamping at 1.0 would shift the phase of all later values.
  const double want[] = {0.0, 0.3, 0.6, 0.9, 0.8, 0.5, 0.2, -0.1, -0.4, -0.7, -1.0, -0.7, -0.4};
  for (int k = 0; k <= 12; ++k) EXPECT_NEAR(y[k], want[k], 1e-12) << k;
}

TEST(SetupRunComponents, RateLimiter) {
  // Rises of 2 per step asked for; |UP| = 1 / DELT allows 1 per step
  // whatever the sign of UP; falls of 2 per step pass with DOWN 3 / DELT.
  const struct {
    double up, down;
    std::vector<double> x, y;
  } cases[] = {
      {-1.0 / kDelt, 3.0 / kDelt, {5, 7, 9, 11, 9, 7}, {5, 6, 7, 8, 9, 7}},
      {1.0 / kDelt, -3.0 / kDelt, {5, 7, 9, 11, 9, 7}, {5, 6, 7, 8, 9, 7}},
      {1.0 / kDelt, 0.5 / kDelt, {5, 4, 4, 4}, {5, 4.5, 4, 4}},
  };
  // The first output takes the input as it is, 5. The input then runs ahead, 11 against 8 on step
  // 3, and on step 4 the output still rises to meet the falling input at 9. In the last row a fall
  // of 1 is spread over two steps of 0.5.
  for (const auto& c : cases) {
    const std::vector<double> y = run_steps(
        static_cast<int>(c.x.size()) - 1, {.storf = 1},
        [&] {
          double out = 0.0;
          RATE_LIMIT_S(c.up, c.down, c.x[ISTEP], out);
          return out;
        },
        kDims);
    // Exact comparison works because 1 / kDelt and its products with kDelt are exact in binary.
    EXPECT_EQ(y, c.y) << c.up;
  }
}

TEST(SetupRunComponents, TransportDelay) {
  // T = 2.5 steps: M = 2 cells interpolating (truncated), 3 not (rounded);
  // the cells and the timer take M + 2 and M + 1 slots.
  const struct {
    // n caps the number of cells: 2.5 steps would round to 3, but n = 2 leaves 2, and 1e12 steps
    // give 10 and must not overflow on the way to an integer. With n = 0, or a delay that rounds
    // to 0 steps, there are no cells at all.
    int interp, n;
    double t;  // steps
    int m;
  } cells[] = {{1, 10, 2.5, 2}, {0, 10, 2.5, 3}, {0, 2, 2.5, 2}, {1, 0, 5.0, 0}, {0, 10, 0.4, 0}, {1, 10, 1e12, 10}};
  for (const auto& c : cells) {
    // Neither start value is a possible answer, so a set-up that stores nothing cannot pass for
    // one that stores 0.
    int m = -1;
    double d = -1.0;
    // The non-interpolating form saves a slot only when it has cells: m = 3 takes 4 slots, while m
    // = 0 takes 2 in both modes.
    const int slots = c.interp != 0 || c.m == 0 ? c.m + 2 : c.m + 1;
    (void)run_component(
        1,
        [&] {
          TRANSPORT_DELAY(c.interp, c.n, c.t * kDelt);
          m = RTCI(1);
          d = RTCF(1);
        },
        {.rtcf = 1, .rtci = 1, .rtcl = 1},
        [] {
          double y = 0.0;
          TRANSPORT_DELAY_RUN(1.0, y);
          return y;
        },
        {.storf = slots, .stori = 1, .rtcf = 1, .rtci = 1, .rtcl = 1});
    EXPECT_EQ(m, c.m) << c.interp << " " << c.n << " " << c.t;
    // The stored constant is the delay of one cell, T / M. Without cells it is 0, which also keeps
    // this line from dividing by zero.
    EXPECT_DOUBLE_EQ(d, c.m >= 1 ? c.t * kDelt / c.m : 0.0);
  }

  // DELT = 2^-10 s and T = 10 DELT: in both modes a ramp comes out exactly
  // T late after the first T, 0 before (the cells start empty); a delay
  // below half a step passes X through.
  const double h = 1.0 / 1024.0;
  const NetDims dims{.nodes = 1, .branches = 1, .storage = 64, .delt = h};
  for (const int interp : {0, 1}) {
    for (const double t : {10.0 * h, 0.4 * h}) {
      ModelBench b(dims);
      b.solve = false;
      std::vector<double> out;
      b.setup = [&] { TRANSPORT_DELAY(interp, 50, t); };
      b.setup_advance = {.rtcf = 1, .rtci = 1, .rtcl = 1};
      b.dynamics = [&] {
        double y = 0.0;
        TRANSPORT_DELAY_RUN(3.0 * TIME + 1.0, y);
        out.push_back(y);
      };
      // The limit of 50 cells does not bind here, so 10 steps of delay need 10 cells in both
      // modes.
      const int m = t > h ? 10 : 0;
      b.dynamics_advance = {.storf = interp != 0 || m == 0 ? m + 2 : m + 1, .stori = 1, .rtcf = 1, .rtci = 1, .rtcl = 1};
      b.run(40);
      for (int k = 0; k <= 40; ++k) {
        // Step 10 still gives 0 and the first delayed value appears on step 11, as 3 * h + 1. A
        // delay off by one step would differ by 3 * h, which the exact comparison below detects.
        const double want = m == 0 ? 3.0 * k * h + 1.0 : (k > 10 ? 3.0 * (k * h - t) + 1.0 : 0.0);
        EXPECT_EQ(out[k], want) << "INTERP " << interp << " T " << t / h << " step " << k;
      }
    }
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
