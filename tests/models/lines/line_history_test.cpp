#include "models/lines/line_history.h"

#include <gtest/gtest.h>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "tests/support/network_fixture.h"

namespace {

// Two subsystems of three nodes, every line injection at 5, and a
// travelling-wave line and a phase-domain line of one conductor each
// between them.
class LineHistory : public testing::Test {
 protected:
  void SetUp() override {
    net_setup({.nodes = 3, .branches = 1, .subsys = 2});
    for (int s = 1; s <= 2; ++s) {
      net_add_rlc(s, 3, 0, 1.0, 0.0, 0.0);
      for (int n = 1; n <= 3; ++n) {
        CCNODE(n, s) = 5.0;
        CCNODED(n, s) = -1.0;
      }
    }
    NTLINE = 1;
    TL_NCOND(1) = 1;
    TL_SS1(1) = 1;
    TL_NODE1(1) = 2;
    TL_SS2(1) = 2;
    TL_NODE2(1) = 1;
    NTLINE_PH = 1;
    TLPH_NCOND(1) = 1;
    TLPH_SS1(1) = 1;
    TLPH_NODE1(1) = 3;
    TLPH_SS2(1) = 2;
    TLPH_NODE2(1) = 3;
    NTLINE_MFDTD = 0;
  }
  void TearDown() override { NTLINE = NTLINE_PH = NTLINE_MFDTD = 0; }
};

// The injections at the line ends are cleared every step for the line
// models to add theirs (none is built yet, so they stay 0 here); other
// nodes keep theirs.
TEST_F(LineHistory, LineEndsAreClearedOtherNodesKeepTheirs) {
  FIRSTSTEP = false;
  TLINE_HIST();
  const double expected[2][3] = {{5.0, 0.0, 0.0}, {0.0, 5.0, 0.0}};
  for (int s = 1; s <= 2; ++s)
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(CCNODE(n, s), expected[s - 1][n - 1]) << "node " << n << " subsystem " << s;
      EXPECT_EQ(CCNODED(n, s), -1.0) << "not the first step";
    }
}

// On the first step the previous injections are the present ones.
TEST_F(LineHistory, FirstStepHasNoEarlierInjections) {
  FIRSTSTEP = true;
  TLINE_HIST();
  for (int s = 1; s <= 2; ++s)
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(CCNODED(n, s), CCNODE(n, s));
}

}  // namespace
