#include "models/transformers/transformer_step.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/console_capture.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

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

// The step runs the saturation step of each saturable transformer of the
// subsystem and of no other: those integrate their winding voltages into
// limb fluxes (a type-3 core on its linear slope: no saturation current).
TEST(TransformerStep, SaturationStepRunsForTheSaturableTransformersOfTheSubsystem) {
  net_setup({.nodes = 2, .subsys = 2, .windings = 2, .trafos = 4});
  NBUS(1) = NBUS(2) = 2;
  NXFMR = 4;
  const int ss[4] = {2, 1, 1, 2}, sat[4] = {1, 0, 1, 1};
  for (int t = 1; t <= 4; ++t) {
    XFMR_SS(t) = -ss[t - 1];
    NXFMR_SS(ss[t - 1]) += 1;
    XFMR_SATFLAG(t) = sat[t - 1];
    XFMR_NWDG(t) = 2;
    XFMR_SATI2(t) = 5;
    XFMR_SATI3(t) = 3;
    XFMR_BH_SLOPE0(t) = 1.0;
    XFMR_SATP1(t) = XFMR_SATP2(t) = XFMR_SATP3(t) = XFMR_SATP4(t) = 1.0;
    for (int w = 1; w <= 2; ++w) {
      XFMR_NODE1(w, t) = w;
      XFMR_WDAT1(w, t) = 100.0;
      XFMR_WDAT2(w, t) = 1e-6;
    }
  }
  VNODE(1, 1) = 3.0;
  VNODE(2, 1) = 2.0;
  DSMDYN(1);
  for (int t = 1; t <= 4; ++t) {
    const bool ran = ss[t - 1] == 1 && sat[t - 1] == 1;
    EXPECT_EQ(XFMR_SATW(1, t), ran ? 3.0 : 0.0) << t;
    EXPECT_EQ(XFMR_SATW(2, t), ran ? 2.0 : 0.0) << t;
    EXPECT_DOUBLE_EQ(XFMR_SATV(1, t), ran ? 3.0 * 1000.0 * DELT / 200.0 : 0.0) << t;
    EXPECT_EQ(XFMR_ISAT(1, t), 0.0);
  }
}

// A transformer whose windings share one end node behaves as the star of
// branches its windings' matrices split into: winding w from its node to a
// middle node with R(w,w) - r and L(w,w) - m, the middle node to the common
// node with r and m, when every pair of windings has the mutual resistance
// r and inductance m. Subsystems 1 and 3 hold transformers, subsystems 2
// and 4 the same networks with the stars; transformers 1 and 3 are in
// subsystem 1, transformer 2 in subsystem 3. Switching inside the step in
// subsystems 1 and 2 brings history passes at the switching instants.
// Every step, every node voltage and winding current of a transformer
// network equals its star twin's: the transformer step has run in every
// pass of every subsystem.
TEST(TransformerStep, TransformersSolveAsTheirStarEquivalentsInEveryPass) {
  net_setup({.nodes = 6, .branches = 12, .subsys = 4, .windings = 3, .trafos = 3});
  std::vector<int> sources, switches;
  struct Star {
    int ss, branch;  // the star branch of a winding
    int t, w;        // the winding
  };
  std::vector<Star> stars;
  for (int ss : {1, 2}) {
    sources.push_back(net_add_rlc(ss, 0, 1, 0.5, 0.002, 0.0));
    if (ss == 1) {
      net_add_transformer(1, {{1, 4}, {2, 4}}, {{0.4, 0.01}, {0.01, 0.2}}, {{1.0, 0.45}, {0.45, 0.5}});
    } else {
      stars.push_back({2, net_add_rlc(2, 1, 5, 0.39, 0.55, 0.0), 1, 1});
      stars.push_back({2, net_add_rlc(2, 2, 5, 0.19, 0.05, 0.0), 1, 2});
      net_add_rlc(2, 5, 4, 0.01, 0.45, 0.0);
    }
    net_add_rlc(ss, 4, 0, 2.0, 0.0, 0.0);
    net_add_rlc(ss, 2, 0, 20.0, 0.0, 0.0);
    net_add_rlc(ss, 3, 0, 30.0, 0.0, 5.0);
    switches.push_back(net_add_switch(ss, 3, 0, 0.1, 1.0e-6, false));
  }
  // Transformer 2 in subsystem 3 comes between the two of subsystem 1.
  for (int ss : {3, 4}) {
    sources.push_back(net_add_rlc(ss, 0, 1, 0.3, 0.001, 0.0));
    if (ss == 3) {
      const std::vector<std::vector<double>> r = {{0.3, 0.02, 0.02}, {0.02, 0.2, 0.02}, {0.02, 0.02, 0.25}};
      const std::vector<std::vector<double>> l = {{1.0, 0.4, 0.4}, {0.4, 0.6, 0.4}, {0.4, 0.4, 0.7}};
      net_add_transformer(3, {{1, 0}, {2, 0}, {3, 0}}, r, l);
    } else {
      stars.push_back({4, net_add_rlc(4, 1, 4, 0.28, 0.6, 0.0), 2, 1});
      stars.push_back({4, net_add_rlc(4, 2, 4, 0.18, 0.2, 0.0), 2, 2});
      stars.push_back({4, net_add_rlc(4, 3, 4, 0.23, 0.3, 0.0), 2, 3});
      net_add_rlc(4, 4, 0, 0.02, 0.4, 0.0);
    }
    net_add_rlc(ss, 2, 0, 15.0, 0.0, 0.0);
    net_add_rlc(ss, 3, 0, 25.0, 0.0, 0.0);
  }
  net_add_transformer(1, {{2, 0}, {3, 0}}, {{0.2, 0.0}, {0.0, 0.3}}, {{0.8, 0.3}, {0.3, 0.6}});
  stars.push_back({2, net_add_rlc(2, 2, 6, 0.2, 0.5, 0.0), 3, 1});
  stars.push_back({2, net_add_rlc(2, 3, 6, 0.3, 0.3, 0.0), 3, 2});
  net_add_rlc(2, 6, 0, 0.0, 0.3, 0.0);
  ASSERT_EQ(NXFMR, 3);
  ASSERT_EQ(NXFMR_SS(1), 2);
  ASSERT_EQ(NXFMR_SS(3), 1);

  reset_standin_network();
  for (std::size_t k = 0; k < sources.size(); ++k)
    standin_network().sources.push_back({.ss = static_cast<int>(k) + 1, .branch = sources[k], .kv = [](double t) {
                                           return 10.0 * std::sin(314.1592653589793 * t + 0.3);
                                         }});
  for (int ss : {1, 2})
    standin_network().switches.push_back({.ss = ss,
                                          .branch = switches[static_cast<std::size_t>(ss - 1)],
                                          .ron = 10.0,
                                          .roff = 1.0e6,
                                          .toggles = {0.0051234, 0.0123456, 0.0200017, 0.0277777}});
  standin_network().record = false;
  const int steps = 800;
  install_standin_network(0);
  drive_run_start(steps);
  int events = 0;
  bool open = true;
  while (ISTEP <= steps) {
    const int n = ISTEP;
    drive_step();
    events += OPENBR(switches[0], 1) != open;
    open = OPENBR(switches[0], 1);
    for (auto [a, b, nodes] : {std::tuple{1, 2, 4}, std::tuple{3, 4, 3}})
      for (int j = 1; j <= nodes; ++j)
        ASSERT_NEAR(VNODE(j, a), VNODE(j, b), 1e-9 * 10.0) << "node " << j << " of subsystem " << a << " at step " << n;
    for (const Star& s : stars)
      ASSERT_NEAR(XFMR_IWTOT(s.w, s.t), CBR(s.branch, s.ss), 1e-10)
          << "winding " << s.w << " of transformer " << s.t << " at step " << n;
  }
  EXPECT_EQ(events, 4) << "the switch operated at each of its instants";
  EXPECT_GT(std::fabs(VNODE(3, 1)), 0.1) << "the networks carry current";
  net_release();
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
