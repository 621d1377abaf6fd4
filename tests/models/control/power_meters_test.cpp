#include "models/control/power_meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kThird = 2.0 * kPi / 3.0;
constexpr double kW = 2.0 * kPi * 60.0;  // rad/s

// Three branches from nodes 1, 2, 3 to nodes 4, 5, 6 and three from
// nodes 1, 2, 3 to ground, with the network values written by the test
// (no solution): a meter reads them as the case's output routine does.
struct MeterBench {
  ModelBench b{NetDims{.nodes = 6, .branches = 6, .storage = 64, .delt = 50.0e-6}};
  int to_far[3] = {}, to_ground[3] = {};
  MeterBench() {
    for (int k = 0; k < 3; ++k) to_far[k] = net_add_rlc(1, k + 1, k + 4, 1.0, 0.0, 0.0);
    for (int k = 0; k < 3; ++k) to_ground[k] = net_add_rlc(1, k + 1, 0, 1.0, 0.0, 0.0);
    b.solve = false;
  }
};

// A balanced positive-sequence set at the nodes 1, 2, 3 (peak v kV) and
// currents of peak i kA lagging by phi in the branches (first to ground,
// then node to node), at the present TIME.
void balanced(const MeterBench& m, double v, double i, double phi) {
  for (int k = 0; k < 3; ++k) {
    const double a = kW * TIME - k * kThird;
    VNODE(k + 1, 1) = v * std::cos(a);
    VNODE(k + 4, 1) = 0.0;
    CBR(m.to_ground[k], 1) = i * std::cos(a - phi);
    CBR(m.to_far[k], 1) = i * std::cos(a - phi);
  }
}

TEST(PowerMeters, BalancedSetGivesOnePointFiveVIcosAndSin) {
  const double v = 110.0, i = 2.0;
  const struct {
    double phi, t;
  } cases[] = {{0.0, 0.0}, {kPi / 2.0, 0.0}, {kPi / 6.0, 0.0}, {-kPi / 4.0, 0.0}, {kPi / 2.0, 0.02}, {0.3, 0.001}};
  for (const auto& c : cases) {
    MeterBench m;
    double p = 0.0, q = 0.0;
    m.b.output = [&] {
      balanced(m, v, i, c.phi);
      p = P3PH3(1, m.to_ground[0], m.to_ground[1], m.to_ground[2], c.t, 0);
      q = Q3PH3(1, m.to_ground[0], m.to_ground[1], m.to_ground[2], c.t, 0);
      // Balanced: the instantaneous three-phase power is constant, so the
      // lag leaves it at its first value whatever T is.
      ASSERT_NEAR(p, 1.5 * v * i * std::cos(c.phi), 1e-9) << c.phi << " step " << ISTEP;
      ASSERT_NEAR(q, 1.5 * v * i * std::sin(c.phi), 1e-9) << c.phi << " step " << ISTEP;
    };
    m.b.output_advance = {.stor = 6};
    m.b.run(300);
    EXPECT_FALSE(m.b.stopped());
  }
}

TEST(PowerMeters, EndAndSignFollowTheFirstBranchAndTheFlag) {
  // One step, T = 0, hand values: voltages 1, 2, 3 at the from-nodes and
  // 10, 20, 30 at the to-nodes; currents 0.5, -1, 2.
  const double vf[] = {1.0, 2.0, 3.0}, vt[] = {10.0, 20.0, 30.0}, i[] = {0.5, -1.0, 2.0};
  const auto p_of = [&](const double* v) { return v[0] * i[0] + v[1] * i[1] + v[2] * i[2]; };
  const auto q_of = [&](const double* v) {
    return 0.577350269189626 * ((v[1] - v[2]) * i[0] + (v[2] - v[0]) * i[1] + (v[0] - v[1]) * i[2]);
  };
  const struct {
    int sign, rev;
    const double* v;
    double s;
  } cases[] = {{1, 0, vf, 1.0}, {1, 1, vt, 1.0}, {-1, 0, vt, -1.0}, {-1, 7, vf, -1.0}};
  for (const auto& c : cases) {
    MeterBench m;
    double p = 0.0, q = 0.0, raw_p = 0.0, raw_q = 0.0;
    m.b.output = [&] {
      for (int k = 0; k < 3; ++k) {
        VNODE(k + 1, 1) = vf[k];
        VNODE(k + 4, 1) = vt[k];
        CBR(m.to_far[k], 1) = i[k];
      }
      const int s = NEXC;
      p = P3PH3(1, c.sign * m.to_far[0], m.to_far[1], m.to_far[2], 0.0, c.rev);
      q = Q3PH3(1, c.sign * m.to_far[0], m.to_far[1], m.to_far[2], 0.0, c.rev);
      // After the lag's two slots, the signed power before smoothing.
      raw_p = STOR(s + 3);
      raw_q = STOR(s + 6);
    };
    m.b.output_advance = {.stor = 6};
    m.b.run(0);
    EXPECT_DOUBLE_EQ(p, c.s * p_of(c.v)) << c.sign << " " << c.rev;
    EXPECT_DOUBLE_EQ(q, c.s * q_of(c.v)) << c.sign << " " << c.rev;
    EXPECT_EQ(raw_p, p);
    EXPECT_EQ(raw_q, q);
  }
}

TEST(PowerMeters, GroundEndsReadZeroVolts) {
  MeterBench m;
  double p = 1.0, q = 1.0, v = 1.0;
  m.b.output = [&] {
    balanced(m, 10.0, 1.0, 0.2);
    // Measured at the to-nodes: ground for all three.
    p = P3PH3(1, m.to_ground[0], m.to_ground[1], m.to_ground[2], 0.0, 1);
    q = Q3PH3(1, m.to_ground[0], m.to_ground[1], m.to_ground[2], 0.0, 1);
    v = VMAXMIN3(1, 0, 0, 0, 0.0);
  };
  m.b.output_advance = {.stor = 8};
  m.b.run(3);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(v, 0.0);
}

TEST(PowerMeters, VoltageSpreadMeter) {
  const double v = 100.0;
  MeterBench m;
  double fast = 0.0, slow = 0.0, spread = 0.0;
  m.b.output = [&] {
    balanced(m, v, 0.0, 0.0);
    const double a = VNODE(1, 1), b = VNODE(2, 1), c = VNODE(3, 1);
    spread = std::max({a, b, c}) - std::min({a, b, c});
    fast = VMAXMIN3(1, 1, 2, 3, 0.0);
    slow = VMAXMIN3(1, 3, 1, 2, 0.1);
    ASSERT_EQ(fast, 0.7407 * spread);
    ASSERT_GE(spread, 1.5 * v - 1e-9);
    ASSERT_LE(spread, std::sqrt(3.0) * v + 1e-9);
  };
  m.b.output_advance = {.stor = 4};
  m.b.run(20000);  // 1 s, ten time constants
  // The mean of the six-pulse spread: 3 sqrt(3) / pi of the phase peak.
  EXPECT_NEAR(slow, 0.7407 * 3.0 * std::sqrt(3.0) / kPi * v, 1e-3 * v);
}

TEST(PowerMeters, BadBranchOrNodeStopsOnTheFirstStep) {
  const struct {
    const char* what;
    std::function<void(const MeterBench&)> call;
    const char* line;
    const char* name;
  } cases[] = {
      {"P3PH3 branch", [](const MeterBench&) { P3PH3(1, 1, 2, 7, 0.0, 0); },
       "Current Branch# (    7 ) > max Br#    6 in SS  1", "P3PH3"},
      {"Q3PH3 negative first branch", [](const MeterBench&) { Q3PH3(1, -9, 2, 3, 0.0, 0); },
       "Current Branch# (    9 ) > max Br#    6 in SS  1", "Q3PH3"},
      {"P3PH3 subsystem", [](const MeterBench&) { P3PH3(0, 1, 2, 3, 0.0, 0); }, "Zero Subsystem Number", "P3PH3"},
      {"Q3PH3 zero branch", [](const MeterBench&) { Q3PH3(1, 1, 0, 3, 0.0, 0); }, "Zero Branch Number", "Q3PH3"},
      {"meter",
       [](const MeterBench&) {
         int valid = 0;
         double p = 0.0, q = 0.0;
         PQ3PH_METER(1, 1, 2, 3, 4, 5, 60, valid, 0.0, p, q);
       },
       "Current Branch# (   60 ) > max Br#    6 in SS  1", "P3PH3"},
      {"meter first group",
       [](const MeterBench&) {
         int valid = 0;
         double p = 0.0, q = 0.0;
         PQ3PH_METER(2, 1, 2, 3, 0, 0, 0, valid, 0.0, p, q);
       },
       "Current SS# (  2 ) is greater than max SS#   1", "P3PH3"},
      {"VMAXMIN3", [](const MeterBench&) { VMAXMIN3(1, 1, 9, 0, 0.0); },
       "Current Node# (    9 ) > max Node#    6 in SS  1", "VMAXMIN3"},
      {"P3PH2", [](const MeterBench&) { P3PH2(1, 1, 2, -3, 4, 5, 6, 0.0); }, "Negative Node Number:   -3", "P3PH2"},
  };
  for (const auto& c : cases) {
    MeterBench m;
    m.b.output = [&] { c.call(m); };
    m.b.run(5);
    EXPECT_TRUE(m.b.stopped()) << c.what;
    EXPECT_EQ(m.b.stop_step(), 0) << c.what;
    EXPECT_EQ(m.b.stop_name(), c.name) << c.what;
    EXPECT_TRUE(m.b.printed(c.line)) << c.what;
  }
}

TEST(PowerMeters, ThreePhaseMeterAddsItsGroupsAtTheNodesTheFlagChooses) {
  // Nodes 4, 5, 6 at twice the voltages of nodes 1, 2, 3; every branch
  // carries the balanced set's current: a group measured at nodes 1, 2, 3
  // reads p1, at nodes 4, 5, 6 twice that.
  const double v = 10.0, i = 0.5, phi = 0.25;
  const double p1 = 1.5 * v * i * std::cos(phi), q1 = 1.5 * v * i * std::sin(phi);
  const struct {
    const char* what;
    bool from_ground;  // branches 4, 5, 6 given from ground to nodes 1, 2, 3
    int b[6];
    int flag;
    double times_p1;
  } cases[] = {
      {"one group", false, {1, 2, 3, 0, 0, 0}, 0, 1.0},
      {"second group absent", false, {1, 2, 3, 4, 0, 6}, 0, 1.0},
      {"two groups at their from-nodes", false, {1, 2, 3, 4, 5, 6}, 0, 2.0},
      // From-nodes at ground: both groups at their to-nodes, 1 + 2.
      {"first group from ground", true, {4, 5, 6, 1, 2, 3}, 1, 3.0},
  };
  for (const auto& c : cases) {
    MeterBench m;
    if (c.from_ground)
      for (const int b : m.to_ground) std::swap(IEF(b, 1), IET(b, 1));
    int valid = 0, flag = -1;
    double p = 0.0, q = 0.0;
    m.b.output = [&] {
      balanced(m, v, i, phi);
      for (int k = 1; k <= 3; ++k) VNODE(k + 3, 1) = 2.0 * VNODE(k, 1);
      const int s = NSTORI;
      PQ3PH_METER(1, c.b[0], c.b[1], c.b[2], c.b[3], c.b[4], c.b[5], valid, 0.02, p, q);
      flag = STORI(s);
    };
    m.b.output_advance = {.stor = 12, .stori = 1};
    m.b.run(10);
    EXPECT_EQ(valid, 1) << c.what;
    EXPECT_EQ(flag, c.flag) << c.what;
    EXPECT_NEAR(p, c.times_p1 * p1, 1e-9) << c.what;
    EXPECT_NEAR(q, c.times_p1 * q1, 1e-9) << c.what;
  }
}

TEST(PowerMeters, NodePairMetersFollowTheKernelsCurrentSign) {
  // CDC(N, M) is the current from M into N, so both forms of the older
  // meters give the power flowing from the metered branches into nodes
  // 1, 2, 3: minus 1.5 V I cos(phi) for the balanced set's currents, which
  // leave the nodes.
  const double v = 20.0, i = 3.0, phi = 0.4;
  const double p1 = 1.5 * v * i * std::cos(phi), q1 = 1.5 * v * i * std::sin(phi);
  MeterBench m;
  double p_pair = 0.0, q_pair = 0.0, p_ground = 0.0, q_ground = 0.0;
  // Only the node-to-node branches and the ground branches, one each per
  // node pair: no parallel branches.
  m.b.output = [&] {
    balanced(m, v, i, phi);
    p_pair = P3PH2(1, 1, 2, 3, 4, 5, 6, 0.0);
    q_pair = Q3PH2(1, 1, 2, 3, 4, 5, 6, 0.0);
    p_ground = P3PH2(1, 1, 2, 3, 4, 0, 6, 0.0);
    q_ground = Q3PH2(1, 1, 2, 3, 0, 0, 0, 0.0);
  };
  m.b.output_advance = {.stor = 8};
  m.b.run(50);
  EXPECT_FALSE(m.b.stopped());
  EXPECT_NEAR(p_pair, -p1, 1e-9);
  EXPECT_NEAR(p_ground, -p1, 1e-9);
  // The older meter's factor is 0.57735, not 1/sqrt(3).
  EXPECT_NEAR(q_pair, -q1 * 0.57735 / 0.577350269189626, 1e-9);
  EXPECT_NEAR(q_ground, -q1 * 0.57735 / 0.577350269189626, 1e-9);
}

TEST(PowerMeters, NodePairMeterAtGroundStopsWithItsMessage) {
  const struct {
    std::function<void()> call;
    const char* line;
  } cases[] = {
      {[] { P3PH2(1, 1, 0, 3, 4, 5, 6, 0.0); }, " ************ ERROR IN FUNCTION P3PH2! ***********"},
      {[] { Q3PH2(1, 0, 2, 3, 4, 5, 6, 0.0); }, " ************ ERROR IN FUNCTION Q3PH2! ***********"},
  };
  for (const auto& c : cases) {
    MeterBench m;
    m.b.output = c.call;
    m.b.run(2);
    EXPECT_TRUE(m.b.stopped());
    EXPECT_EQ(m.b.stop_step(), 0);
    EXPECT_TRUE(m.b.printed(c.line));
    EXPECT_TRUE(m.b.printed(" BECAUSE THE VOLTAGE IS 0.0!"));
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
