/*
 * Checks the support routines that models call: argument checks, voltage and current readers,
 * conversions and the component identifier. The network tests first build a network with the net_
 * helpers, which fill shared global arrays, then write voltages or currents into those arrays and
 * read them back through the accessors. Failing calls go through run, which turns a fatal stop
 * into a flag and keeps the printed text for comparison. One test goes through a full solution
 * pass, so there the order of the kernel calls matters.
 */
#include "kernel/network/model_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/injections.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/triangularise.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using ::testing::HasSubstr;

struct Captured {
  std::string out;
  bool stopped = false;
};

// Runs f with stdout captured. The capture ends after the catch, so the text printed before a
// FatalStop is returned just as it is for a normal return.
Captured run(const std::function<void()>& f) {
  Captured c;
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (const FatalStop&) {
    c.stopped = true;
  }
  c.out = testing::internal::GetCapturedStdout();
  return c;
}

// Two subsystems: subsystem 1 with nodes 1..2 and branches 1..3 (branch 3
// a switch), subsystem 2 empty.
void small_network() {
  // The dimensions exceed what is used: the checks report max node 2 and max branch 3, the counts
  // in use, not the 4 dimensioned here. The spare branch lets a test add one parallel to branch 1.
  net_setup({.nodes = 4, .branches = 4, .subsys = 2});
  net_add_rlc(1, 1, 2, 1.0, 0.0, 0.0);
  net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0);
  net_add_switch(1, 1, 0, 1.0, 1.0e-6, true);
}

TEST(ArgumentChecks, FailuresPrintTheirLineAndStopUnderTheCallersName) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* line;
  };
  // Node and branch checks also reject a bad subsystem, and the switch check rejects a missing
  // branch before it looks for the switch attribute.
  const Case cases[] = {
      {"negative subsystem", [] { CHKSS("MYMODEL", -1); }, " Negative Subsystem Number: -1\n"},
      {"zero subsystem", [] { CHKNODE("MYMODEL", 1, 0); }, " Zero Subsystem Number\n"},
      {"subsystem too large", [] { CHKBRANCH("MYMODEL", 1, 3); }, " Current SS# (  3 ) is greater than max SS#   2\n"},
      {"negative node", [] { CHKNODE("MYMODEL", -4, 1); }, " Negative Node Number:   -4\n"},
      {"zero node", [] { CHKNODE("MYMODEL", 0, 1); }, " Zero Node Number\n"},
      {"node too large", [] { CHKNODE("MYMODEL", 3, 1); }, " Current Node# (    3 ) > max Node#    2 in SS  1\n"},
      {"zero branch", [] { CHKBRANCH("MYMODEL", 0, 1); }, " Zero Branch Number\n"},
      {"branch too large", [] { CHKBRANCH("MYMODEL", 7, 1); }, " Current Branch# (    7 ) > max Br#    3 in SS  1\n"},
      {"negative branch", [] { CHKBRANCH("MYMODEL", -2, 1); }, " Negative Branch #   -2 in SS  1\n"},
      {"not a switch", [] { CHKSWITCH("MYMODEL", 1, 1); },
       " Branch#    1 does not have a switch attribute.\n FROM and TO Nodes:     1     2\n"},
      {"switch check of a missing branch", [] { CHKSWITCH("MYMODEL", 9, 1); },
       " Current Branch# (    9 ) > max Br#    3 in SS  1\n"},
      {"discontinued", [] { DISCONTINUED("MYMODEL"); },
       " MYMODEL has been discontinued and cannot be supported\n"
       " See Migrating to KAVEL 3.1 section in on-line help\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    small_network();
    const Captured c = run(k.call);
    EXPECT_TRUE(c.stopped);
    // rfind with position 0 matches only at the start, so the specific message must come before
    // the termination report.
    EXPECT_EQ(c.out.rfind(k.line, 0), 0u) << c.out;
    // The name is padded with blanks to 12 characters, hence the five after MYMODEL.
    EXPECT_THAT(c.out, HasSubstr("ERROR: Abnormal termination of KAVEL by MYMODEL     \n"));
  }
}

TEST(ArgumentChecks, ValidNumbersPass) {
  small_network();
  const Captured c = run([] {
    // These are the upper limits: the last subsystem passes although it is empty, and branch 3 is
    // the switch.
    CHKSS("MYMODEL", 2);
    CHKNODE("MYMODEL", 2, 1);
    CHKBRANCH("MYMODEL", 3, 1);
    CHKSWITCH("MYMODEL", 3, 1);
  });
  EXPECT_FALSE(c.stopped);
  EXPECT_EQ(c.out, "");
}

TEST(Accessors, NodeAndBranchVoltagesReadGroundAsZero) {
  small_network();
  // VSOL and VNODE get different values so that a reader of the wrong array shows up: nodes 1 and
  // 2 differ by 2 in VSOL and by 3 in VNODE.
  VSOL(1) = 3.0;
  VSOL(2) = 1.0;
  VNODE(1, 1) = 5.0;
  VNODE(2, 1) = 2.0;
  EXPECT_EQ(NODEV(0), 0.0);
  EXPECT_EQ(NODEV(1), 3.0);
  EXPECT_EQ(NODEV_DIFF(1, 2), 2.0);
  EXPECT_EQ(NODEV_DIFF(0, 0), 0.0);
  EXPECT_EQ(NODEV_DIFF(0, 2), -1.0);
  EXPECT_EQ(SSNODEV(1, 0), 0.0);
  EXPECT_EQ(SSNODEV_DIFF(1, 1, 2), 3.0);
  EXPECT_EQ(SSNODEV_DIFF(1, 0, 0), 0.0);
  EXPECT_EQ(BRANCH_VOLTAGE(1, 1), 3.0);
  EXPECT_EQ(BRANCH_VOLTAGE(1, 2), 2.0);
  // CBR takes the branch first and the subsystem second; BRANCH_CBR takes them the other way
  // round.
  CBR(2, 1) = -4.5;
  EXPECT_EQ(BRANCH_CBR(1, 2), -4.5);
}

// The branch currents of a solved pass satisfy the current balance of
// every node: what leaves through the branches and the Norton conductance
// is what is injected.
TEST(Accessors, BranchCurrentsOfASolvedPassBalanceEveryNode) {
  net_setup({.nodes = 4, .branches = 10});
  net_add_rlc(1, 1, 2, 2.0, 0.01, 0.0, 1.5);
  net_add_rlc(1, 2, 3, 0.0, 0.0, 20.0);
  net_add_rlc(1, 3, 4, 1.0, 0.02, 30.0, -2.0);
  net_add_rlc(1, 4, 0, 5.0, 0.0, 0.0);
  net_add_rlc(1, 1, 0, 0.0, 0.05, 0.0);
  const int d = net_add_rlc(1, 2, 4, 3.0, 0.0, 0.0);
  // The branch's history current is left to the test, which supplies 0.7 on the next line.
  DEFRDBR(d, 1) = true;
  CCBR(d, 1) = 0.7;
  net_add_switch(1, 3, 0, 4.0, 1.0e-6, true);
  net_add_norton(1, 3, 0.2, 0.9);
  // The history values are arbitrary but differ by branch. The balance must hold for whatever
  // history the pass starts from, so they need not belong to an earlier solution.
  for (int b = 1; b <= NBRANCH(1); ++b) {
    CBR(b, 1) = 0.1 * b;
    V12L(b, 1) = INDUCTOR(b, 1) ? 0.3 * b : 0.0;
    V20L(b, 1) = CAPACITR(b, 1) ? -0.2 * b : 0.0;
  }
  CCNODE(2, 1) = 1.2;
  // The matrix is completed and factorised before the history currents are formed and injected;
  // the loop below needs the VSOL that this sequence leaves.
  net_time_zero_diagonal();
  ITRIANG(1);
  BRHIST(1);
  INJECT_SUBSYS_CURRENTS(1, 0.0, false, false, false);
  FORMRHS(1, 0.0, false, false, false);

  for (int j = 1; j <= 4; ++j) {
    double leaving = GNORTON(j, 1) * VSOL(j);
    for (int b = 1; b <= NBRANCH(1); ++b) {
      const double ib = BRANCH_CURRENT(1, b, 0.0, false, false);
      // Branch current counts positive from the IEF node to the IET node, so it leaves the first
      // and enters the second.
      if (IEF(b, 1) == j) leaving += ib;
      if (IET(b, 1) == j) leaving -= ib;
    }
    EXPECT_NEAR(leaving, CCNODE(j, 1) + CNORTON(j, 1), 1e-12) << "node " << j;
  }
}

TEST(Accessors, ObsoleteCdcCountsFromTheSecondNodeToTheFirst) {
  small_network();
  net_add_rlc(1, 2, 1, 4.0, 0.0, 0.0);  // branch 4, parallel to branch 1
  // Each branch carries a different current, so the result tells which branch was found and with
  // which sign.
  CBR(1, 1) = 2.0;
  CBR(2, 1) = 3.0;
  CBR(3, 1) = -1.0;
  CBR(4, 1) = 9.0;
  TIMEZERO = false;
  EXPECT_EQ(CDC(2, 1, 1), 2.0);   // branch 1 runs 1 -> 2
  EXPECT_EQ(CDC(1, 2, 1), -2.0);  // the first branch found wins
  EXPECT_EQ(CDC(2, 2, 1), 3.0);   // node 2 to ground: branch 2 runs 2 -> 0
  EXPECT_EQ(CDC(1, 1, 1), -1.0);  // the switch, 1 -> 0

  // At time zero the parallel pair draws a warning, yet the call still returns the first branch's
  // current and does not stop.
  TIMEZERO = true;
  Captured c = run([] { EXPECT_EQ(CDC(2, 1, 1), 2.0); });
  EXPECT_FALSE(c.stopped);
  EXPECT_THAT(c.out, HasSubstr(" Inappropriate use of obsolete function CDC\n"
                               " to measure current across parallel branches\n"
                               " between nodes:            2           1\n"
                               " Use CBR array to measure current through a branch\n"
                               " See KAVEL Help on Writing Your Own Model\n"));
  c = run([] { EXPECT_EQ(CDC(2, 2, 1), 3.0); });
  EXPECT_EQ(c.out, "") << "a single branch gives no warning";

  // Node 3 has no branch, so here the call stops the run under its own name.
  c = run([] { CDC(3, 1, 1); });
  EXPECT_TRUE(c.stopped);
  EXPECT_EQ(c.out.rfind(" No branch between nodes           3           1\n", 0), 0u) << c.out;
  EXPECT_THAT(c.out, HasSubstr("by CDC"));
}

TEST(Conversions, LogicalsTestTheLowestBit) {
  EXPECT_EQ(LOG2INT(Logical::raw(-1)), 1);
  EXPECT_EQ(LOG2INT(Logical::raw(1)), 1);
  // 2 is nonzero but its lowest bit is clear, so it reads as false; 3 below reads as true.
  EXPECT_EQ(LOG2INT(Logical::raw(2)), 0);
  EXPECT_EQ(LOG2REAL(Logical::raw(3)), 1.0);
  EXPECT_EQ(LOG2REAL(Logical::raw(0)), 0.0);
  // A true result is stored as -1, whatever nonzero integer it came from.
  EXPECT_EQ(INT2LOG(5).v, -1);
  EXPECT_EQ(INT2LOG(0).v, 0);
  // The results match rounding to the nearest integer first: 0.4 gives 0, while 0.5 and -0.6 give
  // nonzero values.
  EXPECT_EQ(REAL2LOG(0.4).v, 0);
  EXPECT_EQ(REAL2LOG(0.5).v, -1);
  EXPECT_EQ(REAL2LOG(-0.6).v, -1);
  // With the flag true only the low 15 bits remain: -1 becomes 32767, -32768 becomes 0 and 1234 is
  // unchanged. With it false the value passes through.
  EXPECT_EQ(I2_LOW15(-1, Logical(true)), 32767);
  EXPECT_EQ(I2_LOW15(-1, Logical(false)), -1);
  EXPECT_EQ(I2_LOW15(-32768, Logical(true)), 0);
  EXPECT_EQ(I2_LOW15(1234, Logical(true)), 1234);
}

TEST(Conversions, PolarHelpersUseTheStoredDegreeFactors) {
  // A vector this short counts as zero and gets angle 0, where a plain arctangent would give 90
  // degrees.
  EXPECT_EQ(CANG(0.0, 1.0e-21), 0.0);
  EXPECT_EQ(CANG(-1.0, 0.0), 180.0);
  EXPECT_EQ(CANG(0.0, -1.0), -90.0);
  EXPECT_NEAR(CANG(1.0, 1.0), 45.0, 1e-12);
  EXPECT_EQ(CMAG(3.0, 4.0), 5.0);
  // The stored factor 0.017453292519943 lies 2.95e-16 below pi/180, so
  // 60 degrees become an angle 1.77e-14 short of pi/3: by hand, 2 cos of it
  // is 1 + 2 sin(pi/3) x 1.77e-14 = 1 + 3.07e-14, where the exact factor
  // would give 1 to within 2.2e-16.
  EXPECT_NEAR(POLAR_RE(2.0, 60.0), 1.0 + 3.07e-14, 0.1e-14);
  // The short degree factor moves this result by only about 1.5e-14, well inside the tolerance, so
  // this line checks the sine and not the factor.
  EXPECT_NEAR(POLAR_IM(2.0, 30.0), 1.0, 1e-12);
}

TEST(ComponentId, SetcompidRecordsThePair) {
  SETCOMPID(3, 17);
  EXPECT_EQ(COMPID(1), 3);
  EXPECT_EQ(COMPID(2), 17);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
