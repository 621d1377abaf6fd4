#include "models/control/store_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "models/control/transfer_functions.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// A step of 2^-14 s keeps sums of steps exact, so that instants compared
// with TIME fall where the hand counts put them.
constexpr double kBinaryStep = 1.0 / 16384.0;

// f on steps 0 .. n of a run (no network), f taking `slots` STOR slots.
std::vector<double> run_block(int n, double delt, int slots, const std::function<double()>& f) {
  return run_steps(n, {.stor = slots}, f, {.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
}

double unit_step() { return ISTEP >= 1 ? 1.0 : 0.0; }

struct ReferenceRow {
  double pole_step, pole_sine, washout, filter_out, filter_rate, lead_lag;
};

std::vector<ReferenceRow> reference() {
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/control_blocks_reference.txt");
  std::vector<ReferenceRow> rows;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    int n = 0;
    ReferenceRow r{};
    in >> n >> r.pole_step >> r.pole_sine >> r.washout >> r.filter_out >> r.filter_rate >> r.lead_lag;
    rows.push_back(r);
  }
  return rows;
}

TEST(StoreBlocks, MatchTheirBilinearAndContinuousReferences) {
  const std::vector<ReferenceRow> ref = reference();
  ASSERT_EQ(ref.size(), 401u);
  const double w = 2.0 * std::numbers::pi * 50.0;
  std::vector<ReferenceRow> got;
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = 50.0e-6});
  b.solve = false;
  b.dynamics = [&] {
    const double step = unit_step();
    const double sine = std::sin(2.0 * std::numbers::pi * 60.0 * TIME);
    ReferenceRow r{};
    r.pole_step = REAL_POLE(2.5, 0.004, step);
    r.pole_sine = REAL_POLE(1.0, 0.0025, sine);
    r.washout = WASHOUT(0.002, sine + 0.5 * step);
    r.filter_out = FILTER2ND(1, 1.5, 0.4, w, step);
    r.filter_rate = FILTER2ND(2, 1.5, 0.4, -w, step);
    r.lead_lag = LEAD_LAG(0.005, 0.02, 2.0, step);
    got.push_back(r);
  };
  b.dynamics_advance = {.stor = 2 + 2 + 2 + 5 + 5 + 2};
  b.run(400);
  ASSERT_EQ(got.size(), ref.size());
  for (std::size_t n = 0; n < ref.size(); ++n) {
    // The trapezoidal forms are the bilinear discretisation itself.
    ASSERT_NEAR(got[n].pole_step, ref[n].pole_step, 1e-12) << n;
    ASSERT_NEAR(got[n].pole_sine, ref[n].pole_sine, 1e-12) << n;
    ASSERT_NEAR(got[n].washout, ref[n].washout, 1e-12) << n;
    // The explicit formulas trail the continuous response by about one
    // step: at most one step of its fastest rise (G W DELT = 0.024 for the
    // low-pass, G (1 - T1/T2) DELT / T2 = 0.0038 for the lead-lag).
    ASSERT_NEAR(got[n].filter_out, ref[n].filter_out, 0.024) << n;
    ASSERT_NEAR(got[n].filter_rate, ref[n].filter_rate, 0.024) << n;
    ASSERT_NEAR(got[n].lead_lag, ref[n].lead_lag, 0.0038) << n;
  }
  // Settled, the low-pass has the block's gain.
  EXPECT_NEAR(got.back().filter_out, 1.5, 0.1);
}

TEST(StoreBlocks, ExponentialFormsAreExactForAStep) {
  // A time constant up to five steps: the lag of a unit step applied at
  // step 1 reads 1 - exp(-n DELT / T) at step n.
  const double delt = 50.0e-6, t = 4.0 * delt;
  const std::vector<double> pole = run_block(30, delt, 2, [&] { return REAL_POLE(1.0, t, unit_step()); });
  const std::vector<double> wash = run_block(30, delt, 2, [&] { return WASHOUT(t, unit_step()); });
  const std::vector<double> ll = run_block(30, delt, 2, [&] { return LEAD_LAG(0.25 * t, t, 2.0, unit_step()); });
  for (int n = 0; n <= 30; ++n) {
    const double e = std::exp(-n * delt / t);
    EXPECT_NEAR(pole[n], n == 0 ? 0.0 : 1.0 - e, 1e-15) << n;
    EXPECT_NEAR(wash[n], n == 0 ? 0.0 : e, 1e-15) << n;
    EXPECT_NEAR(ll[n], n == 0 ? 0.0 : 2.0 * (1.0 - 0.75 * e), 1e-14) << n;
  }
}

TEST(StoreBlocks, TheLagChoosesItsFormAtFiveSteps) {
  const double delt = 50.0e-6;
  const struct {
    double t;
    double first;  // response at step 1 to a unit step applied there
  } cases[] = {
      {5.0 * delt, 1.0 - std::exp(-0.2)},      // exponential form
      {5.0 * delt * (1.0 + 1e-9), 0.1 / 1.1},  // trapezoidal form, C = 0.1
      {0.0, 1.0},                              // no lag
      {1e-21, 1.0},
  };
  for (const auto& c : cases) {
    const std::vector<double> y = run_block(1, delt, 2, [&] { return REAL_POLE(3.0, c.t, unit_step()); });
    EXPECT_NEAR(y[1], 3.0 * c.first, 1e-9) << c.t;
  }
  // At rest where they start: the lag at G*X, the washout at 0.
  const std::vector<double> pole = run_block(50, delt, 2, [] { return REAL_POLE(-2.0, 0.01, 7.0); });
  const std::vector<double> wash = run_block(50, delt, 2, [] { return WASHOUT(0.01, 7.0); });
  for (int n = 0; n <= 50; ++n) {
    EXPECT_EQ(pole[n], -14.0);
    EXPECT_EQ(wash[n], 0.0);
  }
}

TEST(StoreBlocks, LeadLagWithoutALagIsLeadOnly) {
  // T2 = 0: G*X + T1 d(G*X)/dt by one backward difference.
  const double delt = 1.0e-4;
  const std::vector<double> y = run_block(3, delt, 2, [] { return LEAD_LAG(2.0e-4, 0.0, 1.5, unit_step()); });
  EXPECT_EQ(y[0], 0.0);
  EXPECT_DOUBLE_EQ(y[1], 1.5 + 2.0e-4 * 1.5 / delt);
  EXPECT_DOUBLE_EQ(y[2], 1.5);
}

TEST(StoreBlocks, SecondOrderFilterDampingOutputsAndRest) {
  const double delt = 50.0e-6, w = 1000.0, g = 2.0;
  // The damping term kept on the first step: z, or 0.5/|z| above 1.
  const struct { double z, zeta; } damping[] = {{2.0, 0.25}, {1.0, 1.0}, {-0.5, -0.5}, {-4.0, 0.125}};
  for (const auto& d : damping) {
    ModelBench b({.nodes = 1, .branches = 1, .delt = delt});
    b.solve = false;
    b.dynamics = [&] { FILTER2ND(1, g, d.z, w, 1.0); };
    b.dynamics_advance = {.stor = 5};
    b.run(0);
    EXPECT_DOUBLE_EQ(STOR(5), delt * w + d.zeta) << d.z;
  }
  // KIND 0 and 12 give the output state as KIND 1; every kind from the
  // states before the update, with the stated decimal constants. A unit
  // step at step 1: at step 2 the rate state is 0.6666667 DELT W G.
  const double r2 = 0.6666667 * delt * w * g;
  const double s5 = delt * w + 0.3;
  const double f2 = g - 2.0 * s5 * r2;
  const struct {
    int kind;
    double at2;
  } kinds[] = {{0, 0.0}, {1, 0.0},     {12, 0.0}, {2, r2},  {3, f2},     {4, r2},
               {5, f2},  {6, f2 + r2}, {7, -r2},  {8, -f2}, {9, r2 - f2}};
  for (const auto& k : kinds) {
    const std::vector<double> y = run_block(2, delt, 5, [&] { return FILTER2ND(k.kind, g, 0.3, w, unit_step()); });
    EXPECT_DOUBLE_EQ(y[2], k.at2) << k.kind;
  }
  // A constant input stays at rest.
  const std::vector<double> rest = run_block(200, delt, 5, [] { return FILTER2ND(1, 2.0, 0.7, 1000.0, 3.0); });
  for (double v : rest) ASSERT_NEAR(v, 6.0, 1e-12);
}

// Over the documented cut-offs (60 Hz to 5 kHz, lightly and well damped)
// at 10, 50 and 100 us: a filter whose explicit update is bounded (every
// eigenvalue of its update inside the unit circle, by numpy) follows the
// exact discrete step response (scipy.signal.dlsim of the update) and says
// nothing; one beyond it warns once at time zero, naming W DELT, the step
// and the largest bounded W DELT for its damping, on the console and to the
// front end.
TEST(StoreBlocks, SecondOrderFilterIsBoundedOrWarnedAtEveryStep) {
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/second_order_filter_bounds.txt");
  int cases = 0, warned = 0;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    double w = 0.0, z = 0.0, delt = 0.0, radius = 0.0, limit = 0.0;
    int bounded = 0;
    double y[4] = {};
    in >> w >> z >> delt >> bounded >> radius >> limit >> y[0] >> y[1] >> y[2] >> y[3];
    SCOPED_TRACE(testing::Message() << "W " << w << ", z " << z << ", DELT " << delt);
    ++cases;
    ModelBench b({.nodes = 1, .branches = 1, .delt = delt});
    b.solve = false;
    std::vector<double> out;
    b.dynamics = [&] { out.push_back(FILTER2ND(1, 1.0, z, w, unit_step())); };
    b.dynamics_advance = {.stor = 5};
    b.run(2000);
    ASSERT_FALSE(b.stopped());
    if (bounded == 1) {
      EXPECT_TRUE(b.nonstd().empty()) << b.nonstd().front().text();
      const int at[4] = {50, 200, 1000, 2000};
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[at[k]], y[k], 1e-9) << "sample " << at[k];
      continue;
    }
    ++warned;
    ASSERT_EQ(b.nonstd().size(), 1u);
    const std::string text = b.nonstd().front().text();
    std::string head;
    ffmt::put_printf(head, "FILTER2ND: W DELT = %.6g", w * delt);
    ffmt::put_printf(head, " at the step %.6g s is outside its stable range W DELT < ", delt);
    ASSERT_EQ(text.substr(0, head.size()), head);
    EXPECT_NEAR(std::stod(text.substr(head.size())), limit, 2e-4 * limit);
    std::string tail;
    ffmt::put_printf(tail, " (the explicit update's limit at the damping %.6g); left so, its state grows without bound",
                     z);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_TRUE(b.printed(text)) << "on the console too";
  }
  EXPECT_EQ(cases, 24);
  EXPECT_EQ(warned, 5);
}

// The cases of tests/reference/second_order_filter_edges.py: at each step
// and damping, W0 (rad/s) up to step 9 and W1 from step 10 on, 0.95 and
// 1.05 of the edge of W DELT for the damping term d fixed at time zero (in
// exact rational arithmetic; at d = 0.03, 0.95 and 1.024 of it), or a small
// W0 kept; whether W1 is bounded, and for one that is not the first step at
// which the output of a unit step passes 1e3 (-1: not within 400,000
// steps).
struct EdgeRow {
  double delt, z, w0, w1, d, edge;
  int bounded;
  double radius;
  int beyond;
};

std::vector<EdgeRow> edge_rows() {
  std::vector<EdgeRow> rows;
  for (const std::vector<double>& v : reference_rows("models/control/second_order_filter_edges.txt")) {
    if (v.size() != 9) {
      ADD_FAILURE() << "a row of " << v.size() << " values";
      continue;
    }
    rows.push_back({v[0], v[1], v[2], v[3], v[4], v[5], static_cast<int>(v[6]), v[7], static_cast<int>(v[8])});
  }
  return rows;
}

// Success when text is the warning of a W that carried the filter to W
// DELT = a in the run at time t, beyond the edge for its damping term d:
// the limit it names lies within 2e-4 below the edge.
testing::AssertionResult is_run_warning(const std::string& text, double a, double delt, double edge, double d,
                                        double t) {
  std::string head;
  ffmt::put_printf(head, "FILTER2ND: W DELT = %.6g", a);
  ffmt::put_printf(head, " at the step %.6g s is outside its stable range W DELT < ", delt);
  std::string tail;
  ffmt::put_printf(tail, " (the explicit update's limit at the damping term %.6g fixed at time zero; W reached it", d);
  ffmt::put_printf(tail, " at %.6g s); left so, its state grows without bound", t);
  if (text.size() < head.size() + tail.size() || text.substr(0, head.size()) != head ||
      text.substr(text.size() - tail.size()) != tail)
    return testing::AssertionFailure() << "[" << text << "] is not [" << head << "..." << tail << "]";
  const double limit = std::stod(text.substr(head.size()));
  if (limit > edge || limit < edge * (1.0 - 2e-4))
    return testing::AssertionFailure() << "limit " << limit << " against the edge " << edge;
  return testing::AssertionSuccess();
}

// W from a signal, moved at 0.1 ms x 10 steps after a quiet time zero: just
// inside the edge the filter says nothing and stays bounded; just beyond it
// it warns once, at the step W got there, with the edge to 1e-4 of it, and
// its output does pass 1e3 where the exact update's does. Damping terms
// from 0 (the undamped filter, whose edge is 4.7e-4) to 2, with and without
// a W at time zero, at 10, 50, 100 and 200 us. Before, only time zero was
// looked at. A W DELT of 1e-7 to 5e-5 kept from time zero says nothing
// either: the test on the polynomial's coefficients the time zero made
// before called some of those unbounded. At the damping term 0.03 the edge
// lies at 1.0009 d: a W DELT of 1.025 d there (its output passes 1e3 after
// 312,860 steps) is warned of, and so lies beyond the quick bound that
// takes W DELT up to 0.9 d as bounded without the full test.
TEST(StoreBlocks, SecondOrderFilterWarnsWhenItsWCrossesItsBoundInTheRun) {
  const std::vector<EdgeRow> rows = edge_rows();
  ASSERT_EQ(rows.size(), 72u);
  for (const EdgeRow& r : rows) {
    SCOPED_TRACE(testing::Message() << "DELT " << r.delt << ", z " << r.z << ", W0 " << r.w0 << ", W1 " << r.w1);
    ModelBench b({.nodes = 1, .branches = 1, .delt = r.delt});
    b.solve = false;
    std::vector<double> out;
    b.dynamics = [&] { out.push_back(FILTER2ND(1, 1.0, r.z, ISTEP < 10 ? r.w0 : r.w1, unit_step())); };
    b.dynamics_advance = {.stor = 5};
    b.run(r.beyond > 0 ? r.beyond : 2000);
    ASSERT_FALSE(b.stopped());
    if (r.bounded == 1) {
      EXPECT_TRUE(b.nonstd().empty()) << b.nonstd().front().text();
      for (double y : out) ASSERT_LT(std::fabs(y), 10.0);
      continue;
    }
    ASSERT_EQ(b.nonstd().size(), 1u);
    const std::string text = b.nonstd().front().text();
    EXPECT_TRUE(is_run_warning(text, r.w1 * r.delt, r.delt, r.edge, r.d, 10 * r.delt));
    EXPECT_TRUE(b.printed(text)) << "on the console too";
    if (r.beyond > 0) {
      EXPECT_GT(std::fabs(out[r.beyond]), 1e3);
    }
  }
}

// The case found: z 0.707, W 0 at time zero, then 12,000 rad/s from 100 us
// at a step of 100 us (W DELT 1.2 against an edge of 1.131): warned at
// 0.0001 s, once, though W goes back to 0 at 60 ms and beyond again from 80
// ms; the output does grow (it reached 3.7e14 unwarned). W 10,000 rad/s (W
// DELT 1.0) stays inside, says nothing and settles at the gain G X.
TEST(StoreBlocks, SecondOrderFilterIsWarnedOnceWhateverItsWDoesAfter) {
  const double delt = 100.0e-6;
  for (const double w_on : {12000.0, 10000.0}) {
    ModelBench b({.nodes = 1, .branches = 1, .delt = delt});
    b.solve = false;
    std::vector<double> out;
    b.dynamics = [&] {
      const double w = ISTEP == 0 || (ISTEP >= 600 && ISTEP < 800) ? 0.0 : w_on;
      out.push_back(FILTER2ND(1, 2.0, 0.707, w, 1.5 * unit_step()));
    };
    b.dynamics_advance = {.stor = 5};
    b.run(1000);
    ASSERT_FALSE(b.stopped());
    double peak = 0.0;
    for (double y : out) peak = std::max(peak, std::fabs(y));
    if (w_on == 12000.0) {
      ASSERT_EQ(b.nonstd().size(), 1u);
      EXPECT_TRUE(is_run_warning(b.nonstd().front().text(), 1.2, delt, 1.1309962475585937, 0.707, delt));
      EXPECT_GT(peak, 1e6);
    } else {
      EXPECT_TRUE(b.nonstd().empty());
      EXPECT_LT(peak, 10.0);
      EXPECT_NEAR(out.back(), 3.0, 1e-9);
    }
  }
}

// Nothing in the step allocates, a filter beyond its edge at every step
// included, but the one step that warns.
TEST(StoreBlocks, SecondOrderFilterAllocatesOnlyToWarn) {
  ModelBench b({.nodes = 1, .branches = 1, .delt = 50.0e-6});
  b.solve = false;
  long at_warning = 0, elsewhere = 0;
  b.dynamics = [&] {
    const double w = ISTEP < 20 ? 2000.0 : 40000.0;
    const long before = allocations_on_this_thread();
    FILTER2ND(1, 1.0, 0.5, w, unit_step());
    (ISTEP == 20 ? at_warning : elsewhere) += allocations_on_this_thread() - before;
  };
  b.dynamics_advance = {.stor = 5};
  b.run(200);
  ASSERT_EQ(b.nonstd().size(), 1u);
  EXPECT_GT(at_warning, 0);
  EXPECT_EQ(elsewhere, 0);
}

// The time a block is given to settle on a sine before its error is read.
constexpr double kSettled = 0.05;  // s

// The steady sine response of blocks against the continuous ones: the run
// to kSettled and a cycle of f beyond at the step delt (a whole number of
// steps to the cycle), f a unit sine's frequency.
struct SineRun {
  double delt, f;
  int per = static_cast<int>(std::lround(1.0 / (f * delt)));
  int n = static_cast<int>(std::lround(kSettled / delt)) + per;
  double w = 2.0 * std::numbers::pi * f;
  // The largest difference of the samples y from want(t) over the last
  // cycle, in per cent of amplitude.
  double error(const std::vector<double>& y, const std::function<double(double)>& want, double amplitude) const {
    double e = 0.0;
    for (int k = n - per + 1; k <= n; ++k) e = std::max(e, std::fabs(y[k] - want(k * delt)));
    return 100.0 * e / amplitude;
  }
  // The continuous response of H(jw) to the sine, at t.
  double response(std::complex<double> h, double t) const { return std::imag(h * std::polar(1.0, w * t)); }
};

const char* const kNotes = "docs/accuracy.md";

// LEAD_LAG's output adds its lag's state from before the step's update: the
// lag part is a step late. Against the continuous block on a steady sine,
// against the same with its lag part a step late, and COEF_TFUNC given the
// same function beside it (the bilinear transform), at the notes' steps.
TEST(StoreBlocks, LeadLagsLagPartComesAStepLate) {
  const std::vector<DocFigure> fig = doc_figures(
      kNotes,
      "| lead-lag on the store (`LEAD_LAG`), T1 {} ms, T2 {} ms, G 1 | a {} kHz unit sine | {}, {}, {} us | off by {}, "
      "{} and {} %: its lag part comes a step late, the output taking the lag's state from before the step's update; "
      "against the continuous response with its lag part a step late, within {}, {} and {} %. The transfer-function "
      "block (`COEF_TFUNC`, MODE 1, the bilinear transform) given the same function: {}, {} and {} %");
  ASSERT_EQ(fig.size(), 15u);
  const std::vector<DocFigure> settled = doc_figures(kNotes, "over a cycle once the block has settled (after {} ms)");
  EXPECT_TRUE(holds(settled, 0, {kSettled * 1e3}));
  const double t1 = fig[0].value * 1e-3, t2 = fig[1].value * 1e-3;
  for (int d = 0; d < 3; ++d) {
    const SineRun s{.delt = fig[3 + d].value * 1e-6, .f = fig[2].value * 1e3};
    SCOPED_TRACE(testing::Message() << "DELT " << s.delt);
    const std::complex<double> jw(0.0, s.w);
    const std::complex<double> h = (1.0 + jw * t1) / (1.0 + jw * t2), lag = (1.0 - t1 / t2) / (1.0 + jw * t2);
    std::vector<double> ll, tf;
    ModelBench b({.nodes = 1, .branches = 1, .storage = 128, .delt = s.delt});
    b.solve = false;
    b.dynamics = [&] {
      const double x = std::sin(s.w * TIME);
      ll.push_back(LEAD_LAG(t1, t2, 1.0, x));
      // (1 + s T1) / (1 + s T2) in powers of s / W, W = 1 / T2.
      const double num[11] = {1.0, t1 / t2}, den[11] = {1.0, 1.0}, x0[10] = {};
      double y = 0.0;
      COEF_TFUNC(1, num, den, x0, 1, 1.0 / t2, x, y);
      tf.push_back(y);
    };
    b.dynamics_advance = {.stor = 2 + 56, .storf = 5};
    b.run(s.n);
    ASSERT_FALSE(b.stopped());
    const auto continuous = [&](double t) { return s.response(h, t); };
    const auto lag_late = [&](double t) { return t1 / t2 * std::sin(s.w * t) + s.response(lag, t - s.delt); };
    EXPECT_TRUE(quotes(fig[6 + d], s.error(ll, continuous, std::abs(h))));
    EXPECT_TRUE(quotes(fig[9 + d], s.error(ll, lag_late, std::abs(h))));
    EXPECT_TRUE(quotes(fig[12 + d], s.error(tf, continuous, std::abs(h))));
  }
}

// FILTER2ND runs at the damping Z + DELT W it fixes at time zero: its phase
// on a steady sine against the continuous filter with Z (in steps of delay
// at the sine's frequency) and with that damping.
TEST(StoreBlocks, SecondOrderFilterLagsByTheDampingItRunsAt) {
  const std::vector<DocFigure> fig = doc_figures(
      kNotes,
      "| second-order filter (`FILTER2ND`), KIND 1, a low-pass at {} Hz (W {} rad/s), Z {} | a {} Hz unit sine | {}, "
      "{}, {} us | phase {}, {} and {} degrees where the continuous filter gives {}: {}, {} and {} steps behind it; "
      "gain {}, {} and {} for {}. Nearly all of that lag is the damping the block runs at, Z + DELT W ({}, {} and {}), "
      "not its update: against the continuous filter with that damping its phase is within {}, {} and {} degrees");
  ASSERT_EQ(fig.size(), 24u);
  const double wn = 2.0 * std::numbers::pi * fig[0].value, z = fig[2].value, deg = 180.0 / std::numbers::pi;
  EXPECT_TRUE(quotes(fig[1], wn));
  for (int d = 0; d < 3; ++d) {
    const SineRun s{.delt = fig[4 + d].value * 1e-6, .f = fig[3].value};
    SCOPED_TRACE(testing::Message() << "DELT " << s.delt);
    const auto low_pass = [&](double zeta) {
      return wn * wn / (wn * wn - s.w * s.w + std::complex<double>(0.0, 2.0 * zeta * wn * s.w));
    };
    const std::vector<double> y =
        run_steps(s.n, {.stor = 5}, [&] { return FILTER2ND(1, 1.0, z, wn, std::sin(s.w * TIME)); },
                  {.nodes = 1, .branches = 1, .storage = 64, .delt = s.delt});
    // The phasor of the sine's last cycle (of sin, hence the turn by j).
    const std::complex<double> p = phasor_of(y, s.per, 1) * std::complex<double>(0.0, 1.0);
    const double damping = z + s.delt * wn;
    EXPECT_TRUE(quotes(fig[7 + d], std::arg(p) * deg));
    EXPECT_TRUE(quotes(fig[10], std::arg(low_pass(z)) * deg));
    EXPECT_TRUE(quotes(fig[11 + d], -std::arg(p / low_pass(z)) / (s.w * s.delt)));
    EXPECT_TRUE(quotes(fig[14 + d], std::abs(p)));
    EXPECT_TRUE(quotes(fig[17], std::abs(low_pass(z))));
    EXPECT_TRUE(quotes(fig[18 + d], damping));
    EXPECT_TRUE(quotes(fig[21 + d], std::fabs(std::arg(p / low_pass(damping))) * deg));
  }
}

// REAL_POLE takes its exponential form at a time constant of 5 steps and
// below, its trapezoidal form above: on a steady sine the error jumps
// where T crosses 5 steps. The exponential form holds the present sample
// over the step: against the response half a step ahead it is close.
TEST(StoreBlocks, TheLagsErrorJumpsWhereItChangesFormAtFiveSteps) {
  const std::vector<DocFigure> fig = doc_figures(
      kNotes,
      "| first-order lag on the store (`REAL_POLE`), T {} ms | a {} kHz unit sine | {}, {}, {} us | off by {}, {} and "
      "{} %: T is {}, {} and {} steps, and at {} steps and below the block takes its exponential form, exact for a "
      "step, which holds each step's present sample over the whole step and so leads by about half a step (against "
      "the continuous response half a step ahead, within {} and {} % at {} and {} us). With T longer by {} of itself, "
      "above {} steps, at {} us, the trapezoidal form: {} %");
  ASSERT_EQ(fig.size(), 20u);
  const double t = fig[0].value * 1e-3;
  EXPECT_TRUE(holds(fig, 11, {5.0}));
  EXPECT_TRUE(holds(fig, 14, {fig[3].value, fig[4].value}));
  EXPECT_TRUE(holds(fig, 16, {1e-9, 5.0, fig[3].value}));
  const auto error = [&](double tc, double delt, double ahead) {
    const SineRun s{.delt = delt, .f = fig[1].value * 1e3};
    const std::complex<double> h = 1.0 / (1.0 + std::complex<double>(0.0, s.w * tc));
    const std::vector<double> y = run_steps(s.n, {.stor = 2}, [&] { return REAL_POLE(1.0, tc, std::sin(s.w * TIME)); },
                                            {.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
    return s.error(y, [&](double tt) { return s.response(h, tt + ahead * delt); }, std::abs(h));
  };
  for (int d = 0; d < 3; ++d) {
    const double delt = fig[2 + d].value * 1e-6;
    SCOPED_TRACE(testing::Message() << "DELT " << delt);
    EXPECT_TRUE(quotes(fig[8 + d], t / delt));
    EXPECT_TRUE(quotes(fig[5 + d], error(t, delt, 0.0)));
    if (d > 0) {
      EXPECT_TRUE(quotes(fig[11 + d], error(t, delt, 0.5)));
    }
  }
  EXPECT_TRUE(quotes(fig[19], error(t * (1.0 + fig[16].value), fig[3].value * 1e-6, 0.0)));
}

TEST(StoreBlocks, DerivativeOfARamp) {
  const double delt = 1.0e-4;
  const std::vector<double> y = run_block(5, delt, 1, [] { return DERIVATIVE(-2.0, 3.0 * TIME + 1.0); });
  EXPECT_EQ(y[0], 0.0);
  for (int n = 1; n <= 5; ++n) EXPECT_NEAR(y[n], -6.0, 1e-9) << n;
}

TEST(StoreBlocks, SampledDelayTakesItsSamplesAtTheCellInterval) {
  // T = 10 steps in N = 4 cells: a sample every 2.5 steps, at the first step
  // at or after 2.5, 5, 7.5, 10, 12.5 ... steps; the input is the step number.
  const std::vector<double> y =
      run_block(20, kBinaryStep, 6, [] { return SAMPLE_DELAY(10.0 * kBinaryStep, 4, static_cast<double>(ISTEP)); });
  const double expect[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 5, 5, 8, 8, 8, 10, 10};
  for (int n = 0; n <= 20; ++n) EXPECT_EQ(y[n], expect[n]) << n;
}

TEST(StoreBlocks, InterpolatedDelayOfAWholeNumberOfStepsIsExact) {
  const std::vector<double> y =
      run_block(20, kBinaryStep, 7, [] { return INTERP_DELAY(4.0 * kBinaryStep, 10, 1.0 + std::sin(0.3 * ISTEP)); });
  for (int n = 0; n <= 20; ++n) EXPECT_NEAR(y[n], 1.0 + std::sin(0.3 * std::max(n - 4, 0)), 1e-12) << n;
}

TEST(StoreBlocks, DelaysKeepTheirSlotsForEveryDelay) {
  // M is the smaller of N and the rounded T / DELT (halves away from zero),
  // at least one; a delay that is not positive passes the input through.
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = 1.0e-4});
  const struct {
    double t;
    int n, m;
  } cases[] = {{2.5e-4, 10, 3}, {2.4e-4, 10, 2}, {10.0e-4, 4, 4}, {0.3e-4, 10, 1},
               {0.0, 10, 1},    {-1.0, 10, 1},   {5.0e-4, 0, 1},  {NAN, 3, 3}};
  for (const auto& c : cases) {
    double y = 0.0;
    NEXC = 0;
    EXPECT_EQ(advance_of([&] { y = SAMPLE_DELAY(c.t, c.n, 7.0); }), (Advance{.stor = c.m + 2})) << c.t;
    EXPECT_DOUBLE_EQ(y, 7.0);
    EXPECT_EQ(advance_of([&] { y = INTERP_DELAY(c.t, c.n, 7.0); }), (Advance{.stor = c.m + 3})) << c.t;
    EXPECT_DOUBLE_EQ(y, 7.0);
  }
  // With no delay the input comes straight through on later steps too.
  const std::vector<double> y = run_block(3, 1.0e-4, 3, [] { return SAMPLE_DELAY(0.0, 5, 1.0 * ISTEP); });
  EXPECT_EQ(y, (std::vector<double>{0, 1, 2, 3}));
}

TEST(StoreBlocks, RateLimitCutsLargerStepsOnly) {
  // 8192 per second rise and 16384 fall: 0.5 and 1.0 per step of 2^-14 s.
  double up = 8192.0;
  const double x[] = {0.0, 0.5, 2.0, 2.0, 1.0, -3.0, -3.0, -3.0};
  const double expect[] = {0.0, 0.5, 1.0, 1.5, 1.0, 0.0, -1.0, -2.0};
  const std::vector<double> y = run_block(7, kBinaryStep, 3, [&] {
    const double v = RATE_LIMIT(up, 16384.0, x[ISTEP]);
    up = 1.0e9;  // fixed on the first step: later values do nothing
    return v;
  });
  for (int n = 0; n <= 7; ++n) EXPECT_EQ(y[n], expect[n]) << n;
}

TEST(StoreBlocks, PulseTimerGoesHighAfterItsDelayForItsWidth) {
  const struct {
    const char* what;
    double delay, width;
    std::vector<double> x, out;
  } cases[] = {
      // Reaching the threshold at step 2 and leaving it at 3 still gives the
      // whole pulse: HIGH from 2 + 3 steps for 5 steps.
      {"short input", 3.0, 5.0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0}},
      // HIGH for as long as the input stays above, beyond the width.
      {"long input", 1.0, 2.0, {0, 2, 2, 2, 2, 2, 2, 0, 0}, {0, 0, 1, 1, 1, 1, 1, 0, 0}},
      // No delay: HIGH in the call in which the threshold is reached.
      {"no delay", 0.0, 2.0, {0, 0, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.x.size()) - 1;
    const std::vector<double> y = run_block(n, kBinaryStep, 3, [&] {
      return PULSE_TIMER(c.delay * kBinaryStep, c.width * kBinaryStep, 1.0, c.x[ISTEP], -5.0, 5.0);
    });
    for (int k = 0; k <= n; ++k) EXPECT_EQ(y[k], c.out[k] != 0.0 ? 5.0 : -5.0) << c.what << " step " << k;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
