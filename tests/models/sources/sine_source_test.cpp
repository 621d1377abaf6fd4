/*
 * Checks the DC and sine source values at two levels. Four tests write one storage record by hand
 * and evaluate it step by step, reading the result from EBR and the running angle from STORF; the
 * record must exist before the first evaluation, and time moves only through net_next_step. The
 * remaining tests go through PVSRC3 and PVSRC1 inside a bench run, which covers record placement
 * and the stop on a bad branch.
 */
#include "models/sources/sine_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// The record spans three arrays: STORI(5) and STORI(6) hold the indices 2 and 6 that lead to its
// STORL and STORF parts.
constexpr int kRec = 4, kL = 2, kF = 6, kBranch = 1;

// A source record as the source's set-up leaves it at time zero, at
// STORI(4) for branch 1 of subsystem 1.
void make_record(bool ac, double ramp, double mag, double w, double phi) {
  net_setup({.nodes = 1, .branches = 1, .storage = 32});
  net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
  STORI(kRec) = ac ? 101 : 0;
  STORI(kRec + 1) = kL;
  STORI(kRec + 2) = kF;
  STORI(kRec + 4) = 1;
  STORI(kRec + 5) = kBranch;
  STORL(kL) = ac;
  STORF(kF + 1) = ramp;
  // A ramp no longer than one step stores a rate of 0 instead of dividing, which also covers a
  // ramp of 0.
  STORF(kF + 2) = DELT >= ramp ? 0.0 : 1.0 / ramp;
  STORF(kF + 3) = mag;
  STORF(kF + 4) = w;
  STORF(kF + 5) = phi;
  STORF(kF + 6) = 0.0;
  NSTORB = kRec;
}

// NSTORB selects the record PVSRC_VALUE works on, so it is set again before each evaluation.
double value() {
  NSTORB = kRec;
  PVSRC_VALUE();
  return EBR(kBranch, 1);
}

TEST(SineSource, DcSourceRampsLinearly) {
  make_record(false, 0.1, 10.0, 0.0, 0.0);
  DELT = 1.0e-3;
  STORF(kF + 2) = 1.0 / 0.1;
  EXPECT_EQ(value(), 0.0);
  net_next_step();
  for (int k = 1; k <= 120; ++k, net_next_step()) {
    const double expect = TIME < 0.1 ? 10.0 * TIME / 0.1 : 10.0;
    ASSERT_NEAR(value(), expect, 1e-12) << "t = " << TIME;
    if (k == 50) {
      EXPECT_NEAR(EBR(kBranch, 1), 5.0, 1e-12);
    }
  }
}

TEST(SineSource, RampShorterThanAStepGivesZeroOnlyAtTimeZero) {
  make_record(true, 0.5 * 50.0e-6, 2.0, 100.0, 0.5);
  EXPECT_EQ(value(), 0.0);
  net_next_step();
  EXPECT_NEAR(value(), 2.0 * std::sin(100.0 * DELT + 0.5), 1e-14);
}

TEST(SineSource, AcSourceStartsAtItsPhaseAndFollowsTheSine) {
  const double w = 2.0 * std::numbers::pi * 60.0, phi = -0.7;
  make_record(true, 0.0, 3.0, w, phi);
  EXPECT_DOUBLE_EQ(value(), 3.0 * std::sin(phi));
  // 2000 steps of 50 us: six cycles, the angle wrapped at every one.
  for (int k = 1; k <= 2000; ++k) {
    net_next_step();
    ASSERT_NEAR(value(), 3.0 * std::sin(w * TIME + phi), 1e-9) << "step " << k;
    // The stored angle leaves out phi, so it stays non-negative even with phi at -0.7.
    ASSERT_GE(STORF(kF + 7), 0.0);
    ASSERT_LE(STORF(kF + 7), 2.0 * std::numbers::pi);
  }
  // Asked again for the same instant, the source does not move on.
  const double again = value();
  EXPECT_EQ(again, value());
}

TEST(SineSource, FrequencyChangeBendsThePhaseWithoutAJump) {
  const double w1 = 300.0, w2 = 500.0;
  make_record(true, 0.0, 1.0, w1, 0.0);
  value();
  for (int k = 1; k <= 10; ++k) {
    net_next_step();
    value();
  }
  const double theta10 = STORF(kF + 7);
  STORF(kF + 4) = w2;
  net_next_step();
  value();
  // The angle grows by increments: 300 * 10 * 50 us = 0.15, then 500 * 50 us = 0.025 more, giving
  // 0.175. Taking w2 times the total time would jump to 0.275.
  EXPECT_NEAR(STORF(kF + 7), theta10 + w2 * DELT, 1e-14);
  EXPECT_NEAR(theta10, w1 * 10 * DELT, 1e-14);
}

// The three-phase form: three records in order, the b phase 120 degrees
// behind; a DC record ramps 0, 5, 10 over its ramp time.
TEST(SineSource, Pvsrc3PhasesAndDcRamp) {
  ModelBench b({.nodes = 4, .branches = 8, .storage = 64, .delt = 1.0e-3});
  int br[4];
  for (int k = 0; k < 4; ++k) {
    br[k] = net_add_rlc(1, 0, k + 1, 1.0, 0.0, 0.0);
    SOURCE(br[k], 1) = true;
    net_add_rlc(1, k + 1, 0, 1.0, 0.0, 0.0);
  }
  const double w = 2.0 * std::numbers::pi * 50.0, phi = 0.2;
  std::vector<double> dc;
  b.dynamics = [&] {
    PVSRC3(1, br[0], br[1], br[2], 0.0, true, 2.0, w, phi);
    PVSRC1(1, br[3], 0.1, false, 10.0, 0.0, 0.0);
  };
  // Four records of 8 reals, 6 integers and 1 logical each.
  b.dynamics_advance = {.storf = 32, .stori = 24, .storl = 4};
  double worst = 0.0;
  b.output = [&] {
    const double third = 2.0 * std::numbers::pi / 3.0;
    const double p[3] = {phi, phi - third, phi + third};
    for (int k = 0; k < 3; ++k) worst = std::fmax(worst, std::fabs(EBR(br[k], 1) - 2.0 * std::sin(w * TIME + p[k])));
    dc.push_back(EBR(br[3], 1));
  };
  b.run(150);
  ASSERT_FALSE(b.stopped()) << b.stop_name();
  EXPECT_LT(worst, 1e-10);
  // With 6 integers per record, the second phase starts at STORI(7) and the DC record, the fourth,
  // at STORI(19).
  EXPECT_EQ(THISBR(br[1], 1), 7);
  EXPECT_EQ(STORI(19), 0) << "DC record code";
  EXPECT_EQ(dc[0], 0.0);
  EXPECT_NEAR(dc[50], 5.0, 1e-12);
  for (std::size_t k = 100; k < dc.size(); ++k) ASSERT_EQ(dc[k], 10.0) << k;
}

TEST(SineSource, Pvsrc1RejectsABranchOutsideTheNetwork) {
  ModelBench b({.nodes = 1, .branches = 1});
  const int src = net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0);
  // The network has a single branch, so src + 1 lies outside it.
  b.dynamics = [&] { PVSRC1(1, src + 1, 0.0, true, 1.0, 1.0, 0.0); };
  b.run(2);
  EXPECT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "1PVSRC");
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
