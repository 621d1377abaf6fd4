// The saturation enable ramp: half a period of 60 Hz after each change of
// the enable (hand values), both forms; the frequency fall-backs and the
// transformer check.
#include "models/transformers/saturation_ramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr int kPer = 400;  // steps per period of 60 Hz
constexpr double kDelt = 1.0 / (60.0 * kPer);

struct Sample {
  double fraction;
  int done;
};

constexpr Advance kOneRoutine{.stor = 5};
constexpr Advance kSetUp{.rtcf = 2};
constexpr Advance kRunHalf{.storf = 2, .stori = 1, .rtcf = 2};

// Steps 0 .. nsteps of one ramp of transformer 1, call(step) in each; the
// set-up (if any) and the calls move the storage by `setup` and `each`.
std::vector<Sample> ramp(ModelBench& b, int nsteps, const Advance& setup, const Advance& each,
                         const std::function<void(int)>& call) {
  NXFMR = 1;
  b.setup_advance = setup;
  b.dynamics_advance = each;
  std::vector<Sample> out;
  int step = 0;
  b.solve = false;
  b.dynamics = [&] {
    call(step++);
    out.push_back({XFMR_SATRAMP(1), XFMR_SATRAMP_DONE(1)});
  };
  b.run(nsteps);
  return out;
}

// E 0 -> 1 at 0.1 s and 1 -> 0 at 0.2 s: 0, 0.6 at 0.105 s, 1 from
// 0.108333 s; 1, 0.4 at 0.205 s, 0 from 0.208333 s. SATRAMP with E = 1 from
// time zero is on at once; SATRAMP_RUN ramps in from 0 at time zero.
TEST(SaturationRamp, RampsOverHalfAPeriodAfterEachChange) {
  auto enable = [](int k) { return k >= 2400 && k < 4800 ? 1 : 0; };
  const std::vector<std::pair<int, double>> marks = {
      {2399, 0.0}, {2400, 0.0}, {2520, 0.6}, {2600, 1.0}, {3000, 1.0},
      {4800, 1.0}, {4920, 0.4}, {5000, 0.0}, {5100, 0.0}};
  for (const bool two_halves : {false, true}) {
    SCOPED_TRACE(two_halves ? "SATRAMP_RUN" : "SATRAMP");
    ModelBench b({.nodes = 1, .branches = 1, .storage = 16, .delt = kDelt});
    if (two_halves) b.setup = [] { SATRAMP_SETUP(60.0); };
    const std::vector<Sample> s = ramp(b, 5100, two_halves ? kSetUp : Advance{}, two_halves ? kRunHalf : kOneRoutine,
                                       [&](int k) {
      if (two_halves)
        SATRAMP_RUN(enable(k), 1);
      else
        SATRAMP(enable(k), 1, 60.0);
    });
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    for (const auto& [k, want] : marks) {
      EXPECT_NEAR(s[static_cast<std::size_t>(k)].fraction, want, 1e-9) << "step " << k;
      EXPECT_EQ(s[static_cast<std::size_t>(k)].done, want >= 1e-10 ? 1 : 0) << "step " << k;
    }
  }
  // Switched on from time zero.
  for (const bool two_halves : {false, true}) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 16, .delt = kDelt});
    if (two_halves) b.setup = [] { SATRAMP_SETUP(60.0); };
    const std::vector<Sample> s = ramp(b, 300, two_halves ? kSetUp : Advance{}, two_halves ? kRunHalf : kOneRoutine,
                                       [&](int) {
      if (two_halves)
        SATRAMP_RUN(1, 1);
      else
        SATRAMP(1, 1, 60.0);
    });
    if (two_halves) {
      EXPECT_EQ(s[0].fraction, 0.0);
      EXPECT_EQ(s[0].done, 0);
      EXPECT_NEAR(s[100].fraction, 0.5, 1e-9);
      EXPECT_EQ(s[100].done, 1);
      EXPECT_NEAR(s[200].fraction, 1.0, 1e-9);
    } else {
      EXPECT_EQ(s[0].fraction, 1.0);
      EXPECT_EQ(s[0].done, 1);
    }
    EXPECT_EQ(s[300].fraction, 1.0);
  }
}

// E = 2 after E = 0 is a change that ramps out from 1; a change in the
// middle of a ramp starts the new ramp afresh.
TEST(SaturationRamp, EveryChangeRestartsTheRamp) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 16, .delt = kDelt});
  // 0 .. 99: 0; 100 .. 149: 1 (half-way in); from 150: 2.
  const std::vector<Sample> s =
      ramp(b, 400, {}, kOneRoutine, [](int k) { SATRAMP(k < 100 ? 0 : k < 150 ? 1 : 2, 1, 60.0); });
  EXPECT_NEAR(s[149].fraction, 49.0 / 200.0, 1e-9);
  EXPECT_EQ(s[150].fraction, 1.0);
  EXPECT_NEAR(s[250].fraction, 0.5, 1e-9);
  EXPECT_EQ(s[350].fraction, 0.0);
  EXPECT_EQ(s[350].done, 0);
}

// A frequency of 0: SATRAMP warns on the console and ramps over 0.01 s;
// SATRAMP_SETUP sends its message and takes 60 Hz.
TEST(SaturationRamp, FrequencyOfZeroFallsBack) {
  {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 16, .delt = kDelt});
    const std::vector<Sample> s = ramp(b, 300, {}, kOneRoutine, [](int k) { SATRAMP(k >= 10 ? 1 : 0, 1, 0.0); });
    EXPECT_EQ(b.console(), std::vector<std::string>{" Warning: Trafo            1  frequency is 0 or negative"});
    // 0.005 s after the change at step 10: half of the 0.01 s ramp.
    EXPECT_NEAR(s[10 + 120].fraction, 0.5, 1e-9);
  }
  {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 16, .delt = kDelt});
    b.setup = [] {
      SETCOMPID(2, 5);
      SATRAMP_SETUP(-1.0);
    };
    ramp(b, 0, kSetUp, {}, [](int) {});
    EXPECT_EQ(RTCF(1), 120.0);
    EXPECT_EQ(RTCF(2), 0.008333333333333333);
    ASSERT_EQ(b.nonstd().size(), 1u);
    EXPECT_EQ(b.nonstd()[0].text(), "Frequency is 0 or negative, assuming 60Hz");
    EXPECT_EQ(b.nonstd()[0].module, 2);
  }
}

TEST(SaturationRamp, TransformerOutsideTheTableStops) {
  for (const int t : {0, 2}) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 16, .delt = kDelt});
    b.setup = [] { SATRAMP_SETUP(60.0); };
    ramp(b, 0, kSetUp, kRunHalf, [t](int) { SATRAMP_RUN(1, t); });
    EXPECT_TRUE(b.stopped());
    EXPECT_EQ(b.stop_name(), "SATRAMP_RUN");
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
