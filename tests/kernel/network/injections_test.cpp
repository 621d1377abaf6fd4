#include "kernel/network/injections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/branch_lists.h"
#include "kernel/network/interpolated_solution.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/triangularise.h"
#include "tests/support/network_fixture.h"
#include "tests/support/network_reference.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

struct Sample {
  double v, i;
};

std::vector<Sample> read_reference(const std::string& path) {
  std::ifstream in(path);
  std::vector<Sample> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int k;
    Sample s;
    ls >> k >> s.v >> s.i;
    out.push_back(s);
  }
  return out;
}

// A series R-L-C branch (2 ohm, 10 mH, 50 uF) across a sampled sine source,
// stepped through the history update, the injections, the solution and the
// accepted-state update of an ordinary pass taken whole, against SciPy's
// bilinear discretisation of its admittance.
TEST(BranchHistory, SeriesRlcFollowsTheBilinearDiscretisation) {
  const auto ref = read_reference(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/kernel/rlc_bilinear.txt");
  ASSERT_EQ(ref.size(), 401u);
  net_setup({.nodes = 1, .branches = 2, .delt = 50.0e-6});
  const int src = net_add_ideal_source(1, 0, 1, ref[0].v);
  const int rlc = net_add_rlc(1, 1, 0, 2.0, 0.01, 50.0);
  net_time_zero_diagonal();

  double peak = 0.0;
  for (const Sample& s : ref) peak = std::fmax(peak, std::fabs(s.i));
  for (std::size_t k = 0; k < ref.size(); ++k) {
    if (k > 0) net_next_step();
    EBR(src, 1) = ref[k].v;
    ITRIANG(1);
    BRHIST(1);
    INJECT_SUBSYS_CURRENTS(1, 0.0, false, false, false);
    FORMRHS(1, 0.0, false, false, false);
    INCALCVI(1, 0.0, 1.0, false, false, false, false);
    ASSERT_NEAR(VSOL(1), ref[k].v, 1e-12 * 10.0);
    ASSERT_NEAR(CBR(rlc, 1), ref[k].i, 1e-12 * peak) << "step " << k;
  }
}

// Every history update starts from zero: calling it again in the same step
// (as after a switching) gives the same node history, not twice as much.
TEST(BranchHistory, NodeHistoryIsRebuiltNotAccumulated) {
  net_setup({.nodes = 2, .branches = 3});
  const int l = net_add_rlc(1, 1, 2, 0.0, 0.1, 0.0);
  const int c = net_add_rlc(1, 2, 0, 0.0, 0.0, 10.0);
  CBR(l, 1) = 2.0;
  CBR(c, 1) = -1.0;
  V12L(l, 1) = 400.0;
  V20L(c, 1) = 5.0;
  BRANCH_LISTS(1);  // as the factorisation makes them
  BRHIST(1);
  const double h1 = HISTNODE(1, 1), h2 = HISTNODE(2, 1);
  // Inductor: 1/XL x v + i with XL = 2L/dt = 4000; capacitor: -(1/XC) v - i
  // with XC = dt/(2C) = 2.5.
  EXPECT_DOUBLE_EQ(h1, 400.0 / 4000.0 + 2.0);
  EXPECT_DOUBLE_EQ(h2, -(400.0 / 4000.0 + 2.0) + (-5.0 / 2.5 + 1.0));
  CCL(l, 1) = CCLD(l, 1);
  CCC(c, 1) = CCCD(c, 1);
  BRHIST(1);
  EXPECT_DOUBLE_EQ(HISTNODE(1, 1), h1);
  EXPECT_DOUBLE_EQ(HISTNODE(2, 1), h2);
  EXPECT_DOUBLE_EQ(HISTNODED(1, 1), h1) << "the previous interval's history is kept";
  EXPECT_DOUBLE_EQ(CCBRD(l, 1), CCBR(l, 1));
}

// Each node sums the histories of its branches in branch order, whatever
// kinds they are of and whichever way they point: with terms of 1e16 and 1
// the order decides the rounding, so the sums are compared bit for bit
// against one pass over the branches.
TEST(BranchHistory, EachNodeSumsItsBranchesInBranchOrder) {
  net_setup({.nodes = 3, .branches = 8});
  struct Row {
    int p, q;
    double r, l, c;
    double e;
    bool model;
    double i;  // branch current, the history's main term
  };
  const Row rows[] = {
      {1, 0, 0.0, 0.0, 10.0, 0.0, false, 1.0e16},   // C
      {1, 2, 0.0, 0.1, 0.0, 0.0, false, 1.0},       // L
      {2, 0, 5.0, 0.0, 0.0, 0.0, false, 7.0},       // R: no history
      {2, 1, 1.0, 0.1, 10.0, 0.0, false, -1.0e16},  // L and C, pointing back
      {0, 3, 0.5, 0.2, 0.0, 2.0, false, 3.0},       // L with a source
      {3, 1, 0.0, 0.1, 0.0, 0.0, true, 5.0},        // model-driven
      {1, 3, 0.0, 0.0, 20.0, 0.0, false, 0.75},     // C
      {3, 2, 0.0, 0.3, 0.0, 0.0, false, 1.0e16},    // L
  };
  for (const Row& r : rows) {
    const int b = net_add_rlc(1, r.p, r.q, r.r, r.l, r.c, r.e);
    DEFRDBR(b, 1) = r.model;
    CBR(b, 1) = r.i;
    V12L(b, 1) = 0.25 * r.i;
    V20L(b, 1) = -0.5;
  }
  BRANCH_LISTS(1);
  BRHIST(1);
  double want[4] = {};
  for (int b = 1; b <= NBRANCH(1); ++b) {
    if (DEFRDBR(b, 1) || !(INDUCTOR(b, 1) || CAPACITR(b, 1))) continue;
    want[IEF(b, 1)] += CCBR(b, 1);
    want[IET(b, 1)] -= CCBR(b, 1);
  }
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(HISTNODE(j, 1), want[j]) << "node " << j;
}

// A branch whose model writes its history current is passed over.
TEST(BranchHistory, ModelSuppliedHistoryIsLeftAlone) {
  net_setup({.nodes = 1, .branches = 1});
  const int b = net_add_rlc(1, 1, 0, 0.0, 0.1, 0.0);
  DEFRDBR(b, 1) = true;
  CCBR(b, 1) = 7.0;
  CBR(b, 1) = 3.0;
  BRANCH_LISTS(1);
  BRHIST(1);
  EXPECT_EQ(CCBR(b, 1), 7.0);
  EXPECT_EQ(HISTNODE(1, 1), 0.0);
}

// Where in the step each injection is taken: line injection x, model
// history and source voltage of a branch, Norton current, each with a
// previous value 1 and a present value 3; E = 0.4.
TEST(Injections, ValuesAreTakenWhereThePassSolves) {
  net_setup({.nodes = 2, .branches = 2});
  const int b = net_add_rlc(1, 1, 2, 2.0, 0.0, 0.0, 3.0);  // G = 0.5
  net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0);
  DEFRDBR(b, 1) = true;
  EBRD(b, 1) = 1.0;
  CCBR(b, 1) = 3.0;
  CCBRD(b, 1) = 1.0;
  CCNODE(1, 1) = 3.0;
  CCNODED(1, 1) = 1.0;
  net_add_norton(1, 2, 0.1, 3.0);
  CNORTOND(2, 1) = 1.0;
  EXTRAP(1) = true;
  BRANCH_LISTS(1);  // as the step makes them from the flags

  struct Case {
    const char* name;
    bool interpolate, resolution, stepstart, changed;
    double line, branch, norton;  // the value each is taken at
  };
  const double E = 0.4;
  const Case cases[] = {
      {"ordinary", false, false, false, false, 3.0 + E * 2.0, 3.0, 3.0},
      {"ordinary interpolated", true, false, false, false, 3.0 + E * 2.0, 3.0 + E * 2.0, 3.0 + E * 2.0},
      {"re-solution", false, true, false, false, 1.0 + E * 2.0, 1.0, 1.0},
      {"re-solution interpolated", true, true, false, false, 1.0 + E * 2.0, 1.0 + E * 2.0, 1.0 + E * 2.0},
      {"step start", true, true, true, false, 1.0, 1.0, 1.0},
      {"step start, changed", true, true, true, true, 1.0, 3.0, 3.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BRCHG(b) = k.changed;
    NODECHG(2) = k.changed;
    INJECT_SUBSYS_CURRENTS(1, E, k.interpolate, k.resolution, k.stepstart);
    // Source term G e and history h flow from node 1 to node 2.
    const double s = k.branch + 0.5 * k.branch;
    EXPECT_DOUBLE_EQ(CINJ(1), k.line - s);
    EXPECT_DOUBLE_EQ(CINJ(2), s + k.norton);
  }
}

// Under EXTRAPOLATE a sine source is evaluated at the end of the interval
// being solved, TSOLVE + DELT; without it its values are extrapolated.
TEST(Injections, ComputedSourceIsEvaluatedAtTheEndOfTheInterval) {
  net_setup({.nodes = 1, .branches = 2});
  const int b = net_add_ideal_source(1, 0, 1, 0.0);
  net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
  // Record at STORI(5): AC, magnitude 2, 50 Hz, phase 0.3 rad.
  const int k = 5, h = 3, g = 10;
  STORI(k) = kComputedSourceCode;
  STORI(k + 1) = h;
  STORI(k + 2) = g;
  STORI(k + 4) = 1;
  STORI(k + 5) = b;
  STORL(h) = true;
  STORF(g + 3) = 2.0;
  STORF(g + 4) = 2.0 * std::numbers::pi * 50.0;
  STORF(g + 5) = 0.3;
  THISBR(b, 1) = k;
  net_time_zero_diagonal();
  ITRIANG(1);
  net_next_step();
  for (int s = 1; s <= 5; ++s) net_next_step();  // TSOLVE = 5 DELT
  STORF(g + 6) = TSOLVE;                         // last evaluated there, at angle 0
  EBRD(b, 1) = 0.0;

  EXTRAP(1) = true;
  INJECT_SUBSYS_CURRENTS(1, 0.0, false, false, false);
  FORMRHS(1, 0.0, false, false, false);
  const double expect = 2.0 * std::sin(2.0 * std::numbers::pi * 50.0 * DELT + 0.3);
  EXPECT_NEAR(EBR(b, 1), expect, 1e-13);
  EXPECT_NEAR(VSOL(1), expect, 1e-13);

  EXTRAP(1) = false;
  EBR(b, 1) = 1.0;
  EBRD(b, 1) = 0.5;
  INJECT_SUBSYS_CURRENTS(1, 0.4, true, false, false);
  FORMRHS(1, 0.4, true, false, false);
  EXPECT_DOUBLE_EQ(VSOL(1), 1.0 + 0.4 * 0.5) << "extrapolated, not evaluated";
  EXPECT_EQ(EBR(b, 1), 1.0);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
