#include "kernel/network/variable_branches.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/base/fatal_stop.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/step_resets.h"
#include "kernel/network/subsystem_matrices.h"
#include "tests/kernel/network/switch_test_network.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

class VariableBranches : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::make_network(3, 4);
    swtest::branch(2, 3, 1);
    DELT = 50e-6;
    TIMEZERO = true;
    NHARM = 0;
  }
  void TearDown() override {
    swtest::release_network();
    TIMEZERO = false;
    NHARM = 0;
  }
};

TEST_F(VariableBranches, InitPlainResistor) {
  VARR_INIT(1, 2, 10.0, 0.0);
  for (double g : {GEQ(2, 1), GEQD(2, 1), GON(2, 1), GOFF(2, 1)}) EXPECT_DOUBLE_EQ(g, 0.1);
  EXPECT_FALSE(CAPACITR(2, 1));
  EXPECT_TRUE(RESISTOR(2, 1));
  EXPECT_FALSE(INDUCTOR(2, 1));
  EXPECT_FALSE(DEFRDBR(2, 1));
  EXPECT_EQ(BRANCH_R(2, 1), 10.0);
  ASSERT_EQ(NHARM, 1);
  EXPECT_EQ(HARM_KIND(1), 9);
  EXPECT_EQ(HARM_BR(1), 2);
  EXPECT_EQ(HARM_I2(1), 0);
  EXPECT_EQ(HARM_SS(1), 1);
}

TEST_F(VariableBranches, InitResistorInSeriesWithACapacitor) {
  // 100 uF at 50 us: the capacitor's companion resistance is
  // 50e-6 / (2 * 100e-6) = 0.25 ohm.
  INDUCTOR(2, 1) = true;
  VARR_INIT(1, 2, 10.0, 100.0);
  const double g = 1.0 / 10.25;
  EXPECT_DOUBLE_EQ(GEQ(2, 1), g);
  EXPECT_DOUBLE_EQ(GEQD(2, 1), g);
  EXPECT_DOUBLE_EQ(G2C(2, 1), 4.0);
  EXPECT_DOUBLE_EQ(RCG(2, 1), 0.25 / 10.25);
  EXPECT_DOUBLE_EQ(RSL(2, 1), 2.5 / 10.25);
  EXPECT_DOUBLE_EQ(BRANCH_C(2, 1), 1e-4);
  EXPECT_TRUE(CAPACITR(2, 1));
  EXPECT_FALSE(INDUCTOR(2, 1));
  EXPECT_EQ(BRANCH_R(2, 1), 10.0);
}

TEST_F(VariableBranches, InitWithoutResistanceLeavesTheBranchToItsModel) {
  GON(2, 1) = 7.0;
  GEQ(2, 1) = 3.0;
  VARR_INIT(1, 2, 0.0, 100.0);
  EXPECT_EQ(GEQ(2, 1), 0.0);
  EXPECT_TRUE(DEFRDBR(2, 1));
  EXPECT_EQ(GON(2, 1), 7.0);
  EXPECT_FALSE(RESISTOR(2, 1));
  EXPECT_EQ(NHARM, 1) << "registered all the same";
}

TEST_F(VariableBranches, InitOutsideTimeZeroChangesNothing) {
  TIMEZERO = false;
  GEQ(2, 1) = 3.0;
  VARR_INIT(1, 2, 10.0, 0.0);
  EXPECT_EQ(GEQ(2, 1), 3.0);
  EXPECT_FALSE(RESISTOR(2, 1));
  EXPECT_EQ(NHARM, 0);
}

// The new conductance reaches the stored matrix, which held the page's
// (branch 2 from node 3 to node 1: a pair's conductance stands off the
// diagonal in the branch form of time zero, and after the summed diagonal
// on both nodes' diagonals too); the rows are marked from the lower node.
TEST_F(VariableBranches, SetTakesTheNewConductanceIntoTheStoredMatrix) {
  const auto m = SSMAT_G(1);
  for (const bool summed : {false, true}) {
    SCOPED_TRACE(summed ? "summed diagonal" : "branch form");
    SSG_SUMMED = summed;
    GEQ(2, 1) = 0.5;
    m(3, 1) = m(1, 3) = 0.5;
    m(1, 1) = m(3, 3) = summed ? 0.5 : 0.0;
    MXINV(1) = 4;
    VARR_SET(1, 2, 4.0);
    EXPECT_EQ(GEQ(2, 1), 0.25);
    EXPECT_EQ(m(3, 1), 0.25);
    EXPECT_EQ(m(1, 3), 0.25);
    EXPECT_EQ(m(1, 1), summed ? 0.25 : 0.0);
    EXPECT_EQ(m(3, 3), summed ? 0.25 : 0.0);
    EXPECT_EQ(BRANCH_R(2, 1), 1.0);
    EXPECT_TRUE(RESISTOR(2, 1));
    EXPECT_TRUE(DEFRDBR(2, 1));
    EXPECT_EQ(MXINV(1), 1);
    VARR_SET(1, 2, 0.0);
    EXPECT_EQ(GEQ(2, 1), 0.0);
    EXPECT_EQ(m(3, 1), 0.0);
    VARR_SET(1, 2, -3.0);
    EXPECT_EQ(GEQ(2, 1), 0.0);
  }
  SSG_SUMMED = false;
}

// At time zero the set-up's conductance replaces the page's in the stored
// matrix too: a 1 ohm placeholder from node 3 to ground becomes 10 ohm in
// series with 100 uF, or nothing for a branch left to its model.
TEST_F(VariableBranches, InitReplacesThePagesConductanceInTheStoredMatrix) {
  const auto m = SSMAT_G(1);
  swtest::branch(2, 3, 0);
  for (const double r : {10.0, 0.0}) {
    SCOPED_TRACE(r);
    GEQ(2, 1) = 1.0;
    m(3, 3) = 1.0;
    VARR_INIT(1, 2, r, 100.0);
    EXPECT_DOUBLE_EQ(m(3, 3), r > 0.0 ? 1.0 / 10.25 : 0.0);
    EXPECT_DOUBLE_EQ(m(3, 3), GEQ(2, 1));
  }
}

// While the pattern is open (no factorisation yet in this run) a model
// places the entries it may move later, without a value and without
// marking a row (the pair of nodes 1 and 2 against node 3 and ground: the
// entries (1, 3) and (2, 3)). Once the matrix has been factorised, an entry
// so placed may be moved and placed again; one never placed stops the
// run.
TEST_F(VariableBranches, EntriesPlacedWhileThePatternIsOpenMayBeMovedLater) {
  const auto m = SSMAT_G(1);
  const auto pat = SSMAT_GPAT(1);
  SSG_SUMMED = true;
  NTRIANG(1) = 0;
  MODEL_PORT_PLACE(1, 1, 2, 3, 0);
  EXPECT_TRUE(pat(1, 3));
  EXPECT_TRUE(pat(2, 3));
  EXPECT_FALSE(pat(3, 1));
  EXPECT_FALSE(pat(1, 2));
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(m(r, c), 0.0);
  EXPECT_EQ(MXINV(1), 4) << "no row marked";
  EXPECT_EQ(MXLIN(1), 0);

  NTRIANG(1) = 1;
  MODEL_NODE_G(1, 2, 3, 0.5, true);
  EXPECT_EQ(m(2, 3), -0.5);
  EXPECT_EQ(MXLIN(1), 2);
  MODEL_NODE_PLACE(1, 1, 3);
  EXPECT_EQ(m(1, 3), 0.0);
  // The stop releases the matrices: nothing is read after it.
  SSG_SUMMED = false;
  CaptureStdout();
  EXPECT_THROW(MODEL_NODE_G(1, 1, 2, 0.5), FatalStop);
  const std::string out = GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("ERROR: A model moved the conductance between nodes"));
  EXPECT_THAT(out, HasSubstr("which no branch joins, after its first step"));
}

TEST_F(VariableBranches, HistoryCorrectionFromTheAcceptedVoltages) {
  // Branch 2 runs from node 3 to node 1: 5 kV - 2 kV across 0.5 S.
  VNODE(3, 1) = 5.0;
  VNODE(1, 1) = 2.0;
  GEQ(2, 1) = 0.5;
  CCBR(2, 1) = 1.0;
  VARR_HIST(1, 2);
  EXPECT_EQ(CCBR(2, 1), -0.5);
  swtest::branch(3, 0, 3);
  GEQ(3, 1) = 0.5;
  CCBR(3, 1) = 1.0;
  VARR_HIST(1, 3);
  EXPECT_EQ(CCBR(3, 1), 3.5) << "a ground end counts as 0 V";
}

TEST_F(VariableBranches, TheRegistryTakesTenThousandEntriesAndNoMore) {
  NHARM = HARM_MAX - 1;
  VARR_INIT(1, 2, 10.0, 0.0);
  EXPECT_EQ(NHARM, HARM_MAX);
  EXPECT_EQ(HARM_BR(HARM_MAX), 2);
  CaptureStdout();
  EXPECT_THROW(VARR_INIT(1, 2, 10.0, 0.0), FatalStop);
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), swtest::reference_line(6));
  EXPECT_THAT(out, HasSubstr("termination of KAVEL by VARR_INIT"));
  EXPECT_EQ(NHARM, HARM_MAX);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
