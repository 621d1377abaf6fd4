/*
 * Checks how switching branches are set up, opened, closed and moved between segments. SWITCH_INIT
 * stores the ON and OFF values of a branch, BRANCH_ON and BRANCH_OFF copy one set into the active
 * values, and SWITCHBR executes the pending events whose fraction in SWEVENT has been reached.
 * What SWITCHBR does depends on the branch: a plain switch toggles, a device also arms its next
 * event, and arresters and piecewise-linear branches step to a neighbouring segment. All of them
 * work on global arrays, so the network must be made before any branch is described and released
 * afterwards.
 */
#include "kernel/network/switch_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "kernel/base/fatal_stop.h"
#include "tests/kernel/network/switch_test_network.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using swtest::reference_line;
using swtest::switch_branch;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The step values feed expected results further down: half of DELT gives the piecewise
// conductance, ISTEP plus the fraction gives the time of a segment change, and TSOLVE is the stamp
// written for devices. Tests that need a clean network per case release it and call SetUp again.
class SwitchServices : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::make_network(7, 6);
    DELT = 50e-6;
    ISTEP = 10;
    TSOLVE = 4.625;
  }
  void TearDown() override { swtest::release_network(); }
};

// MXINV only moves down: it becomes the smaller of its old value and the lowest non-zero node. For
// {5, 4, 0} the zero is passed over and min(5, 4) = 4 results; for {3, 4, 0} the 3 stays. Two zero
// nodes give 0.
TEST_F(SwitchServices, MarkRefactorLowersToTheSmallerNonZeroNode) {
  struct Case {
    int mxinv, p, q, expected;
  };
  const Case cases[] = {
      {5, 7, 3, 3}, {5, 3, 7, 3}, {5, 4, 0, 4}, {3, 4, 0, 3}, {8, 0, 6, 6}, {5, 6, 7, 5}, {5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    MXINV(1) = c.mxinv;
    MARK_REFACTOR(1, c.p, c.q);
    EXPECT_EQ(MXINV(1), c.expected) << c.mxinv << " " << c.p << " " << c.q;
  }
}

// Opening copies GOFF and EOFF, closing copies GON and EON, into GEQ and into both EBR and EBRD.
// The last two arguments become the next event kind and its threshold, so a caller decides with
// the same call what the branch waits for.
TEST_F(SwitchServices, BranchOffAndOnCopyTheStateValues) {
  switch_branch(1, 5, 3);
  GON(1, 1) = 100.0;
  GOFF(1, 1) = 1e-6;
  EON(1, 1) = -1.0;
  EOFF(1, 1) = 0.0;

  BRANCH_OFF(1, 1, swkind::CURRENT_RISES, 0.2);
  EXPECT_TRUE(OPENBR(1, 1));
  EXPECT_EQ(GEQ(1, 1), 1e-6);
  EXPECT_EQ(EBR(1, 1), 0.0);
  EXPECT_EQ(EBRD(1, 1), 0.0);
  EXPECT_FALSE(SOURCE(1, 1));
  EXPECT_EQ(IORV(1, 1), swkind::CURRENT_RISES);
  EXPECT_EQ(SWTHR(1, 1), 0.2);
  EXPECT_FALSE(IDEALBR(1, 1));
  EXPECT_EQ(MXINV(1), 3);

  // Raised above both nodes, so that the 3 expected below can only come from BRANCH_ON itself.
  MXINV(1) = 8;
  IDEALBR(1, 1) = true;  // a non-zero ON conductance leaves the flag alone
  BRANCH_ON(1, 1, swkind::OPERATED, 0.0);
  EXPECT_FALSE(OPENBR(1, 1));
  EXPECT_EQ(GEQ(1, 1), 100.0);
  EXPECT_EQ(EBR(1, 1), -1.0);
  EXPECT_EQ(EBRD(1, 1), -1.0);
  EXPECT_TRUE(SOURCE(1, 1));
  EXPECT_EQ(IORV(1, 1), swkind::OPERATED);
  EXPECT_EQ(SWTHR(1, 1), 0.0);
  EXPECT_TRUE(IDEALBR(1, 1));
  EXPECT_EQ(MXINV(1), 3);

  // An ideal ON state makes the closed branch ideal; opening clears it.
  GON(1, 1) = 0.0;
  // Cleared by hand, because the flag is still true from the check above and would hide whether
  // BRANCH_ON sets it.
  IDEALBR(1, 1) = false;
  BRANCH_ON(1, 1, swkind::OPERATED, 0.0);
  EXPECT_TRUE(IDEALBR(1, 1));
  BRANCH_OFF(1, 1, swkind::OPERATED, 0.0);
  EXPECT_FALSE(IDEALBR(1, 1));
}

// The limit in the cases is 1e-20 in magnitude, and it is exclusive: 1e-20 gives no source,
// 1.5e-20 does. The sign does not matter, and opening and closing apply the same limit.
TEST_F(SwitchServices, SourceFlagNeedsMoreThan1e20) {
  switch_branch(1, 1, 0);
  const struct {
    double e;
    bool source;
  } cases[] = {{0.0, false}, {1e-20, false}, {-1e-20, false}, {1.5e-20, true}, {-2e-20, true}, {230.0, true}};
  for (const auto& c : cases) {
    EOFF(1, 1) = c.e;
    EON(1, 1) = c.e;
    BRANCH_OFF(1, 1, swkind::OPERATED, 0.0);
    EXPECT_EQ(static_cast<bool>(SOURCE(1, 1)), c.source) << c.e;
    BRANCH_ON(1, 1, swkind::OPERATED, 0.0);
    EXPECT_EQ(static_cast<bool>(SOURCE(1, 1)), c.source) << c.e;
  }
}

TEST_F(SwitchServices, SwitchInitStartsEverySwitchOpen) {
  switch_branch(2, 4, 2);
  MXINV(1) = 5;
  GEQ(2, 1) = 50.0;  // conductance from the branch data: a closed branch
  SWTHR(2, 1) = 3.0;
  // Called with -2, it works on branch 2 and stores the source voltages 1.0 and 2.0 as -1.0 and
  // -2.0. The resistances become conductances: 1 / 0.01 = 100 and 1 / 1e6 = 1e-6.
  SWITCH_INIT(1, -2, 0.01, 1.0e6, 1.0, 2.0, "BRK_A");
  EXPECT_EQ(GOFF(2, 1), 1.0e-6);
  EXPECT_EQ(GON(2, 1), 100.0);
  EXPECT_EQ(EON(2, 1), -1.0);
  EXPECT_EQ(EOFF(2, 1), -2.0);
  EXPECT_TRUE(OPENBR(2, 1));
  EXPECT_EQ(GEQ(2, 1), 1.0e-6);
  EXPECT_EQ(EBR(2, 1), -2.0);
  EXPECT_EQ(EBRD(2, 1), -2.0);
  EXPECT_TRUE(SOURCE(2, 1));
  EXPECT_EQ(IORV(2, 1), swkind::OPERATED);
  EXPECT_EQ(SWTHR(2, 1), 0.0);
  EXPECT_EQ(SWEVENT(2, 1), kNoEvent);
  EXPECT_FALSE(IDEALBR(2, 1));
  EXPECT_FALSE(IDEALSS(1));
  // The branch joins nodes 4 and 2, so MXINV drops from 5 to 2.
  EXPECT_EQ(MXINV(1), 2);
}

TEST_F(SwitchServices, SwitchInitIdealOnStateBelowTheShortCircuitResistance) {
  // Default SHORT_CIRCUIT: 1 / GSHORT = 1e-8 ohm.
  const struct {
    // The comparison is strict and signed: 5e-9 and -5e-9 are below 1e-8 and count as ideal, while
    // 1e-8 itself gets the conductance 1e8. An ideal ON state is kept as GON = 0, the value
    // BRANCH_ON later recognises.
    double ron;
    bool ideal;
  } cases[] = {{0.0, true}, {5e-9, true}, {-5e-9, true}, {1e-8, false}, {0.5, false}};
  for (const auto& c : cases) {
    switch_branch(1, 1, 0);
    // Reset for each case, so a true seen below was set by this call and not left by an earlier
    // case.
    IDEALSS(1) = false;
    SWITCH_INIT(1, 1, c.ron, 1.0e6, 0.0, 0.0, "FAULT3");
    EXPECT_EQ(GON(1, 1), c.ideal ? 0.0 : 1.0 / c.ron) << c.ron;
    // IDEALSS already says that the subsystem has a switch with an ideal ON state, whereas IDEALBR
    // stays false until the branch really closes.
    EXPECT_EQ(static_cast<bool>(IDEALSS(1)), c.ideal) << c.ron;
    EXPECT_TRUE(OPENBR(1, 1)) << "the switch starts open";
    EXPECT_FALSE(IDEALBR(1, 1));
    EXPECT_FALSE(SOURCE(1, 1));
  }
}

// The ON resistance must be below the OFF resistance; equal values stop the run as well. In the
// third case GSHORT = 1e-3 means a short-circuit resistance of 1000 ohm, which is above the OFF
// resistance of 500 ohm.
TEST_F(SwitchServices, SwitchInitStopsOnBadResistances) {
  struct Case {
    double ron, roff, gshort;
    int line;
  };
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Not a finite number: a NaN ON resistance would pass for an ideal one,
  // an infinite OFF resistance for an open circuit of no conductance.
  const Case cases[] = {{1.0e6, 1.0e6, 1.0e8, 1}, {2.0, 1.0, 1.0e8, 1}, {0.1, 500.0, 1.0e-3, 2}, {nan, 1.0e6, 1.0e8, 7},
                        {inf, 1.0e6, 1.0e8, 7},   {0.1, inf, 1.0e8, 8}, {0.1, nan, 1.0e8, 8}};
  for (const Case& c : cases) {
    swtest::release_network();
    SetUp();
    switch_branch(1, 1, 0);
    GSHORT(1) = c.gshort;
    // Capturing has to begin before the call and end after the exception is caught, since the
    // message is printed before FatalStop reaches the test.
    CaptureStdout();
    EXPECT_THROW(SWITCH_INIT(1, 1, c.ron, c.roff, 0.0, 0.0, "BRK_A"), FatalStop);
    const std::string out = GetCapturedStdout();
    // Only the first line is compared, newline included; the termination notice is checked
    // separately. Without any newline, npos + 1 wraps to 0 and the comparison is made with an
    // empty string.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), reference_line(c.line)) << c.ron << " " << c.roff;
    EXPECT_THAT(out, HasSubstr("termination of KAVEL by BRK_A"));
  }
}

TEST_F(SwitchServices, SwitchInitStopsOnABranchWithoutSwitchAttribute) {
  // Made with branch instead of switch_branch, so it lacks the switch attribute. The resistances
  // are good ones, which leaves the attribute as the reason for the stop.
  swtest::branch(1, 1, 0);
  CaptureStdout();
  EXPECT_THROW(SWITCH_INIT(1, 1, 0.01, 1.0e6, 0.0, 0.0, "BRK_B"), FatalStop);
  EXPECT_THAT(GetCapturedStdout(), HasSubstr("termination of KAVEL by BRK_B"));
}

TEST_F(SwitchServices, SwitchbrExecutesTheEventsDueAtF) {
  // 1: open, due exactly at F; 2: open, due just after F; 3: due but no
  // longer pending; 4: closed, due before F.
  for (int b = 1; b <= 4; ++b) {
    switch_branch(b, b, 0);
    GON(b, 1) = 10.0;
    GOFF(b, 1) = 1e-6;
    OPENBR(b, 1) = true;
    IORV(b, 1) = swkind::CURRENT_RISES;
  }
  SWEVENT(1, 1) = 0.3;
  SWEVENT(2, 1) = 0.30005;
  SWEVENT(3, 1) = 0.2;
  SWPEND(3) = false;
  SWEVENT(4, 1) = 0.1;
  OPENBR(4, 1) = false;
  // An event is due when its fraction is at most the one passed. At 0.3 branches 1 and 4 toggle
  // and branch 2 at 0.30005 waits; passing 0.30005 would take it along.
  SWITCHBR(1, 0.3);
  EXPECT_FALSE(OPENBR(1, 1));
  EXPECT_EQ(GEQ(1, 1), 10.0);
  EXPECT_EQ(IORV(1, 1), swkind::OPERATED);
  EXPECT_EQ(SWEVENT(1, 1), 0.3) << "the model reads the fraction at which its switch operated";
  EXPECT_TRUE(OPENBR(2, 1));
  EXPECT_EQ(IORV(2, 1), swkind::CURRENT_RISES);
  EXPECT_EQ(SWEVENT(2, 1), kNoEvent);
  EXPECT_TRUE(OPENBR(3, 1));
  // Branches that did not operate lose their fraction, even one no longer pending, so a model
  // cannot mistake an old value for an operation.
  EXPECT_EQ(SWEVENT(3, 1), kNoEvent);
  EXPECT_TRUE(OPENBR(4, 1));
  EXPECT_EQ(GEQ(4, 1), 1e-6);
  EXPECT_EQ(IORV(4, 1), swkind::OPERATED);
  // Branches 1 and 4 go from nodes 1 and 4 to ground, and the lower node decides.
  EXPECT_EQ(MXINV(1), 1);
}

// Offsets in the record are relative to block starts: STORF(12) and STORF(13) are 11 + 1 and 11 +
// 2, and the time stamps land in STOR(60) and STOR(61), which are 50 + 10 and 50 + 11.
class PeSwitch : public SwitchServices {
 protected:
  // Branch 3 with the record of a device of the given code at STORI(1):
  // STORF block from 11 (holding current 0.01 kA, forward voltage 0.7 kV),
  // STOR block from 50.
  void device(int code, bool conducting) {
    switch_branch(3, 3, 0);
    THISBR(3, 1) = 1;
    STORI(1) = code;
    STORI(3) = 11;
    STORI(8) = 50;
    STORF(12) = 0.01;
    STORF(13) = 0.7;
    // Zero makes the ON state ideal, so IDEALBR must follow the state of the device after each
    // switching.
    GON(3, 1) = 0.0;
    GOFF(3, 1) = 1e-6;
    OPENBR(3, 1) = !conducting;
    SWEVENT(3, 1) = 0.4;
    SWCOUNT(3) = 10;
  }
};

// Turning off stores the forward voltage as threshold and stamps slot 61; turning on stores the
// holding current and stamps slot 60. The threshold is written even where the kind is OPERATED and
// nothing tests it. Each execution takes one from SWCOUNT, here 10 to 9.
TEST_F(PeSwitch, TurnOffAndTurnOn) {
  struct Case {
    const char* what;
    int code;
    bool conducting;
    int iorv;
    double thr;
    int stamp;  // STOR slot that receives TSOLVE
  };
  const Case cases[] = {
      {"a conducting diode waits for its forward voltage", 10, true, swkind::VOLTAGE_RISES, 0.7, 61},
      {"a conducting thyristor waits for its model", 11, true, swkind::OPERATED, 0.7, 61},
      {"a blocking IGBT waits for its current to fall", 13, false, swkind::CURRENT_FALLS, 0.01, 60},
      {"record codes up to 19 are devices", 19, true, swkind::OPERATED, 0.7, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    swtest::release_network();
    SetUp();
    device(c.code, c.conducting);
    SWITCHBR(1, 0.4);
    EXPECT_EQ(static_cast<bool>(OPENBR(3, 1)), c.conducting);
    EXPECT_EQ(IORV(3, 1), c.iorv);
    EXPECT_EQ(SWTHR(3, 1), c.thr);
    EXPECT_EQ(STOR(c.stamp), 4.625);
    EXPECT_EQ(STOR(c.stamp == 60 ? 61 : 60), 0.0);
    EXPECT_EQ(static_cast<bool>(IDEALBR(3, 1)), !c.conducting);
    EXPECT_EQ(SWCOUNT(3), 9);
    EXPECT_TRUE(SWPEND(3));
  }
}

TEST_F(PeSwitch, TenthExecutionInAStepReportsAndStillSwitches) {
  struct Case {
    int code;
    int count;
    int line;  // 0: nothing printed
  };
  // The same line for every device.
  const Case cases[] = {{10, 1, 5}, {16, 1, 5}, {13, 0, 5}, {11, 2, 0}};
  for (const Case& c : cases) {
    swtest::release_network();
    SetUp();
    device(c.code, true);
    SWCOUNT(3) = c.count;
    CaptureStdout();
    SWITCHBR(1, 0.4);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out, c.line ? reference_line(c.line) : "") << c.code;
    // The switching is carried out in the reporting case too; only further events of the branch
    // are suppressed.
    EXPECT_TRUE(OPENBR(3, 1));
    EXPECT_EQ(static_cast<bool>(SWPEND(3)), c.line == 0);
  }
}

class ArresterSwitch : public SwitchServices {
 protected:
  // Branch 1 from node 2 to ground; table from STOR(101): conductances of
  // segments 0..2, their source voltages (kV), breakpoints 0, 1, 2, 3 kV.
  void SetUp() override {
    // The base version comes first because it makes the arrays that the table is written into.
    SwitchServices::SetUp();
    const double table[] = {0.001, 0.01, 0.1, 0.0, 0.5, 1.2, 0.0, 1.0, 2.0, 3.0};
    for (int j = 0; j < 10; ++j) STOR(101 + j) = table[j];
    switch_branch(1, 2, 0);
    IORV(1, 1) = swkind::ARRESTER;
    // An arrester uses the switch fields differently: GOFF is the table offset, one below its
    // first entry, EOFF the number of segments, SWTHR the present segment, and EON the direction
    // until SWITCHBR replaces it with a source voltage.
    GOFF(1, 1) = 100;
    EOFF(1, 1) = 3;
    OPENBR(1, 1) = false;
    SWCOUNT(1) = 0;
  }
  void execute(int s, int d, double v) {
    SWTHR(1, 1) = s;
    // Must be set again before each execution, because the previous one left a source voltage
    // here.
    EON(1, 1) = d;
    VNODE(2, 1) = v;
    SWEVENT(1, 1) = 0.5;
    SWITCHBR(1, 0.5);
  }
};

TEST_F(ArresterSwitch, MovesToTheNeighbouringSegment) {
  struct Case {
    const char* what;
    int s, d;
    double v, g, e;
    int next;
  };
  // In the first case segment 1 + 1 = 2 takes conductance STOR(103) = 0.1 and source voltage
  // STOR(106) = 1.2. Tables hold the positive side only: the source is entered as -1.2 for
  // positive voltage and +1.2 for negative, and segment -2 reads the same entries as segment 2.
  const Case cases[] = {
      {"up from segment 1", 1, 1, 2.5, 0.1, -1.2, 2},
      {"down from segment -1", -1, -1, -2.5, 0.1, 1.2, -2},
      {"back to the middle", 1, -1, 0.9, 0.001, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MXINV(1) = 8;
    execute(c.s, c.d, c.v);
    EXPECT_FALSE(OPENBR(1, 1));
    EXPECT_EQ(GON(1, 1), c.g);
    EXPECT_EQ(GEQ(1, 1), c.g);
    EXPECT_EQ(EON(1, 1), c.e);
    EXPECT_EQ(EBR(1, 1), c.e);
    EXPECT_EQ(IORV(1, 1), swkind::ARRESTER);
    EXPECT_EQ(SWTHR(1, 1), c.next);
    EXPECT_EQ(MXINV(1), 2);
  }
}

TEST_F(ArresterSwitch, ReversalsAreCountedAndStoppedAtTen) {
  // Alternating directions from the middle segment: the count runs 0, -1,
  // 2, -3 ... ; the fifth reversal warns, the tenth ends the step's search.
  CaptureStdout();
  int s = 0;
  for (int n = 1; n <= 11; ++n) {
    // Odd passes go up and even ones down, so s swings between 0 and 1 and each pass after the
    // first is a reversal: eleven passes make ten.
    const int d = n % 2 == 1 ? 1 : -1;
    execute(s, d, 0.5 * d);
    s += d;
    EXPECT_EQ(static_cast<bool>(SWPEND(1)), n < 11) << n;
  }
  // The magnitude is the number of reversals, and in this sequence the sign goes with the last
  // direction: -1 after the first step down, +10 after the last step up.
  EXPECT_EQ(SWCOUNT(1), 10);
  EXPECT_EQ(GetCapturedStdout(), reference_line(3) + reference_line(4));
}

// Segment and direction live in RTCI(3) and RTCI(4) here, not in SWTHR and EON as for an arrester.
// The negative THISBR goes with a record in RTCI, where the devices above use a positive one for
// STORI.
class PiecewiseSwitch : public SwitchServices {
 protected:
  // Record at RTCI(1) with its table from RTCF(1): breakpoints 0, 1, 2, 4 kA,
  // segment inductances 1.0, 0.01 and 0.002 H; branch 2 in parallel.
  void SetUp() override {
    SwitchServices::SetUp();
    const double table[] = {0.0, 1.0, 2.0, 4.0, 1.0, 0.01, 0.002};
    for (int j = 0; j < 7; ++j) RTCF(1 + j) = table[j];
    RTCI(1) = 1;
    RTCI(2) = 3;
    RTCI(5) = 2;
    switch_branch(1, 4, 6);
    THISBR(1, 1) = -1;
    IORV(1, 1) = swkind::PIECEWISE;
    swtest::branch(2, 4, 6);
    // Branch 2 shares both nodes, so its conductance is part of what the pair presents and has to
    // be subtracted from the segment's value.
    GEQ(2, 1) = 0.0025;
    SWCOUNT(1) = 0;
  }
  void execute(int s, int d) {
    RTCI(3) = s;
    RTCI(4) = d;
    SWEVENT(1, 1) = 0.3;
    SWITCHBR(1, 0.3);
  }
};

TEST_F(PiecewiseSwitch, TakesTheConductanceOfTheNewSegment) {
  execute(1, 1);
  EXPECT_EQ(RTCI(3), 2);
  // 0.5 DELT / 0.002 H less the parallel branch's 0.0025 S.
  EXPECT_NEAR(GEQ(1, 1), 0.01, 1e-15);
  // The time of the change is kept in steps: ISTEP 10 plus the fraction 0.3.
  EXPECT_DOUBLE_EQ(RTCF(11), 10.3);
  EXPECT_EQ(MXINV(1), 4);
  EXPECT_EQ(SWCOUNT(1), 0);

  // The direction is the same as before, so this is no reversal. The middle segment does not use
  // the formula above: branch 1 gets exactly 0 and the parallel branch alone carries the current.
  execute(-1, 1);
  EXPECT_EQ(RTCI(3), 0);
  EXPECT_EQ(GEQ(1, 1), 0.0) << "the middle segment";
}

// The count follows the same rule as for arresters, with the tenth reversal ending the search on
// pass 11, but neither the fifth nor the tenth prints anything.
TEST_F(PiecewiseSwitch, ReversalsStopTheSearchAtTenWithoutAMessage) {
  CaptureStdout();
  int s = 0;
  for (int n = 1; n <= 11; ++n) {
    const int d = n % 2 == 1 ? 1 : -1;
    execute(s, d);
    s += d;
    EXPECT_EQ(static_cast<bool>(SWPEND(1)), n < 11) << n;
  }
  EXPECT_EQ(GetCapturedStdout(), "");
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
