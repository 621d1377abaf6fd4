// The series R-L-C setting of a branch at time zero: companion values and
// coefficients (hand values for DELT = 50 us: 2 L / DELT = 400 ohm for
// 10 mH, DELT / (2 C) = 0.25 ohm for 100 uF), the change in the subsystem
// matrix, the ideal-branch notice; a set branch in a network next to a
// twin read as a branch; the three-phase loads.
#include "models/sources/branch_rlc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/base/dimensions.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "tests/support/console_capture.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

const std::vector<std::string> kNotice = {
    " -----------------------------------------------",
    " Branch            2  in SS            1",
    " has been converted to an ideal branch because",
    " R value is less than the user defined limit!",
    " -----------------------------------------------",
};

std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> v;
  std::size_t a = 0;
  for (std::size_t e; (e = out.find('\n', a)) != std::string::npos; a = e + 1) v.push_back(out.substr(a, e - a));
  return v;
}

TEST(BranchRlc, CompanionValuesCoefficientsAndMatrix) {
  struct Case {
    const char* what;
    int rf, lf, cf;
    double r, l, c;
    int p, q;                      // the branch's nodes
    bool is_switch;                // a switch branch: the matrix is left alone
    double k;                      // conductance
    double rlg, rcg, rcl, rsc, rsl;
    bool resistor, inductor, capacitor, ideal;
    double br;                     // BRANCH_R
    int notice;                    // 0 none, 1 whole branch, 2 resistive portion
  };
  const double z = 401.25;  // 1 + 400 + 0.25 ohm
  const Case cases[] = {
      {"R", 1, 0, 0, 10.0, 0.0, 0.0, 1, 2, false, 0.1, 0, 0, 0, 0, 0, true, false, false, false, 10.0, 0},
      {"L", 0, 1, 0, 0.0, 0.01, 0.0, 1, 2, false, 1.0 / 400.0, 1, 0, 0, 0, 0, false, true, false, false, 0.0, 0},
      {"C", 0, 0, 1, 0.0, 0.0, 100.0, 1, 2, false, 4.0, 0, 1, 0, 0, 0, false, false, true, false, 0.0, 0},
      {"RLC", 1, 1, 1, 1.0, 0.01, 100.0, 1, 2, false, 1.0 / z, 400.0 / z, 0.25 / z, 100.0 / z, 500.0 / z,
       0.25 * 401.0 / z, true, true, true, false, 1.0, 0},
      {"to ground", 1, 0, 0, 4.0, 0.0, 0.0, 3, 0, false, 0.25, 0, 0, 0, 0, 0, true, false, false, false, 4.0, 0},
      {"switch", 1, 0, 0, 4.0, 0.0, 0.0, 1, 2, true, 0.25, 0, 0, 0, 0, 0, true, false, false, false, 4.0, 0},
      {"nothing", 0, 0, 0, 3.0, 0.2, 7.0, 1, 2, false, 0.0, 0, 0, 0, 0, 0, false, false, false, false, 0.0, 0},
      {"R below the limit", 1, 0, 0, 1e-9, 0.0, 0.0, 1, 2, false, 0.0, 0, 0, 0, 0, 0, true, false, false, true, 0.0, 1},
      {"R at the limit", 1, 0, 0, -1e-8, 0.0, 0.0, 1, 2, false, 0.0, 0, 0, 0, 0, 0, true, false, false, true, 0.0, 1},
      {"small R beside L", 1, 1, 0, 1e-9, 0.01, 0.0, 1, 2, false, 1.0 / 400.0, 1, 0, 0, 0, 0, false, true, false,
       false, 0.0, 2},
      {"C of nothing", 0, 0, 1, 0.0, 0.0, 0.0, 1, 2, false, 0.0, 0, 0, 0, 0, 0, false, false, true, false, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    net_setup({.nodes = 3, .branches = 3});
    GSHORT(1) = 1.0e8;
    net_add_rlc(1, 1, 3, 2.0, 0.0, 0.0);
    const int b = c.is_switch ? net_add_switch(1, c.p, c.q, 0.25, 1e-6, true) : net_add_rlc(1, c.p, c.q, 5.0, 0.0, 0.0);
    const double gold = GEQ(b, 1);
    std::vector<double> before;
    const MatView<double> S = SSMAT_G(1);
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 3; ++i) before.push_back(S(i, j));

    const std::string out = run_output([&] { SET_BRANCH_RLC(b, 1, c.rf, c.lf, c.cf, c.r, c.l, c.c); });

    for (auto* a : {&GEQ, &GEQD, &GON, &GOFF}) EXPECT_NEAR((*a)(b, 1), c.k, 1e-15);
    EXPECT_NEAR(RLG(b, 1), c.rlg, 1e-15);
    EXPECT_NEAR(RCG(b, 1), c.rcg, 1e-15);
    EXPECT_NEAR(RCL(b, 1), c.rcl, 1e-13);
    EXPECT_NEAR(RSC(b, 1), c.rsc, 1e-13);
    EXPECT_NEAR(RSL(b, 1), c.rsl, 1e-13);
    EXPECT_EQ(static_cast<bool>(RESISTOR(b, 1)), c.resistor);
    EXPECT_EQ(static_cast<bool>(INDUCTOR(b, 1)), c.inductor);
    EXPECT_EQ(static_cast<bool>(CAPACITR(b, 1)), c.capacitor);
    EXPECT_EQ(static_cast<bool>(IDEALBR(b, 1)), c.ideal);
    EXPECT_EQ(static_cast<bool>(IDEALSS(1)), c.ideal);
    EXPECT_EQ(BRANCH_R(b, 1), c.br);
    EXPECT_EQ(BRANCH_L(b, 1), c.lf != 0 ? c.l : 0.0);
    EXPECT_EQ(BRANCH_C(b, 1), c.cf != 0 ? 1e-6 * c.c : 0.0);
    EXPECT_TRUE(std::isfinite(RCG(b, 1)) && std::isfinite(RSL(b, 1)));

    // Only the branch's own entries change, by the new less the old
    // conductance; a switch's conductance is not in the matrix.
    const double dg = c.is_switch ? 0.0 : c.k - gold;
    int k = 0;
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 3; ++i) {
        const bool own = c.q == 0 ? (i == c.p && j == c.p) : ((i == c.p && j == c.q) || (i == c.q && j == c.p));
        EXPECT_NEAR(S(i, j), before[static_cast<std::size_t>(k++)] + (own ? dg : 0.0), 1e-15) << i << "," << j;
      }

    std::vector<std::string> want;
    if (c.notice != 0) {
      want = kNotice;
      if (c.notice == 2) want.insert(want.begin() + 2, " Resistive portion");
    }
    EXPECT_EQ(lines(out), want);
  }
  net_release();
}

// A branch set at time zero runs like the same branch read from the data:
// subsystem 1 holds a placeholder branch set to 2 ohm, 20 mH and 50 uF,
// subsystem 2 that branch as read; both between a 50 Hz source and a
// 10 ohm load.
TEST(BranchRlc, ASetBranchRunsAsTheBranchRead) {
  net_setup({.nodes = 2, .branches = 3, .subsys = 2});
  int src[2], rlc[2];
  for (int ss : {1, 2}) {
    src[ss - 1] = net_add_ideal_source(ss, 0, 1, 0.0);
    rlc[ss - 1] = ss == 1 ? net_add_rlc(1, 1, 2, 7.0, 0.0, 0.0) : net_add_rlc(2, 1, 2, 2.0, 0.02, 50.0);
    net_add_rlc(ss, 2, 0, 10.0, 0.0, 0.0);
  }
  SET_BRANCH_RLC(rlc[0], 1, 1, 1, 1, 2.0, 0.02, 50.0);
  reset_standin_network();
  for (int ss : {1, 2})
    standin_network().sources.push_back(
        {.ss = ss, .branch = src[ss - 1], .kv = [](double t) { return 10.0 * std::sin(314.1592653589793 * t); }});
  const int steps = 800;
  install_standin_network(steps);
  drive_run(steps);
  const StandinRecord& r = standin_record();
  ASSERT_EQ(r.steps(), steps + 1);
  double peak = 0.0;
  for (int k = 0; k <= steps; ++k) {
    ASSERT_NEAR(r.v(k, 2, 1), r.v(k, 2, 2), 1e-12) << "step " << k;
    ASSERT_NEAR(r.i(k, rlc[0], 1), r.i(k, rlc[1], 2), 1e-12) << "step " << k;
    peak = std::fmax(peak, std::fabs(r.i(k, rlc[0], 1)));
  }
  EXPECT_GT(peak, 0.1);
  net_release();
}

// The loads: R = V^2 / P, L = V^2 / (w Q), C = Q / (w V^2) (microfarads),
// tripled (a third of C); unusable data leave the phases without any part.
TEST(BranchRlc, ThreePhaseLoadsSetTheirPhases) {
  struct Case {
    const char* what;
    void (*load)(int, int, int, int, int, double, double, double);
    int triple;
    double x, v, f;
    int part;      // 0 R, 1 L, 2 C; -1 disabled
    double value;  // ohm, H or uF
    const char* message;
  };
  constexpr double w = 2.0 * 3.141592653589793 * 50.0;
  auto r = [](int ss, int a, int b, int c, int t, double p, double v, double) { LOAD3_R(ss, a, b, c, t, p, v); };
  const Case cases[] = {
      {"R", r, 0, 10.0, 11.0, 0.0, 0, 12.1, ""},
      {"R tripled", r, 1, 10.0, 11.0, 0.0, 0, 36.3, ""},
      {"L", LOAD3_L, 0, -5.0, 11.0, 50.0, 1, 121.0 / (w * 5.0), ""},
      {"L tripled", LOAD3_L, 1, 5.0, 11.0, 50.0, 1, 3.0 * 121.0 / (w * 5.0), ""},
      {"C", LOAD3_C, 0, 5.0, 11.0, 50.0, 2, 5.0e6 / (w * 121.0), ""},
      {"C tripled", LOAD3_C, 1, 5.0, 11.0, 50.0, 2, 0.333333333333333 * 5.0e6 / (w * 121.0), ""},
      {"no power", r, 0, 0.0, 11.0, 0.0, -1, 0.0, "Resistive load disabled due to unrealistic data"},
      {"no voltage", r, 0, 10.0, 0.0, 0.0, -1, 0.0, "Resistive load disabled due to unrealistic data"},
      {"no reactive power", LOAD3_L, 0, 0.0, 11.0, 50.0, -1, 0.0,
       "Reactive load disabled due to unrealistic load or frequency"},
      {"no frequency", LOAD3_L, 0, 5.0, 11.0, 0.0, -1, 0.0,
       "Reactive load disabled due to unrealistic load or frequency"},
      {"capacitor of no power", LOAD3_C, 0, 0.0, 11.0, 50.0, -1, 0.0,
       "Capacitive load disabled due to unrealistic voltage or frequency"},
      {"capacitor of no voltage", LOAD3_C, 0, 5.0, 0.0, 50.0, -1, 0.0,
       "Capacitive load disabled due to unrealistic voltage or frequency"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelBench b({.nodes = 3, .branches = 3});
    b.solve = false;
    int br[3];
    for (int p = 0; p < 3; ++p) br[p] = net_add_rlc(1, p + 1, 0, 100.0, 0.0, 0.0);
    b.setup = [&] {
      SETCOMPID(2, 99);
      c.load(1, br[0], br[1], br[2], c.triple, c.x, c.v, c.f);
    };
    b.run(0);
    ASSERT_FALSE(b.stopped());
    if (c.part < 0) {
      ASSERT_EQ(b.nonstd().size(), 1u);
      EXPECT_EQ(b.nonstd()[0].text(), c.message);
      EXPECT_EQ(b.nonstd()[0].id, 99);
    } else {
      EXPECT_TRUE(b.nonstd().empty());
    }
    for (const int x : br) {
      EXPECT_EQ(static_cast<bool>(RESISTOR(x, 1)), c.part == 0);
      EXPECT_EQ(static_cast<bool>(INDUCTOR(x, 1)), c.part == 1);
      EXPECT_EQ(static_cast<bool>(CAPACITR(x, 1)), c.part == 2);
      const double got = c.part == 0 ? BRANCH_R(x, 1) : c.part == 1 ? BRANCH_L(x, 1) : BRANCH_C(x, 1) * 1e6;
      if (c.part >= 0) {
        EXPECT_NEAR(got, c.value, 1e-12 * c.value);
      } else {
        EXPECT_EQ(GEQ(x, 1), 0.0);
      }
    }
  }
}

// A bad branch number stops before any array is touched (under the
// routine's name cut to the fatal stop's 12 characters).
TEST(BranchRlc, BranchNumbersAreChecked) {
  net_setup({.nodes = 2, .branches = 2});
  net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
  for (const int b : {0, 2, -1}) {
    const std::string out = stop_output([b] { SET_BRANCH_RLC(b, 1, 1, 0, 0, 1.0, 0.0, 0.0); });
    EXPECT_NE(out.find(stopped_by("SET_BRANCH_R")), std::string::npos) << b;
    net_setup({.nodes = 2, .branches = 2});
    net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
  }
  net_release();
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
