#include "models/control/block_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "models/control/bounded_crossings.h"
#include "models/control/exact_blocks.h"
#include "models/control/limiters.h"
#include "models/control/logic_timers.h"
#include "models/control/store_blocks.h"
#include "models/control/transfer_functions.h"
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// What a block is given on a step: its input, its limits and its time
// constant.
struct Given {
  double x, lo, hi, t;
};

struct Block {
  const char* name;
  Advance advance;
  bool limited;
  std::function<double(const Given&)> call;
  const char* input = "input X";
};

// Every block with a state that keeps what it is given, by the form it is
// called in; those with limits, limited.
std::vector<Block> blocks() {
  return {
      {"INTEGRATOR_LIM", {.stor = 3}, true, [](const Given& g) { return INTEGRATOR_LIM(0.0, g.lo, g.hi, g.t, g.x); }},
      {"PI_CTRL", {.stor = 3}, true, [](const Given& g) { return PI_CTRL(2.0, g.t, g.lo, g.hi, 0.0, g.x); }},
      {"INTEG_M", {.stor = 8}, true, [](const Given& g) { return INTEG_M(0.0, g.lo, g.hi, g.t, g.x, 0, 1); }},
      {"PI_M", {.stor = 9}, true, [](const Given& g) { return PI_M(2.0, g.t, g.lo, g.hi, 0.0, g.x, 0, 1); }},
      {"LIMITED_PI",
       {.storf = 3},
       true,
       [](const Given& g) {
         const double x[2] = {g.x, 0.0};
         return LIMITED_PI(0, 2.0, g.t, g.lo, g.hi, 0.0, x);
       }},
      {"RESET_INTEGRATOR",
       {.storf = 3},
       true,
       [](const Given& g) {
         const double x[2] = {g.x, 0.0}, rst[2] = {0.0, 0.0};
         return RESET_INTEGRATOR(0, 0, 0, 0.0, g.t, 0.0, g.lo, g.hi, rst, x);
       }},
      {"LIMITED_LAG", {.stor = 2}, true, [](const Given& g) { return LIMITED_LAG(g.x, g.t, g.lo, g.hi); }},
      {"REALPOLE_S",
       {.storf = 5, .stori = 2},
       true,
       [](const Given& g) { return REALPOLE_S(0, 1, 1, 1.5, g.t, g.x, 0.0, g.lo, g.hi); }},
      {"WASHOUT_S",
       {.storf = 5, .stori = 2},
       true,
       [](const Given& g) { return WASHOUT_S(0, 1, 1, 1.5, g.t, g.x, 0.0, g.lo, g.hi); }},
      {"LEADLAG_S",
       {.storf = 6, .stori = 2},
       true,
       [](const Given& g) { return LEADLAG_S(0, 1, 1, 0.002, g.t, 1.5, g.x, 0.0, g.lo, g.hi); }},
      {"REALPOLE_M", {.stor = 8}, false, [](const Given& g) { return REALPOLE_M(1.5, g.t, g.x, 0.0, 0, 1); }},
      {"DERIVLAG_M", {.stor = 8}, false, [](const Given& g) { return DERIVLAG_M(1.5, g.t, g.x, 0.0, 0, 1); }},
      {"LEADLAG_M", {.stor = 8}, false, [](const Given& g) { return LEADLAG_M(0.002, g.t, 1.5, g.x, 0.0, 0, 1); }},
      {"REAL_POLE", {.stor = 2}, false, [](const Given& g) { return REAL_POLE(1.5, g.t, g.x); }},
      {"WASHOUT", {.stor = 2}, false, [](const Given& g) { return WASHOUT(g.t, g.x); }},
      {"LEAD_LAG", {.stor = 2}, false, [](const Given& g) { return LEAD_LAG(0.002, g.t, 1.5, g.x); }},
      {"FILTER2ND", {.stor = 5}, false, [](const Given& g) { return FILTER2ND(1, 1.5, 0.7, 1.0 / g.t, g.x); }},
      {"COEF_TFUNC",
       {.stor = 56, .storf = 5},
       false,
       [](const Given& g) {
         const double num[11] = {1.0}, den[11] = {1.0, 1.0}, x0[10] = {};
         double y = 0.0;
         COEF_TFUNC(1, num, den, x0, 1, 1.0 / g.t, g.x, y);
         return y;
       },
       "input U"},
  };
}

// The block run for 40 steps of 50 us on `given` (step k), and what it
// said.
struct BlockRun {
  std::vector<std::string> said;
  std::vector<double> out;
};
BlockRun run_block(const Block& blk, const std::function<Given(int)>& given) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 128, .delt = 50.0e-6});
  b.solve = false;
  BlockRun r;
  b.dynamics = [&] { r.out.push_back(blk.call(given(ISTEP))); };
  b.dynamics_advance = blk.advance;
  b.run(40);
  EXPECT_FALSE(b.stopped()) << blk.name;
  for (const NonstdMessage& m : b.nonstd()) {
    r.said.push_back(m.text());
    EXPECT_TRUE(b.printed(m.text())) << "on the console too: " << m.text();
  }
  return r;
}

Given sound(int k) { return {0.8 * std::sin(0.3 * k), -10.0, 10.0, 0.01}; }

}  // namespace

TEST(BlockChecks, SoundDataSayNothing) {
  for (const Block& blk : blocks()) {
    const BlockRun r = run_block(blk, sound);
    EXPECT_TRUE(r.said.empty()) << blk.name << ": " << r.said.front();
    for (double y : r.out) ASSERT_TRUE(std::isfinite(y)) << blk.name;
  }
}

TEST(BlockChecks, AnInputThatIsNotANumberIsSaidOnceNamingTheBlock) {
  // One NaN sample at step 5 (0.25 ms): every block's state keeps it, and
  // its limits do not catch it. It is said once, though the output stays
  // a NaN at every step after.
  for (const Block& blk : blocks()) {
    const BlockRun r = run_block(blk, [](int k) {
      Given g = sound(k);
      if (k == 5) g.x = kNaN;
      return g;
    });
    ASSERT_EQ(r.said.size(), 1u) << blk.name;
    EXPECT_EQ(r.said[0], std::string(blk.name) + ": its " + blk.input +
                             " is not a number at 0.00025 s; its state keeps it, and its output is not a number as "
                             "long as it does");
    EXPECT_TRUE(std::isnan(r.out.back())) << blk.name << ": the block keeps the NaN, now said";
  }
}

TEST(BlockChecks, ALimitThatIsNotANumberIsSaidOnce) {
  // INTEGRATOR_LIM with HI = NaN on an input of 1 climbs past where a
  // limit would hold it: said at time zero, the climb left as it is.
  for (const Block& blk : blocks()) {
    if (!blk.limited) continue;
    for (const bool upper : {true, false}) {
      const BlockRun r = run_block(blk, [&](int k) {
        Given g = sound(k);
        (upper ? g.hi : g.lo) = kNaN;
        return g;
      });
      ASSERT_EQ(r.said.size(), 1u) << blk.name;
      EXPECT_EQ(r.said[0], std::string(blk.name) + ": its " + (upper ? "upper limit HI" : "lower limit LO") +
                               " is not a number at 0 s; it limits nothing");
    }
  }
  const BlockRun climb = run_block(blocks()[0], [](int) { return Given{100.0, -1.0, kNaN, 1.0}; });
  EXPECT_NEAR(climb.out.back(), 40 * 50.0e-6 * 100.0, 1e-9);
}

TEST(BlockChecks, LimitsTheWrongWayRoundAreSaidWithWhatTheBlockMakesOfThem) {
  // LO 5 above HI 1, at time zero or first from a signal at step 12 (0.6
  // ms): said once, with which limit wins.
  for (const Block& blk : blocks()) {
    if (!blk.limited) continue;
    for (const int from : {0, 12}) {
      const BlockRun r = run_block(blk, [&](int k) {
        Given g = sound(k);
        if (k >= from) {
          g.lo = 5.0;
          g.hi = 1.0;
        }
        return g;
      });
      ASSERT_EQ(r.said.size(), 1u) << blk.name;
      const std::string head = std::string(blk.name) + ": its lower limit LO = 5 is above its upper limit HI = 1 at " +
                               (from == 0 ? "0" : "0.0006") + " s; ";
      EXPECT_EQ(r.said[0].substr(0, head.size()), head);
      const std::string wins = r.said[0].substr(head.size());
      const double last = r.out.back();
      if (wins == "the lower wins: its output stays at LO") {
        EXPECT_EQ(last, 5.0) << blk.name;
      } else if (wins.starts_with("its integral stays at LO, and its output is HI where KP X + LO is above HI")) {
        EXPECT_TRUE(last == 1.0 || last == 5.0) << blk.name;
      } else {
        EXPECT_EQ(wins,
                  "the upper wins where the output would be above HI, and LO elsewhere, so that a lag that carries LO "
                  "above HI gives LO and HI by turns")
            << blk.name;
        EXPECT_TRUE(last == 1.0 || last == 5.0) << blk.name;
      }
    }
  }
}

// The notes' table of what each block makes of limits the wrong way round:
// each block of a row held at the row's values (an integrator at that value
// with no input, a lag with that input; a PI controller with KP X at it),
// its outputs over 20 steps of 50 us as the row gives them, steady or
// alternating from the first step.
TEST(BlockChecks, LimitsTheWrongWayRoundAsEachBlockTakesThem) {
  const char* const notes = "docs/accuracy.md";
  const std::vector<DocFigure> limits =
      doc_figures(notes, "With LO = {} and HI = {}, each held where its output would be the values given");
  ASSERT_EQ(limits.size(), 2u);
  const double lo = limits[0].value, hi = limits[1].value;
  struct Held {
    Advance advance;
    std::function<double(double)> call;  // the block held at v
  };
  const std::map<std::string, Held> held = {
      {"LIMITER", {{}, [&](double v) { return LIMITER(lo, hi, v); }}},
      {"INTEGRATOR_LIM", {{.stor = 3}, [&](double v) { return INTEGRATOR_LIM(v, lo, hi, 0.01, 0.0); }}},
      {"INTEG_M", {{.stor = 8}, [&](double v) { return INTEG_M(v, lo, hi, 0.01, 0.0, ISTEP == 0 ? 1 : 0, 1); }}},
      {"RESET_INTEGRATOR",
       {{.storf = 3},
        [&](double v) {
          const double x[2] = {0.0, 0.0}, rst[2] = {0.0, 0.0};
          return RESET_INTEGRATOR(0, 0, 0, v, 0.01, 0.0, lo, hi, rst, x);
        }}},
      {"LIMITED_LAG", {{.stor = 2}, [&](double v) { return LIMITED_LAG(v, 0.001, lo, hi); }}},
      // KP 1: v is KP X.
      {"PI_CTRL", {{.stor = 3}, [&](double v) { return PI_CTRL(1.0, 0.01, lo, hi, 0.0, v); }}},
      {"PI_M", {{.stor = 9}, [&](double v) { return PI_M(1.0, 0.01, lo, hi, 0.0, v, 0, 1); }}},
      {"LIMITED_PI",
       {{.storf = 3},
        [&](double v) {
          const double x[2] = {v, 0.0};
          return LIMITED_PI(0, 1.0, 0.01, lo, hi, 0.0, x);
        }}},
      {"REALPOLE_S",
       {{.storf = 5, .stori = 2}, [&](double v) { return REALPOLE_S(0, 1, 1, 1.0, 0.001, v, 0.0, lo, hi); }}},
      {"LEADLAG_S",
       {{.storf = 6, .stori = 2}, [&](double v) { return LEADLAG_S(0, 1, 1, 0.0005, 0.001, 1.0, v, 0.0, lo, hi); }}},
      {"WASHOUT_S",
       {{.storf = 5, .stori = 2}, [&](double v) { return WASHOUT_S(0, 1, 1, 1.0, 0.001, v, 0.0, lo, hi); }}},
  };
  // The outputs of a block held at v: y[0], y[1], then by turns.
  const auto expect_held = [&](const std::string& name, double v, double even, double odd) {
    const Held& h = held.at(name);
    const std::vector<double> y = run_steps(20, h.advance, [&] { return h.call(v); },
                                            {.nodes = 1, .branches = 1, .storage = 64, .delt = 50.0e-6});
    for (std::size_t k = 0; k < y.size(); ++k)
      EXPECT_EQ(y[k], k % 2 == 0 ? even : odd) << name << " held at " << v << ", step " << k;
  };
  // Above both limits, between them and below both; for the PI controllers
  // KP X + LO above HI or not.
  const std::initializer_list<double> values = {7.0, 3.0, 0.0}, kp_x = {2.0, -2.0, -6.0};
  const struct {
    const char* pattern;
    std::vector<std::string> blocks;
    std::initializer_list<double> held;
  } steady[] = {
      {"| `LIMITER` | the upper first, then the lower | held at {}, {} and {}: {}, {} and {} |", {"LIMITER"}, values},
      {"| `INTEGRATOR_LIM`, `INTEG_M`, `RESET_INTEGRATOR`, `LIMITED_LAG` | the upper first, the lower last | held at "
       "{}, {} and {}: {}, {} and {} |",
       {"INTEGRATOR_LIM", "INTEG_M", "RESET_INTEGRATOR", "LIMITED_LAG"},
       values},
      {"| `PI_CTRL`, `PI_M`, `LIMITED_PI` | the integral as the integrators (LO), then KP X plus the integral through "
       "`LIMITER` | with KP X at {}, {} and {}: {}, {} and {} (HI where KP X is above HI - LO) |",
       {"PI_CTRL", "PI_M", "LIMITED_PI"},
       kp_x},
  };
  for (const auto& row : steady) {
    const std::vector<DocFigure> fig = doc_figures(notes, row.pattern);
    ASSERT_EQ(fig.size(), 6u) << row.pattern;
    EXPECT_TRUE(holds(fig, 0, row.held));
    for (const std::string& name : row.blocks)
      for (int c = 0; c < 3; ++c) expect_held(name, fig[c].value, fig[3 + c].value, fig[3 + c].value);
  }
  // A limited lag carries LO above HI on the step after it took it.
  const std::vector<DocFigure> lag = doc_figures(
      notes,
      "| `REALPOLE_S`, `LEADLAG_S` with LIMIT set | the output G Z through `LIMITER`, its state following | held at "
      "{}, {} and {}: {}, {}, and {} and {} by turns (the lag carries LO above HI on the next step) |");
  ASSERT_EQ(lag.size(), 7u);
  EXPECT_TRUE(holds(lag, 0, values));
  for (const std::string name : {"REALPOLE_S", "LEADLAG_S"}) {
    expect_held(name, lag[0].value, lag[3].value, lag[3].value);
    expect_held(name, lag[1].value, lag[4].value, lag[4].value);
    expect_held(name, lag[2].value, lag[5].value, lag[6].value);
  }
  const std::vector<DocFigure> washout = doc_figures(
      notes,
      "| `WASHOUT_S` with LIMIT set | as `REALPOLE_S`; its output at rest is {} | at rest: {} and {} by turns |");
  ASSERT_EQ(washout.size(), 3u);
  EXPECT_EQ(washout[0].value, 0.0);
  for (const double v : {-3.0, 0.0, 7.0}) expect_held("WASHOUT_S", v, washout[1].value, washout[2].value);
}

TEST(BlockChecks, ATimeConstantBelowTheStepIsSaidToBeTakenAsOneStep) {
  // DERIVLAG_M and LEADLAG_M floor their lag at one step: 20 us at a step
  // of 50 us is taken as 50 us. One step, 50 us exactly, is not below it.
  for (const Block& blk : blocks()) {
    const std::string name = blk.name;
    if (name != "DERIVLAG_M" && name != "LEADLAG_M") continue;
    for (const double t : {20.0e-6, 50.0e-6}) {
      const BlockRun r = run_block(blk, [&](int k) {
        Given g = sound(k);
        g.t = t;
        return g;
      });
      if (t == 50.0e-6) {
        EXPECT_TRUE(r.said.empty()) << name;
        continue;
      }
      ASSERT_EQ(r.said.size(), 1u) << name;
      EXPECT_EQ(r.said[0], name + (name == "DERIVLAG_M" ? ": its time constant T" : ": its lag time constant T2") +
                               " = 2e-05 s is below the step 5e-05 s at 0 s; the block takes it as one step");
    }
  }
}

}  // namespace KAVEL_TEST_FILE
}  // namespace
