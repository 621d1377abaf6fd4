#include "models/control/block_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "models/control/bounded_crossings.h"
#include "models/control/exact_blocks.h"
#include "models/control/limiters.h"
#include "models/control/logic_timers.h"
#include "models/control/store_blocks.h"
#include "models/control/transfer_functions.h"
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
