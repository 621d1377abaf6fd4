#include "models/transformers/transformer_step.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "kernel/base/fatal_stop.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/network_fixture.h"

namespace {

using ::testing::HasSubstr;

TEST(TransformerStep, WithoutTransformersHistoryIsMovedAndCleared) {
  net_setup({.nodes = 3, .subsys = 2});
  NBUS(1) = 3;
  for (int j = 1; j <= 3; ++j) {
    HISTNODE(j, 1) = 1.5 * j;
    HISTNODE(j, 2) = 7.0;
  }
  DSMDYN(1);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(HISTNODED(j, 1), 1.5 * j);
    EXPECT_EQ(HISTNODE(j, 1), 0.0);
    EXPECT_EQ(HISTNODE(j, 2), 7.0) << "other subsystems are untouched";
  }
}

// A two-winding transformer in subsystem 2 (stored with a negative number),
// winding 1 from node 1 to node 2, winding 2 from ground to node 3:
// h = G v + H i per winding, added at the first node, taken at the second.
TEST(TransformerStep, WindingHistoryIsInjectedAtTheWindingNodes) {
  net_setup({.nodes = 3, .subsys = 2, .windings = 2});
  NBUS(2) = 3;
  NXFMR = 1;
  NXFMR_SS(2) = 1;
  XFMR_SS(1) = -2;
  XFMR_NWDG(1) = 2;
  XFMR_SATFLAG(1) = 0;
  XFMR_NODE1(1, 1) = 1;
  XFMR_NODE2(1, 1) = 2;
  XFMR_NODE1(2, 1) = 0;
  XFMR_NODE2(2, 1) = 3;
  const double g[2][2] = {{0.4, -0.3}, {-0.3, 0.5}}, hm[2][2] = {{1.0, 0.1}, {0.2, 1.0}};
  for (int w = 1; w <= 2; ++w)
    for (int m = 1; m <= 2; ++m) {
      XFMR_GMAT(w, m, 1) = g[w - 1][m - 1];
      XFMR_HMAT(w, m, 1) = hm[w - 1][m - 1];
    }
  VNODE(1, 2) = 10.0;
  VNODE(2, 2) = 4.0;
  VNODE(3, 2) = -2.0;
  XFMR_IW(1, 1) = 1.0;
  XFMR_IW(2, 1) = -3.0;
  XFMR_IHIST(1, 1) = 0.25;
  HISTNODE(1, 2) = 99.0;

  DSMDYN(2);
  const double v1 = 6.0, v2 = 2.0;  // winding voltages
  const double h1 = 0.4 * v1 - 0.3 * v2 + 1.0 * 1.0 + 0.1 * -3.0;
  const double h2 = -0.3 * v1 + 0.5 * v2 + 0.2 * 1.0 + 1.0 * -3.0;
  EXPECT_DOUBLE_EQ(XFMR_IHIST(1, 1), h1);
  EXPECT_DOUBLE_EQ(XFMR_IHIST(2, 1), h2);
  EXPECT_EQ(XFMR_IHIST_OLD(1, 1), 0.25);
  EXPECT_DOUBLE_EQ(HISTNODE(1, 2), h1);
  EXPECT_DOUBLE_EQ(HISTNODE(2, 2), -h1);
  EXPECT_DOUBLE_EQ(HISTNODE(3, 2), -h2);
  EXPECT_EQ(HISTNODED(1, 2), 99.0);

  // Once more in the same step: the same injection, not twice as much.
  DSMDYN(2);
  EXPECT_DOUBLE_EQ(HISTNODE(1, 2), h1);
}

TEST(TransformerStep, MoreTransformersThanCountedStops) {
  net_setup({.nodes = 2, .subsys = 1, .trafos = 2});
  NBUS(1) = 2;
  NXFMR = 2;
  NXFMR_SS(1) = 1;
  XFMR_SS(1) = 1;
  XFMR_SS(2) = 1;
  XFMR_NWDG(1) = XFMR_NWDG(2) = 0;
  testing::internal::CaptureStdout();
  EXPECT_THROW(DSMDYN(1), FatalStop);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr(" ERROR during solution of transformers!\n"
                             " Transformer Subsystem Numbers are mis-aligned!\n"));
  EXPECT_THAT(out, HasSubstr("by DSMDYN"));
}

}  // namespace
