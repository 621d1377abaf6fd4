#include "models/control/interpolated_logic.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/doc_figures.h"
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

// The expected pairs, times in steps.
void expect_pairs(const std::vector<Pair>& got, const std::vector<Pair>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].v, want[k].v) << what << " step " << k;
    EXPECT_NEAR(got[k].t, want[k].t * kDelt, 1e-18) << what << " step " << k;
  }
}

TEST(InterpolatedLogic, CrossingDetector) {
  // The previous input, then the present one at the step after time zero.
  const struct {
    double p, x, dir, steps;
  } cases[] = {
      {-1.0, 3.0, 1.0, 0.75},  // a zero at 37.5 us inside a 50 us step
      {-1.0, 0.0, 1.0, 0.0},  {-1.0e-31, 0.0, 1.0, 0.5}, {2.0, -2.0, -1.0, 0.5},
      {1.0, 0.0, -1.0, 0.0},  {0.0, 1.0, 0.0, 0.0},      {0.0, -1.0, 0.0, 0.0},
      {-1.0, kNaN, 0.0, 0.0}, {kNaN, 1.0, 0.0, 0.0},     {3.0, 1.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    const std::vector<Pair> y =
        run_pairs(1, {.storf = 1}, [&](int k, double(&o)[2]) { CROSS_DETECT(k == 0 ? c.p : c.x, o); });
    expect_pairs(y, {{0.0, 0.0}, {c.dir, c.steps}}, "from " + std::to_string(c.p) + " to " + std::to_string(c.x));
  }
  // Nothing at time zero, whatever the store held.
  const std::vector<Pair> y = run_pairs(0, {.storf = 1}, [](int, double(&o)[2]) {
    STORF(NSTORF) = -5.0;
    CROSS_DETECT(5.0, o);
  });
  expect_pairs(y, {{0.0, 0.0}}, "time zero");
}

TEST(InterpolatedLogic, Gates) {
  // Inputs per step: value and time since its change (in steps).
  struct In {
    double v, t;
  };
  const struct {
    const char* what;
    int kind, n;
    std::vector<std::vector<In>> steps;
    std::vector<Pair> out;
  } cases[] = {
      {"AND, one input rising, the other already 1", 0, 2, {{{0, 0}, {1, 0}}, {{1, 0.3}, {1, 0}}}, {{0, 0}, {1, 0.3}}},
      {"AND rises with the last rising input", 0, 2, {{{0, 0}, {0, 0}}, {{1, 0.2}, {1, 0.4}}}, {{0, 0}, {1, 0.2}}},
      {"AND falls with the first falling input", 0, 2, {{{1, 0}, {1, 0}}, {{0, 0.2}, {0, 0.4}}}, {{1, 0}, {0, 0.4}}},
      {"OR falls with the last falling input", 1, 2, {{{1, 0}, {1, 0}}, {{0, 0.2}, {0, 0.4}}}, {{1, 0}, {0, 0.2}}},
      {"OR rises with the first rising input",
       1,
       3,
       {{{0, 0}, {0, 0}, {0, 0}}, {{0, 0}, {1, 0.6}, {1, 0.1}}},
       {{0, 0}, {1, 0.6}}},
      {"XOR of two changes holds", 2, 2, {{{0, 0}, {0, 0}}, {{1, 0.2}, {1, 0.4}}}, {{0, 0}, {0, 0}}},
      {"XOR of one change", 2, 3, {{{0, 0}, {1, 0}, {0, 0}}, {{0, 0}, {0, 0.7}, {0, 0}}}, {{1, 0}, {0, 0.7}}},
      {"an input from 1 to 2 moves nothing", 0, 2, {{{1, 0}, {1, 0}}, {{2, 0.5}, {1, 0}}}, {{1, 0}, {1, 0}}},
      {"halves round away from zero", 1, 1, {{{0.49, 0}}, {{-0.5, 0.5}}}, {{0, 0}, {1, 0.5}}},
      {"NaN is false", 0, 2, {{{1, 0}, {1, 0}}, {{kNaN, 0.5}, {1, 0}}}, {{1, 0}, {0, 0.5}}},
      {"other kinds hold", 7, 2, {{{1, 0}, {1, 0}}, {{0, 0.5}, {1, 0}}}, {{0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    const int steps = static_cast<int>(c.steps.size()) - 1;
    const std::vector<Pair> y = run_pairs(steps, {.stori = 10}, [&](int k, double(&o)[2]) {
      double x[2][9] = {};
      for (int i = 0; i < c.n; ++i) {
        x[0][i] = c.steps[k][i].v;
        x[1][i] = c.steps[k][i].t * kDelt;
      }
      LOGIC_GATE(c.kind, c.n, x, o);
    });
    expect_pairs(y, c.out, c.what);
  }
  // An input count outside 0 .. 9 reads no more than the nine rows.
  const std::vector<Pair> y = run_pairs(0, {.stori = 10}, [](int, double(&o)[2]) {
    double x[2][9] = {};
    for (double& v : x[0]) v = 1.0;
    LOGIC_GATE(0, 40, x, o);
  });
  expect_pairs(y, {{1, 0}}, "N above 9");
}

TEST(InterpolatedLogic, CompareSelectAsTheCaseUsesIt) {
  // (0, 0, 0.5, TIME, 0.0, 0.0, 1.0): 0.0 while TIME is below 0.5 s, 1.0 from
  // the step whose time is 0.5 s, with no time.
  constexpr int kAt = 10000;  // 0.5 s in steps of 50 us
  const std::vector<Pair> y =
      run_pairs(kAt + 3, {.storf = 1}, [](int, double(&o)[2]) { COMPARE_SELECT(0, 0, 0.5, TIME, 0.0, 0.0, 1.0, o); });
  for (int k = 0; k <= kAt + 3; ++k) {
    ASSERT_EQ(y[k].v, k < kAt ? 0.0 : 1.0) << k;
    ASSERT_EQ(y[k].t, 0.0) << k;
  }
}

TEST(InterpolatedLogic, CompareSelectModes) {
  // A - B crosses zero upwards at 0.25 of step 2 (time since 0.75 step) and
  // downwards at step 4 exactly.
  const double a[] = {-1.0, -1.0, 3.0, 3.0, 0.0, -2.0, kNaN};
  const struct {
    int interp, mode;
    std::vector<Pair> out;
  } cases[] = {
      {0, 0, {{30, 0}, {30, 0}, {10, 0}, {10, 0}, {30, 0}, {30, 0}, {30, 0}}},
      {1, 0, {{30, 0}, {30, 0}, {10, 0.75}, {10, 0}, {30, 0}, {30, 0}, {30, 0}}},
      {0, 1, {{20, 0}, {20, 0}, {10, 0}, {20, 0}, {30, 0}, {20, 0}, {20, 0}}},
      {1, 1, {{20, 0}, {20, 0}, {10, 0.75}, {20, 0}, {30, 0}, {20, 0}, {20, 0}}},
  };
  for (const auto& c : cases) {
    const std::vector<Pair> y = run_pairs(6, {.storf = 1}, [&](int k, double(&o)[2]) {
      COMPARE_SELECT(c.interp, c.mode, a[k], 0.0, 10.0, 20.0, 30.0, o);
    });
    expect_pairs(y, c.out, "interp " + std::to_string(c.interp) + " mode " + std::to_string(c.mode));
  }
}

TEST(InterpolatedLogic, Timers) {
  // The input, value and time since its change (steps), per step.
  const std::vector<Pair> pulse = {{0, 0}, {0, 0}, {1, 0.3}, {1, 0}, {0, 0.6}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  const std::vector<Pair> held = {{0, 0}, {0, 0}, {1, 0.3}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {0, 0.6}, {0, 0}, {0, 0}};
  const auto signal = [](const std::vector<Pair>& s, int k, double(&in)[2]) {
    in[0] = s[k].v;
    in[1] = s[k].t * kDelt;
  };
  const struct {
    const char* what;
    const std::vector<Pair>& input;
    std::function<void(const double (&)[2], double (&)[2])> block;
    Advance advance;
    std::vector<Pair> out;
  } cases[] = {
      // Rising at 1.7 steps, due 2.5 steps later at 4.2: on at step 5,
      // 0.8 step after its instant; off at once with the input's time.
      {"on-delay",
       held,
       [](const double(&in)[2], double(&o)[2]) { ON_DELAY(1, 2.5 * kDelt, in, o); },
       {.storf = 1, .stori = 1},
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0.8}, {1, 0}, {0, 0.6}, {0, 0}, {0, 0}}},
      {"on-delay without interpolation",
       held,
       [](const double(&in)[2], double(&o)[2]) { ON_DELAY(0, 2.5 * kDelt, in, o); },
       {.storf = 1, .stori = 1},
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"on-delay of a shorter pulse",
       pulse,
       [](const double(&in)[2], double(&o)[2]) { ON_DELAY(1, 2.5 * kDelt, in, o); },
       {.storf = 1, .stori = 1},
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      // The same pulse through the edge delay: the rise leaves 2.5 steps
      // after 1.7, at 4.2 (step 5, 0.8 after). The input is not watched
      // while a rise is delayed, so its fall is seen at step 6 with no time
      // of its own and leaves 1.5 steps later (step 8, 0.5 after).
      {"edge delay of a shorter pulse",
       pulse,
       [](const double(&in)[2], double(&o)[2]) { EDGE_DELAY(0, 2.5 * kDelt, 1.5 * kDelt, in, o); },
       {.storf = 2, .stori = 1},
       {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0.8}, {1, 0}, {1, 0}, {0, 0.5}, {0, 0}}},
      // Starting on with the input low: off 1.5 steps after time zero, on
      // again 2.5 steps after the input is seen high at step 3.
      {"edge delay starting on",
       pulse,
       [](const double(&in)[2], double(&o)[2]) { EDGE_DELAY(1, 2.5 * kDelt, 1.5 * kDelt, in, o); },
       {.storf = 2, .stori = 1},
       {{1, 0}, {1, 0}, {0, 0.5}, {0, 0}, {0, 0}, {0, 0}, {1, 0.5}, {1, 0}, {1, 0}, {0, 0.5}}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.input.size()) - 1;
    const std::vector<Pair> y = run_pairs(n, c.advance, [&](int k, double(&o)[2]) {
      double in[2];
      signal(c.input, k, in);
      c.block(in, o);
    });
    expect_pairs(y, c.out, c.what);
  }
}

// How an edge delayed by TON leaves: the steps after the step its instant
// plus the delay falls in (the first step at or after it), the time it is
// stamped with (OUT(2)), and the instant that stamp gives less the due one.
struct EdgeLeft {
  int late = -1;
  double stamp = 0.0, error = 0.0;
};

// EDGE_DELAY with TON = TOFF = ton at the step delt, its input rising at
// step 10 and falling 10 steps after the rise has left, each edge phi of a
// step before the step it is seen in; or ON_DELAY (interpolating) on the
// same rise. The rise, then the fall.
std::array<EdgeLeft, 2> delayed_edges(double delt, double ton, double phi, bool on_delay = false) {
  std::array<EdgeLeft, 2> left;
  int seen[2] = {10, -1};
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
  b.solve = false;
  b.dynamics = [&] {
    const bool high = ISTEP >= seen[0] && (seen[1] < 0 || ISTEP < seen[1]);
    const double in[2] = {high ? 1.0 : 0.0, ISTEP == seen[0] || ISTEP == seen[1] ? phi * delt : 0.0};
    double out[2];
    if (on_delay) {
      ON_DELAY(1, ton, in, out);
    } else {
      EDGE_DELAY(0, ton, ton, in, out);
    }
    const int e = seen[1] < 0 ? 0 : 1;
    if (left[e].late < 0 && out[0] == (e == 0 ? 1.0 : 0.0)) {
      // Due at the first step at or after the instant (in steps; a hair
      // below a whole number is that number).
      const int due = static_cast<int>(std::ceil(seen[e] - phi + ton / delt - 1e-9));
      left[e] = {ISTEP - due, out[1], (ISTEP * delt - out[1]) - ((seen[e] - phi) * delt + ton)};
      if (e == 0) seen[1] = ISTEP + 10;
    }
  };
  b.dynamics_advance = on_delay ? Advance{.storf = 1, .stori = 1} : Advance{.storf = 2, .stori = 1};
  b.run(static_cast<int>(2.0 * ton / delt) + 40);
  EXPECT_FALSE(b.stopped());
  return left;
}

// EDGE_DELAY counts its delay from the step an edge is seen in, not from
// the edge's instant: an edge whose time in its step (IN(2)) is at least
// TON's part of a step beyond whole steps leaves a step after the step
// its due instant falls in, stamped with that instant all the same. Over
// TON of 1 ms plus tenths of a step and edges tenths of a step into their
// step, at the notes' steps; ON_DELAY, which counts from the instant, on
// time. With TON whole steps the rounding of the repeated subtraction
// decides.
TEST(InterpolatedLogic, EdgeDelayCountsFromTheStepItsEdgeIsSeenIn) {
  const std::vector<DocFigure> fig = doc_figures(
      "docs/accuracy.md",
      "| rise and fall delay (`EDGE_DELAY`), TON and TOFF {} ms | an input rising and falling {} of a step before the "
      "step it is seen in (IN(2) {} DELT) | {}, {}, {} us | each edge leaves a step after the step its instant plus "
      "the delay falls in (measured {}, {} and {} step), stamped with that instant (OUT(2) above a step): the delay "
      "counts from the step an edge is seen in, not from its instant, so that an edge is a step late wherever its "
      "time in its step is at least TON's part of a step beyond whole steps. With TON whole steps, on time or a step "
      "late as the rounding of the delay's repeated subtraction falls ({} ms: on time at {}, {} and {} us; {} ms: a "
      "step late at {} us) | the on-delay (`ON_DELAY`), which counts from the edge's instant: on time");
  ASSERT_EQ(fig.size(), 15u);
  const double ton = fig[0].value * 1e-3, phi = fig[1].value;
  EXPECT_TRUE(holds(fig, 2, {phi}));
  EXPECT_TRUE(holds(fig, 10, {fig[3].value, fig[4].value, fig[5].value}));
  EXPECT_TRUE(holds(fig, 14, {fig[4].value}));
  for (int d = 0; d < 3; ++d) {
    const double delt = fig[3 + d].value * 1e-6;
    SCOPED_TRACE(testing::Message() << "DELT " << delt);
    for (const EdgeLeft& e : delayed_edges(delt, ton, phi)) {
      EXPECT_TRUE(quotes(fig[6 + d], e.late));
      EXPECT_GT(e.stamp, delt);
      EXPECT_NEAR(e.error, 0.0, 1e-15);
    }
    EXPECT_EQ(delayed_edges(delt, ton, phi, true)[0].late, 0) << "ON_DELAY";
    // The rule over a step's tenths: TON (k + i/10) steps, edges j/10 in.
    const int k = static_cast<int>(std::lround(fig[9].value * 1e-3 / delt));
    for (int i = 1; i < 10; ++i) {
      for (int j = 0; j < 10; ++j) {
        for (const EdgeLeft& e : delayed_edges(delt, (k + 0.1 * i) * delt, 0.1 * j)) {
          EXPECT_EQ(e.late, j >= i ? 1 : 0) << "TON " << k << " + " << i << "/10 steps, edge " << j << "/10 in";
          EXPECT_NEAR(e.error, 0.0, 1e-15);
        }
      }
    }
    // Whole steps: as the rounding falls.
    for (const double p : {0.0, phi})
      for (const EdgeLeft& e : delayed_edges(delt, fig[9].value * 1e-3, p)) EXPECT_EQ(e.late, 0) << p;
  }
  for (const double p : {0.0, phi})
    for (const EdgeLeft& e : delayed_edges(fig[14].value * 1e-6, fig[13].value * 1e-3, p)) EXPECT_EQ(e.late, 1) << p;
}

TEST(InterpolatedLogic, OneShots) {
  // The input crosses 0.5 upwards at 1.6 steps (time since 0.4 at step 2)
  // and again at step 5 (time 0); W = 2 steps.
  const std::vector<Pair> input = {{0, 0}, {0, 0}, {1, 0.4}, {1, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}};
  const struct {
    const char* what;
    int interp;
    double w;
    std::vector<Pair> out;
  } cases[] = {
      // Ends at 3.6: at step 4, 0.4 after; restarted at step 5, ends at 7.
      {"interpolated", 1, 2.0, {{0, 0}, {0, 0}, {1, 0.4}, {1, 0}, {0, 0.4}, {1, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"stepped", 0, 2.0, {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {0, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}}},
      // No width: the pulse ends in the call that starts it.
      {"no width, interpolated",
       1,
       -1.0,
       {{0, 0}, {0, 0}, {0, 0.4}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"no width", 0, 0.0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    const std::vector<Pair> y = run_pairs(9, {.storf = 4}, [&](int k, double(&o)[2]) {
      const double in[2] = {input[k].v, input[k].t * kDelt};
      ONE_SHOT(c.interp, c.w * kDelt, in, o);
    });
    expect_pairs(y, c.out, c.what);
  }
}

TEST(InterpolatedLogic, HysteresisComparator) {
  // Input per step; thresholds 1 (lower) and 3 (upper).
  const double x[] = {2.0, 4.0, 2.0, 0.0, 2.0, 3.0, kNaN, 0.5};
  const struct {
    const char* what;
    int low, interp;
    double upper, lower;
    std::vector<Pair> out;
  } cases[] = {
      // Up through 3 at 1.5 steps (0.5 before step 1), down through 1 at
      // 2.5 (0.5 before step 3), up at step 5 exactly.
      {"band", 0, 1, 3.0, 1.0, {{0, 0}, {1, 0.5}, {1, 0}, {0, 0.5}, {0, 0}, {1, 0}, {1, 0}, {0, 0}}},
      {"band, inverted levels", 1, 0, 3.0, 1.0, {{1, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0}, {1, 0}}},
      // No band: a comparator on 2.5 (LOWER >= UPPER).
      {"no band", 0, 1, 1.0, 2.5, {{0, 0}, {1, 0.75}, {0, 0.25}, {0, 0}, {0, 0}, {1, 0.5}, {0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    const std::vector<Pair> y = run_pairs(7, {.storf = 2, .stori = 1}, [&](int k, double(&o)[2]) {
      HYST_COMPARE(c.low, c.interp, x[k], c.upper, c.lower, o);
    });
    expect_pairs(y, c.out, c.what);
  }
}

TEST(InterpolatedLogic, FlipFlopTables) {
  // A rising clock at step 2 with the data inputs A, B held from step 0;
  // Q before it is Q0. Each entry: Q after the edge for Q0 = 0 and 1.
  const struct {
    int type, a, b, q_from0, q_from1;
  } cases[] = {
      {0, 0, 0, 0, 1}, {0, 0, 1, 0, 0}, {0, 1, 0, 1, 1}, {0, 1, 1, 1, 0},  // JK
      {1, 0, 0, 0, 1}, {1, 0, 1, 0, 0}, {1, 1, 0, 1, 1}, {1, 1, 1, 0, 1},  // SR
      {2, 0, 0, 0, 0}, {2, 0, 1, 0, 0}, {2, 1, 0, 1, 1}, {2, 1, 1, 0, 0},  // D with reset
      {3, 0, 0, 0, 1}, {3, 0, 1, 0, 0}, {3, 1, 0, 1, 0}, {3, 1, 1, 0, 0},  // T with reset
      {9, 1, 0, 0, 1},                                                     // no such type: hold
  };
  for (const auto& c : cases) {
    for (int q0 = 0; q0 <= 1; ++q0) {
      const std::vector<Pair> y = run_pairs(3, {.stori = 4}, [&](int k, double(&o)[2]) {
        const double in1[2] = {1.0 * c.a, 0.0}, in2[2] = {1.0 * c.b, 0.0}, clk[2] = {k >= 2 ? 1.0 : 0.0, 0.0};
        FLIP_FLOP(q0, 1, c.type, 0, in1, in2, clk, o);
      });
      const double q = q0 == 0 ? c.q_from0 : c.q_from1;
      expect_pairs(y, {{1.0 * q0, 0}, {1.0 * q0, 0}, {q, 0}, {q, 0}},
                   "type " + std::to_string(c.type) + " A " + std::to_string(c.a) + " B " + std::to_string(c.b) +
                       " Q0 " + std::to_string(q0));
    }
  }
}

TEST(InterpolatedLogic, FlipFlopClocksAndInterpolatedInputs) {
  // Clock per step; a D flip-flop with IN1 = 1 held and IN2 = 0.
  const double clock[] = {1.0, 1.0, 0.0, 1.0, 0.0, 0.0};
  const struct {
    int edge;
    std::vector<double> q;
  } edges[] = {
      {0, {0, 0, 1, 1, 1, 1}},  // falling edge at step 2
      {1, {0, 0, 0, 1, 1, 1}},  // rising edge at step 3 (none at time zero)
      {2, {1, 1, 1, 1, 1, 1}},  // level: a high clock at time zero triggers
      {3, {0, 0, 0, 0, 0, 0}},  // no such edge: never
  };
  for (const auto& e : edges) {
    const std::vector<Pair> y = run_pairs(5, {.stori = 4}, [&](int k, double(&o)[2]) {
      const double in1[2] = {1.0, 0.0}, in2[2] = {0.0, 0.0}, clk[2] = {clock[k], 0.0};
      FLIP_FLOP(0, e.edge, 2, 0, in1, in2, clk, o);
    });
    for (int k = 0; k <= 5; ++k) EXPECT_EQ(y[k].v, e.q[k]) << "edge " << e.edge << " step " << k;
  }
  // Q = 1, IN1 held at 1, IN2 rising 0.6 step before the end of step 2 and
  // the clock rising 0.3 before it: with interpolation the reset counts
  // (Q 0 at the clock's instant), without it the inputs of step 1 do.
  for (int interp = 0; interp <= 1; ++interp) {
    const std::vector<Pair> y = run_pairs(2, {.stori = 4}, [&](int k, double(&o)[2]) {
      const double in1[2] = {1.0, 0.0}, in2[2] = {k == 2 ? 1.0 : 0.0, k == 2 ? 0.6 * kDelt : 0.0};
      const double clk[2] = {k == 2 ? 1.0 : 0.0, k == 2 ? 0.3 * kDelt : 0.0};
      FLIP_FLOP(1, 1, 2, interp, in1, in2, clk, o);
    });
    expect_pairs(y, {{1, 0}, {1, 0}, {interp == 1 ? 0.0 : 1.0, interp == 1 ? 0.3 : 0.0}},
                 "interp " + std::to_string(interp));
  }
  // The stored-settings form behaves alike and reads its settings back.
  ModelBench b({.nodes = 1, .branches = 1, .delt = kDelt});
  b.solve = false;
  std::vector<double> direct, stored;
  b.setup = [] { FLIP_FLOP_SETUP(0, 3, 0, 1); };
  b.dynamics = [&] {
    const double in1[2] = {1.0, 0.0}, in2[2] = {0.0, 0.0}, clk[2] = {clock[ISTEP], 0.0};
    double o1[2], o2[2];
    FLIP_FLOP(1, 0, 3, 0, in1, in2, clk, o1);
    FLIP_FLOP_RUN(in1, in2, clk, o2);
    direct.push_back(o1[0]);
    stored.push_back(o2[0]);
  };
  b.setup_advance = {.rtci = 4};
  b.dynamics_advance = {.stori = 8, .rtci = 4};
  b.run(5);
  EXPECT_EQ(stored, direct);
  EXPECT_EQ(direct, (std::vector<double>{1, 1, 0, 0, 1, 1}));  // T toggles on each falling edge
}

TEST(InterpolatedLogic, ShiftRegister) {
  // Three stages loaded with 1, 0, 1 (BITS = 5), IN held at 0, a rising
  // clock at steps 2, 4 and 6.
  const std::vector<Pair> y = run_pairs(6, {.stori = 12}, [](int k, double(&o)[2]) {
    const double clk[2] = {k % 2 == 0 && k > 0 ? 1.0 : 0.0, 0.0}, in[2] = {0.0, 0.0};
    SHIFT_REGISTER(3, 1, 0, 5, clk, in, o);
  });
  for (int k = 0; k <= 6; ++k) EXPECT_EQ(y[k].v, (std::vector<double>{1, 1, 0, 0, 1, 1, 0})[k]) << k;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
