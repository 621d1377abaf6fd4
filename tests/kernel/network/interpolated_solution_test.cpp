#include "kernel/network/interpolated_solution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/branch_lists.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using testing::HasSubstr;

// Console output of f, and whether it ended in the fatal stop.
std::string run_captured(const std::function<void()>& f, bool& stopped) {
  testing::internal::CaptureStdout();
  stopped = false;
  try {
    f();
  } catch (const FatalStop&) {
    stopped = true;
  }
  return testing::internal::GetCapturedStdout();
}

// The time-zero step of the network in the shared arrays, without
// interpolation.
void solve_time_zero() {
  INTERP(1) = false;
  REMCHAT(1) = false;
  reset_standin_network();
  install_standin_network(0);
  drive_run(0);
}

// Ideal branches take their currents from the balance at their free ends:
// an ideal source from ground (its current is the negated balance at its
// node), a chain of ideal branches in both directions, and a non-ideal
// switch branch at a node of the chain.
TEST(IdealCurrents, TreeOfIdealBranches) {
  net_setup({.nodes = 3, .branches = 6});
  const int src = net_add_ideal_source(1, 0, 1, 10.0);
  const int a = net_add_ideal(1, 1, 2);
  net_add_rlc(1, 2, 0, 5.0, 0.0, 0.0);
  const int c = net_add_ideal(1, 3, 2);
  net_add_rlc(1, 3, 0, 10.0, 0.0, 0.0);
  const int sw = net_add_switch(1, 2, 0, 0.1, 1.0e-6, true);
  solve_time_zero();
  EXPECT_NEAR(VNODE(3, 1), 10.0, 1e-12);
  EXPECT_NEAR(CBR(sw, 1), 1.0, 1e-12);
  EXPECT_NEAR(CBR(c, 1), -1.0, 1e-12) << "from node 3 to node 2";
  EXPECT_NEAR(CBR(a, 1), 4.0, 1e-12) << "2 kA in R, 1 kA in the switch, 1 kA on to node 3";
  EXPECT_NEAR(CBR(src, 1), 4.0, 1e-12);
}

// Two ideal branches in parallel make one loop, which is accepted: the one
// resolved first (the later one in branch order) takes the whole current.
TEST(IdealCurrents, ParallelPairFirstResolvedTakesAll) {
  net_setup({.nodes = 2, .branches = 4});
  net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0, 10.0);
  const int a = net_add_ideal(1, 1, 2);
  const int b = net_add_ideal(1, 1, 2);
  net_add_rlc(1, 2, 0, 4.0, 0.0, 0.0);
  solve_time_zero();
  EXPECT_NEAR(VNODE(2, 1), 8.0, 1e-12);
  EXPECT_NEAR(CBR(b, 1), 2.0, 1e-12);
  EXPECT_NEAR(CBR(a, 1), 0.0, 1e-12);

  // The single-branch query gives the same and keeps CBR as it is.
  CBR(b, 1) = -7.0;
  double cur = 0.0;
  IDLCUR(1, 1.0, b, cur, false, false);
  EXPECT_NEAR(cur, 2.0, 1e-12);
  EXPECT_EQ(CBR(b, 1), -7.0);
}

// Loops of ideal branches beyond one pair stop the run.
TEST(IdealCurrents, LoopsThatCannotBeResolvedStop) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> ideal;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"three in a ring", {{1, 2}, {2, 3}, {3, 1}}, {" IDLCUR: Ideal loop processing incomplete\n"}},
      {"three in parallel",
       {{1, 2}, {1, 2}, {1, 2}},
       {" MORE THAN            1  LOOPS ENTIRELY \n CONSISTING OF IDEAL CLOSED SWITCHES!\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net_setup({.nodes = 3, .branches = 8});
    net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0, 10.0);
    for (int j = 1; j <= 3; ++j) net_add_rlc(1, j, 0, 10.0, 0.0, 0.0);
    for (auto [p, q] : c.ideal) net_add_ideal(1, p, q);
    bool stopped = false;
    const std::string out = run_captured(solve_time_zero, stopped);
    EXPECT_TRUE(stopped);
    for (const std::string& l : c.lines) EXPECT_THAT(out, HasSubstr(l));
    EXPECT_THAT(out, HasSubstr("IDLCUR"));
  }
}

class Chatter : public testing::Test {
 protected:
  void SetUp() override {
    net_setup({.nodes = 1, .branches = 1});
    net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    RETRI(1) = false;
    CHATLEVEL(1) = 0.001;
    CHATPRT_ND(1, 1) = CHATPRT_BR(1, 1) = true;
    SCREENPLOT_ON = LINKED = false;
  }
  void TearDown() override { SCREENPLOT_ON = LINKED = false; }

  // One end-of-step test of node 1 going from its accepted voltage to x,
  // which is then accepted.
  int node_to(double x) {
    VSOL(1) = x;
    CHATTER(1, 1);
    VNODE(1, 1) = x;
    return CHATCNT_ND(1, 1);
  }
};

TEST_F(Chatter, SixLargeReversalsMarkTheSubsystem) {
  VNODE(1, 1) = 1.0;
  const int expected[] = {-1, 2, -3, 4, -5};
  double x = -1.0;
  for (int n : expected) {
    EXPECT_EQ(node_to(x), n);
    EXPECT_FALSE(RETRI(1));
    x = -x;
  }
  EXPECT_EQ(node_to(x), 0) << "the sixth reversal";
  EXPECT_TRUE(RETRI(1));
  // While the subsystem is marked the counts are held at zero.
  EXPECT_EQ(node_to(-x), 0);
}

TEST_F(Chatter, SmallReversalsAndSteadyValuesDoNotCount) {
  VNODE(1, 1) = 0.0005;
  for (int k = 0; k < 10; ++k) EXPECT_EQ(node_to(k % 2 == 0 ? -0.0005 : 0.0005), k % 2 == 0 ? -1 : 1);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(node_to(0.0005), 1);
  EXPECT_FALSE(RETRI(1));
}

// The line of a chattering node or branch: only with the console plot on
// or a linked run, once per node or branch and run; modes other than 1 and
// 2 count without a line.
TEST_F(Chatter, ReportLines) {
  struct Case {
    const char* name;
    int mode;
    bool plot, linked;
    std::string line;
  };
  const Case cases[] = {
      {"node, console plot", 1, true, false, "Voltage chatter:        SS#  1 Node#    1\n"},
      {"node, linked", 1, false, true, "Voltage chatter:        SS#  1 Node#    1\n"},
      {"node, neither", 1, false, false, ""},
      {"branch, console plot", 2, true, false, "Current chatter:        SS#  1   Br#    1\n"},
      {"other mode", 7, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SCREENPLOT_ON = c.plot;
    LINKED = c.linked;
    double o = 1.0;
    testing::internal::CaptureStdout();
    for (int k = 0; k < 12; ++k) {
      RETRI(1) = false;
      if (c.mode == 1) {
        VNODE(1, 1) = o;
        VSOL(1) = -o;
      } else {
        CBR(1, 1) = o;
        CBRWORK(1) = -o;
      }
      CHATTER(1, c.mode);
      o = -o;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << "twelve reversals, one line";
  }
}

// The branch test in the step-end pass: branches are counted in their
// number order whatever list they are solved in, the first to reach six
// large reversals is reported and holds its count and the later ones at
// zero, the earlier ones keep theirs, and every current is accepted.
TEST_F(Chatter, BranchesOfEveryKindInOnePass) {
  net_setup({.nodes = 1, .branches = 3});
  const int src = net_add_rlc(1, 1, 0, 1000.0, 0.0, 0.0, 1.0);  // a source: other list
  const int r = net_add_rlc(1, 1, 0, 0.1, 0.0, 0.0);            // resistive list
  const int rc = net_add_rlc(1, 1, 0, 0.1, 0.0, 1.0e9);         // R-C list, solved before r
  DETCHAT(1) = true;
  RETRI(1) = false;
  // Node swings of 0.8 are below the level; branch swings of 8 are above it.
  CHATLEVEL(1) = 0.5;
  for (int b = 1; b <= 3; ++b) CHATPRT_BR(b, 1) = true;
  SCREENPLOT_ON = true;
  BRANCH_LISTS(1);
  testing::internal::CaptureStdout();
  const int counts[][3] = {{1, 1, 1}, {-1, -2, -2}, {1, 3, 3}, {-1, -4, -4}, {1, 5, 5}, {-1, 0, 0}};
  double v = 0.4;
  for (const auto& c : counts) {
    VSOL(1) = v;
    INCALCVI(1, 0.0, 1.0, true, false, false, false);
    EXPECT_EQ(CHATCNT_BR(src, 1), c[0]);
    EXPECT_EQ(CHATCNT_BR(r, 1), c[1]);
    EXPECT_EQ(CHATCNT_BR(rc, 1), c[2]);
    EXPECT_DOUBLE_EQ(CBR(r, 1), 10.0 * v);
    EXPECT_DOUBLE_EQ(CBR(src, 1), 0.001 * (v + 1.0));
    v = -v;
  }
  EXPECT_TRUE(RETRI(1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Current chatter:        SS#  1   Br#    2\n");
}

// A pass interpolated at G = 0 leaves the accepted state where it was:
// voltages, currents and section voltages, and history terms at their
// values for the accepted point.
TEST(AcceptedState, InterpolationAtZeroKeepsTheAcceptedPoint) {
  net_setup({.nodes = 2, .branches = 3});
  net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0, 10.0);
  net_add_rlc(1, 1, 2, 2.0, 0.01, 50.0);
  net_add_rlc(1, 2, 0, 5.0, 0.02, 0.0);
  INTERP(1) = false;
  reset_standin_network();
  install_standin_network(3);
  drive_run(3);
  const double v1 = VNODE(1, 1), v2 = VNODE(2, 1);
  std::vector<double> cbr, v12, v20;
  for (int b = 1; b <= 3; ++b) {
    cbr.push_back(CBR(b, 1));
    v12.push_back(V12L(b, 1));
    v20.push_back(V20L(b, 1));
  }
  VSOL(1) = 123.0;
  VSOL(2) = -45.0;
  INCALCVI(1, 0.4, 0.0, false, true, false, false);
  EXPECT_EQ(VNODE(1, 1), v1);
  EXPECT_EQ(VNODE(2, 1), v2);
  for (int b = 1; b <= 3; ++b) {
    EXPECT_EQ(CBR(b, 1), cbr[b - 1]);
    EXPECT_EQ(V12L(b, 1), v12[b - 1]);
    EXPECT_EQ(V20L(b, 1), v20[b - 1]);
    EXPECT_EQ(CCBR(b, 1), CCBRD(b, 1));
    EXPECT_EQ(CCL(b, 1), CCLD(b, 1));
    EXPECT_EQ(CCC(b, 1), CCCD(b, 1));
  }
  for (int j = 1; j <= 2; ++j) EXPECT_EQ(HISTNODE(j, 1), HISTNODED(j, 1));
}

// Arrester energy: the mean current times the mean voltage since the last
// update, times 1000, while counting is on; the time stamp moves always.
TEST(AcceptedState, ArresterEnergy) {
  struct Case {
    const char* name;
    double counting, stamp;
    double energy;
  };
  // 1 ohm at 2 kV: 2 kA; the last current and voltage were 1 kA and 1 kV.
  const Case cases[] = {
      {"counting", 1.0, 0.5e-3, 0.25 * 3.0 * 3.0 * 0.5e-3 * 1000.0},
      {"not counting", 0.0, 0.5e-3, 0.0},
      {"stamp ahead of the solution", 1.0, 2.0e-3, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net_setup({.nodes = 1, .branches = 1, .storage = 40});
    const int b = net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    IORV(b, 1) = swkind::ARRESTER;
    THISBR(b, 1) = 3;
    STORI(4) = 10;  // k
    STOR(11) = 20;  // m: energy block ends at 20
    STOR(12) = c.stamp;
    STOR(13) = c.counting;
    STOR(18) = 1.0;
    STOR(19) = 1.0;
    STOR(20) = 7.0;
    TSOLVE = 1.0e-3;
    VSOL(1) = 2.0;
    BRANCH_LISTS(1);  // as the subsystem's step makes them
    INCALCVI(1, 0.0, 1.0, false, false, false, false);
    EXPECT_DOUBLE_EQ(CBR(b, 1), 2.0);
    EXPECT_DOUBLE_EQ(STOR(20), 7.0 + c.energy);
    EXPECT_EQ(STOR(12), 1.0e-3);
    EXPECT_EQ(STOR(18), c.counting == 1.0 ? 2.0 : 1.0);
  }
}

// Winding currents of a transformer from the pass, and the interpolation
// of its history and saturation values.
TEST(AcceptedState, TransformerWindings) {
  net_setup({.nodes = 2, .branches = 2, .windings = 2, .trafos = 1});
  net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
  net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0);
  NXFMR = 1;
  XFMR_SS(1) = -1;
  NXFMR_SS(1) = 1;
  XFMR_NWDG(1) = 2;
  XFMR_NODE1(1, 1) = 1;
  XFMR_NODE2(1, 1) = 0;
  XFMR_NODE1(2, 1) = 2;
  XFMR_NODE2(2, 1) = 1;
  XFMR_GMAT(1, 1, 1) = 2.0;
  XFMR_GMAT(1, 2, 1) = -1.0;
  XFMR_GMAT(2, 1, 1) = -1.0;
  XFMR_GMAT(2, 2, 1) = 3.0;
  XFMR_SATFLAG(1) = 1;
  VSOL(1) = 4.0;
  VSOL(2) = 5.0;  // winding voltages 4 and 1
  for (int w = 1; w <= 2; ++w) {
    XFMR_IHIST(w, 1) = 1.0;
    XFMR_IHIST_OLD(w, 1) = 0.5;
    XFMR_ISAT(w, 1) = 2.0;
    XFMR_ISAT_OLD(w, 1) = 1.0;
    XFMR_SATW(w, 1) = 4.0;
    XFMR_SATW_OLD(w, 1) = 2.0;
    XFMR_IW(w, 1) = 0.0;
  }
  XFMR_SATV(23, 1) = 10.0;
  XFMR_SATV_OLD(23, 1) = 6.0;

  // Taken whole, from the present history (0.5 at the step's start).
  INCALCVI(1, 0.0, 1.0, false, false, false, false);
  EXPECT_DOUBLE_EQ(XFMR_IW(1, 1), 1.0 + 2.0 * 4.0 - 1.0 * 1.0);
  EXPECT_DOUBLE_EQ(XFMR_IW(2, 1), 1.0 - 4.0 + 3.0 * 1.0);
  INCALCVI(1, 0.0, 1.0, false, false, true, false);
  EXPECT_DOUBLE_EQ(XFMR_IW(1, 1), 0.5 + 7.0);

  // Interpolated half-way: the winding current from 0, the history and
  // saturation values from their previous ones.
  XFMR_IW(1, 1) = 0.0;
  INCALCVI(1, 0.0, 0.5, false, true, false, false);
  EXPECT_DOUBLE_EQ(XFMR_IW(1, 1), 4.0);
  EXPECT_DOUBLE_EQ(XFMR_IHIST(1, 1), 0.75);
  EXPECT_DOUBLE_EQ(XFMR_ISAT(1, 1), 1.5);
  EXPECT_DOUBLE_EQ(XFMR_SATW(1, 1), 3.0);
  EXPECT_DOUBLE_EQ(XFMR_SATW_OLD(1, 1), 3.0);
  EXPECT_DOUBLE_EQ(XFMR_SATV(23, 1), 8.0);

  // More transformers in the subsystem than counted stop the run.
  net_setup({.nodes = 2, .branches = 2, .windings = 2, .trafos = 2});
  NXFMR = 2;
  XFMR_SS(1) = XFMR_SS(2) = 1;
  NXFMR_SS(1) = 1;
  bool stopped = false;
  const std::string out = run_captured([] { INCALCVI(1, 0.0, 1.0, false, false, false, false); }, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_THAT(out, HasSubstr(" ERROR during solution of transformers!\n"
                             " Transformer Subsystem Numbers are mis-aligned!\n"));
  EXPECT_THAT(out, HasSubstr("INCALCVI"));
  NXFMR = 0;
}

TEST(SubsystemFlags, SetFromOnes) {
  net_setup({.nodes = 1, .branches = 1, .subsys = 2});
  SET_SSFLAGS(2, 1, 0);
  EXPECT_TRUE(INTERP(2));
  EXPECT_FALSE(REMCHAT(2));
  SET_SSFLAGS(2, 2, 1);
  EXPECT_FALSE(INTERP(2));
  EXPECT_TRUE(REMCHAT(2));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
