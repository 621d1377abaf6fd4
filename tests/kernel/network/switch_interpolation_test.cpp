#include "kernel/network/switch_interpolation.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "kernel/network/branch_lists.h"
#include "kernel/network/storage_arrays.h"
#include "tests/kernel/network/switch_test_network.h"
#include "tests/support/console_capture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using swtest::branch;
using swtest::switch_branch;

class Interpol : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::make_network(2, 4);
    DELT = 0.5;
    ISTEP = 10;
    TIME = 5.0;
    TSOLVE = 4.5;
  }
  void TearDown() override { swtest::release_network(); }

  // One ordinary pass at the start of the step, with the branch lists the
  // step makes.
  void solve_pass() {
    BRANCH_LISTS(1);
    F = X = -7.0;
    INTERPOL(1, 0.0, F, X, false, false);
  }

  // Branch b to ground from node n: its voltage goes from vO at the latest
  // accepted point to vN in the pass, its current from iO to iN.
  static void quantities(int b, int n, double vO, double vN, double iO, double iN) {
    VNODE(n, 1) = vO;
    VSOL(n) = vN;
    CBR(b, 1) = iO;
    GEQ(b, 1) = 0.0;
    CCBR(b, 1) = iN;
  }

  double F = 0.0, X = 0.0;
};

// Kinds 2 and 13 test the branch current, the others the branch voltage;
// fractions by hand from the old and new values.
TEST_F(Interpol, FractionPerSwitchingKind) {
  struct Case {
    const char* what;
    int code;
    double thr, o, n, F;
  };
  using namespace swkind;
  const double none = kNoEvent;
  const Case cases[] = {
      {"current crossing: rises through thr", CURRENT_CROSSES, 0.0, -1.0, 3.0, 0.25},
      {"current crossing: falls through thr", CURRENT_CROSSES, 0.5, 2.0, -2.0, 0.375},
      {"current crossing: negative, tested alike", -CURRENT_CROSSES, 0.0, -1.0, 3.0, 0.25},
      {"current crossing: none", CURRENT_CROSSES, 0.0, 1.0, 2.0, none},
      {"current crossing: rising from exactly thr is at once", CURRENT_CROSSES, 0.0, 0.0, 3.0, 1e-4},
      {"current crossing: rising to exactly thr is none", CURRENT_CROSSES, 0.0, -1.0, 0.0, none},
      {"current rises above thr", CURRENT_RISES, 0.0, -1.0, 3.0, 0.25},
      {"current rises: already above at the accepted point", CURRENT_RISES, 0.0, 0.5, 3.0, 1e-4},
      {"current rises: within the tolerance above thr", CURRENT_RISES, 0.0, -1.0, 5e-11, none},
      {"current rises: falling current", CURRENT_RISES, 0.0, 3.0, -1.0, none},
      {"current falls below thr", CURRENT_FALLS, 0.0, 3.0, -1.0, 0.75},
      {"current falls: already below", CURRENT_FALLS, 0.0, -0.5, -1.0, 1e-4},
      {"current falls: within the tolerance below thr", CURRENT_FALLS, 0.0, 3.0, -5e-11, none},
      {"voltage rises above thr", VOLTAGE_RISES, 1.0, 0.0, 4.0, 0.25},
      {"voltage rises: already above", VOLTAGE_RISES, 1.0, 2.0, 4.0, 1e-4},
      {"voltage rises: falling voltage", VOLTAGE_RISES, 1.0, 4.0, 0.0, none},
      {"voltage falls below thr", VOLTAGE_FALLS, 1.0, 4.0, 0.0, 0.75},
      {"voltage falls: already below", VOLTAGE_FALLS, 1.0, 0.5, 0.0, 1e-4},
      {"voltage magnitude exceeds |thr|", VOLTAGE_EXCEEDS, -2.0, 1.0, -5.0, 0.25},
      {"voltage magnitude already above", VOLTAGE_EXCEEDS, 2.0, -3.0, 5.0, 1e-4},
      {"voltage magnitude: negative is no kind", -VOLTAGE_EXCEEDS, 2.0, 1.0, 5.0, none},
      {"voltage crossing: rises through thr", VOLTAGE_CROSSES, 0.5, -1.0, 1.0, 0.75},
      {"voltage crossing: negative, falls through thr", -VOLTAGE_CROSSES, 0.0, 3.0, -1.0, 0.75},
      {"voltage crossing: none", VOLTAGE_CROSSES, 0.0, 1.0, 2.0, none},
      {"operated, nothing pending", OPERATED, 0.0, -1.0, 3.0, none},
      {"no kind", NONE, 0.0, -1.0, 3.0, none},
      {"7 is no kind", 7, 0.0, -1.0, 3.0, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    swtest::release_network();
    SetUp();
    switch_branch(1, 1, 0);
    IORV(1, 1) = c.code;
    SWTHR(1, 1) = c.thr;
    const int k = std::abs(c.code);
    if (k == swkind::CURRENT_CROSSES || k == swkind::CURRENT_RISES)
      quantities(1, 1, 0.0, 0.0, c.o, c.n);
    else
      quantities(1, 1, c.o, c.n, 0.0, 0.0);
    solve_pass();
    EXPECT_DOUBLE_EQ(F, c.F);
    EXPECT_DOUBLE_EQ(SWEVENT(1, 1), c.F);
    EXPECT_DOUBLE_EQ(X, c.F <= 1.0 ? c.F : kNoEvent);
  }
}

TEST_F(Interpol, TimedEventInsideTheIntervalOnly) {
  struct Case {
    const char* what;
    double thr;
    bool resolution;
    double F;
  };
  const Case cases[] = {
      {"a quarter into the interval", 4.625, false, 0.25},    {"at the end of the step", 5.0, false, 1.0},
      {"at the start of the interval", 4.5, false, kNoEvent}, {"after the step", 5.25, false, kNoEvent},
      {"not in a re-solution pass", 4.625, true, kNoEvent},
  };
  switch_branch(1, 1, 0);
  IORV(1, 1) = -swkind::TIMED;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SWTHR(1, 1) = c.thr;
    INTERPOL(1, 0.0, F, X, false, c.resolution);
    EXPECT_DOUBLE_EQ(F, c.F);
  }
}

TEST_F(Interpol, OnlyPendingBranchesAreExamined) {
  switch_branch(1, 1, 0);
  IORV(1, 1) = swkind::VOLTAGE_RISES;
  quantities(1, 1, 0.0, 4.0, 0.0, 0.0);
  SWPEND(1) = false;
  SWEVENT(1, 1) = 0.7;
  solve_pass();
  EXPECT_EQ(F, kNoEvent);
  EXPECT_EQ(X, kNoEvent);
  EXPECT_EQ(SWEVENT(1, 1), 0.7) << "a branch not pending keeps its value";

  NSWITCH(1) = 0;
  solve_pass();
  EXPECT_EQ(F, kNoEvent);
  EXPECT_EQ(X, kNoEvent);
}

TEST_F(Interpol, EventsWithinTheGroupingToleranceGoTogether) {
  // Three voltage thresholds on the same node pair, the earliest listed last.
  const double thr[] = {0.3002, 0.30005, 0.3};
  for (int b = 1; b <= 3; ++b) {
    switch_branch(b, 1, 0);
    IORV(b, 1) = swkind::VOLTAGE_RISES;
    SWTHR(b, 1) = thr[b - 1];
  }
  VNODE(1, 1) = 0.0;
  VSOL(1) = 1.0;
  solve_pass();
  EXPECT_DOUBLE_EQ(F, 0.3);
  EXPECT_DOUBLE_EQ(X, 0.30005);
  EXPECT_DOUBLE_EQ(SWEVENT(1, 1), 0.3002) << "every pending branch keeps its own fraction";
}

TEST_F(Interpol, IdealBranchCurrentComesFromTheBalanceAtItsEnd) {
  // A closed ideal switch from node 1 to ground: the node voltage is 0 and
  // the branch takes the whole injection of node 1.
  switch_branch(1, 1, 0);
  IORV(1, 1) = swkind::CURRENT_RISES;
  SWTHR(1, 1) = 0.0;
  IDEALBR(1, 1) = true;
  IDEALSS(1) = true;
  quantities(1, 1, 0.0, 0.0, -1.0, 100.0);
  CINJ(1) = 3.0;
  solve_pass();
  EXPECT_DOUBLE_EQ(F, 0.25) << "the branch's own history term is not its current";
}

class ArresterInterpol : public Interpol {
 protected:
  // Segment breakpoints 0, 1, 2, 3 kV after three conductances and three
  // source voltages, from STOR(101) on.
  void SetUp() override {
    Interpol::SetUp();
    const int k0 = 100;
    for (int j = 0; j <= 3; ++j) STOR(k0 + 7 + j) = j;
    switch_branch(1, 1, 0);
    IORV(1, 1) = swkind::ARRESTER;
    GOFF(1, 1) = k0;
    EOFF(1, 1) = 3;
  }
};

TEST_F(ArresterInterpol, SegmentChangeAndItsDirection) {
  struct Case {
    const char* what;
    int s;
    double vO, vN, F;
    int d;
  };
  const Case cases[] = {
      {"middle segment, up", 0, 0.5, 1.5, 0.5, 1},
      {"middle segment, down", 0, -0.5, -1.5, 0.5, -1},
      {"middle segment, through zero to the negative side", 0, 0.5, -1.5, 0.75, -1},
      {"two segments at once: the first boundary", 0, 0.5, 2.5, 0.25, 1},
      {"segment 1, outward", 1, 1.5, 2.5, 0.5, 1},
      {"segment 1, inward", 1, 1.5, 0.5, 0.5, -1},
      {"segment -1, outward", -1, -1.5, -2.5, 0.5, -1},
      {"segment -1, inward", -1, -1.5, -0.5, 0.5, 1},
      {"same segment", 1, 1.5, 1.9, kNoEvent, 0},
      {"new voltage within 1e-10 of a breakpoint", 1, 1.5, 2.0 + 5e-11, kNoEvent, 0},
      {"old voltage on the lower breakpoint counts as present", 1, 1.0 - 5e-11, 1.8, kNoEvent, 0},
      {"beyond the last breakpoint is the last segment", 2, 2.5, 5.0, kNoEvent, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SWTHR(1, 1) = c.s;
    EON(1, 1) = 99.0;
    quantities(1, 1, c.vO, c.vN, 0.0, 0.0);
    solve_pass();
    EXPECT_DOUBLE_EQ(F, c.F);
    EXPECT_EQ(EON(1, 1), c.d);
  }
}

// A record no arrester has (a count, a table start or a segment that is no
// whole number in its range, as a corrupt store or another case's snapshot
// leaves it) stops the run, naming the value, before its table is read.
TEST_F(ArresterInterpol, ARecordNoArresterHasStopsTheRun) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Array<double, 2>& a;
    double value;
    const char* said;
  };
  const Case cases[] = {
      {EOFF, 1.0e19,
       "Surge arrester's number of segments (EOFF) = 0.1000000000000000E+20 is not a whole number "
       "from 1 to 66"},
      {EOFF, 0.0, "(EOFF) = 0.000000000000000 is not a whole number from 1 to 66"},
      {EOFF, 2.5, "(EOFF) = 2.500000000000000 is not"},
      {GOFF, -1.0e19,
       "Surge arrester's table start in STOR (GOFF) = -0.1000000000000000E+20 is not a whole number "
       "from 0 to 190"},
      {GOFF, 191.0, "(GOFF) = 191.0000000000000 is not a whole number from 0 to 190"},
      {SWTHR, 3.0, "Surge arrester's present segment (SWTHR) = 3.000000000000000 is not a whole number from -2 to 2"},
      {SWTHR, nan, "(SWTHR) = NaN is not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // The stop released the arrays: the network of the fixture again.
    SetUp();
    SWTHR(1, 1) = 0;
    c.a(1, 1) = c.value;
    quantities(1, 1, 0.5, 1.5, 0.0, 0.0);
    const std::string out = stop_output([this] { solve_pass(); });
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find(stopped_by("INTERPOL")), std::string::npos) << out;
  }
  // The largest start whose table ends at the store's end is one.
  SetUp();
  GOFF(1, 1) = 190;
  SWTHR(1, 1) = 0;
  quantities(1, 1, 0.5, 0.7, 0.0, 0.0);
  solve_pass();
  EXPECT_EQ(F, kNoEvent);
}

class PiecewiseInterpol : public Interpol {
 protected:
  // Record at RTCI(1): table from RTCF(1), three segments with current
  // breakpoints 0, 1, 2, 4 kA; branch 2 lies in parallel and carries 0.25 kA.
  void SetUp() override {
    Interpol::SetUp();
    const double R[] = {0.0, 1.0, 2.0, 4.0};
    for (int j = 0; j <= 3; ++j) RTCF(1 + j) = R[j];
    RTCF(11) = -100.0;  // last segment change long ago
    RTCI(1) = 1;
    RTCI(2) = 3;
    RTCI(5) = 2;
    switch_branch(1, 1, 0);
    IORV(1, 1) = swkind::PIECEWISE;
    THISBR(1, 1) = -1;
    branch(2, 1, 0);
    CBR(2, 1) = 0.25;
    GEQ(2, 1) = 0.0;
    CCBR(2, 1) = 0.25;
  }
  // Total currents of the pair (kA).
  static void currents(double iO, double iN) { quantities(1, 1, 0.0, 0.0, iO - 0.25, iN - 0.25); }
};

TEST_F(PiecewiseInterpol, SegmentChangeOfThePairCurrent) {
  struct Case {
    const char* what;
    int s;
    double iO, iN, F;
    int d;
  };
  const Case cases[] = {
      {"middle segment, up", 0, 0.5, 1.5, 0.5, 1},
      {"middle segment, down", 0, -0.5, -1.5, 0.5, -1},
      {"segment 1, outward", 1, 1.5, 2.5, 0.5, 1},
      {"segment 1, inward", 1, 1.5, 0.5, 0.5, -1},
      {"segment -1, inward", -1, -1.5, -0.5, 0.5, 1},
      {"same segment", 1, 1.5, 1.9, kNoEvent, 0},
      {"within 1 % of the first breakpoint of a bound", 1, 1.5, 2.005, kNoEvent, 0},
      {"outermost segment, growing further", 2, 3.0, 10.0, kNoEvent, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RTCI(3) = c.s;
    RTCI(4) = 7;
    currents(c.iO, c.iN);
    solve_pass();
    EXPECT_DOUBLE_EQ(F, c.F);
    EXPECT_EQ(RTCI(4), c.d);
  }
}

TEST_F(PiecewiseInterpol, ImmediateReversalAfterAChangeIsIgnored) {
  // Segment 1, current falling just through its lower bound right at the
  // start of an interval that began 0.0004 step after the last change.
  struct Case {
    const char* what;
    int previous;
    double last_change, F;
    int d;
  };
  const double f = 0.0005 / 0.5005;
  const Case cases[] = {
      {"reversal within 0.001 step", 1, 10.4996, kNoEvent, 0},
      {"same direction as before", -1, 10.4996, f, -1},
      {"long after the last change", 1, 9.0, f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RTCI(3) = 1;
    RTCI(4) = c.previous;
    RTCF(11) = c.last_change;
    currents(1.0005, 0.5);
    F = X = -7.0;
    INTERPOL(1, 0.5, F, X, false, false);
    EXPECT_NEAR(F, c.F, 1e-15);
    EXPECT_EQ(RTCI(4), c.d);
  }
}

TEST_F(PiecewiseInterpol, ItsToleranceDoesNotReachLaterBranches) {
  // Examined after the piecewise-linear branch, a voltage threshold keeps
  // its own 1e-10 tolerance rather than 1 % of the first breakpoint.
  RTCI(3) = 1;
  currents(1.5, 1.9);
  switch_branch(3, 2, 0);
  IORV(3, 1) = swkind::VOLTAGE_RISES;
  SWTHR(3, 1) = 1.0;
  VNODE(2, 1) = 0.0;
  VSOL(2) = 1.005;
  solve_pass();
  EXPECT_EQ(SWEVENT(1, 1), kNoEvent);
  EXPECT_NEAR(F, 1.0 / 1.005, 1e-15);
}

TEST(InterpFrac, LimitedFractionOfTheCrossing) {
  struct Case {
    double a, b, c, f;
  };
  const Case cases[] = {
      {-1.0, 3.0, 0.0, 0.25}, {1.0, 1.0 + 5e-11, 0.0, 1.0}, {1.0, 1.0 + 2e-10, 0.5, 0.0}, {0.0, 1.0, 2.0, 1.0},
      {0.0, 1.0, -1.0, 0.0},  {0.0, 1.0, 0.0, 0.0},         {2.0, -2.0, 0.5, 0.375},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(INTERP_FRAC(c.a, c.b, c.c), c.f) << c.a << " " << c.b << " " << c.c;
}

TEST(InterpAdj, MovesTheFractionTowardsTheLevel) {
  // a goes from 0 to 2 and b stays 0: at f = 0.5 their difference is 1.0.
  double f = 0.5;
  INTERP_ADJ(f, 0.1, 0.0, 2.0, 0.0, 0.0, 1.5);
  EXPECT_DOUBLE_EQ(f, 0.4);
  f = 0.5;
  INTERP_ADJ(f, 0.1, 0.0, 2.0, 0.0, 0.0, 0.5);
  EXPECT_DOUBLE_EQ(f, 0.5) << "difference already past the level";
  f = 0.5;
  INTERP_ADJ(f, 10.0, 0.0, 2.0, 0.0, 0.0, 1.5);
  EXPECT_DOUBLE_EQ(f, 1e-4);
  f = 0.5;
  INTERP_ADJ(f, 0.1, 2.0, 0.0, 0.0, 0.0, 0.5);
  EXPECT_DOUBLE_EQ(f, 0.6) << "falling difference above the level";
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
