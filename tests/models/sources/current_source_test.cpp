// Branch current sources into a resistor against the analytic sine and
// ramp; a model-driven branch against a plain resistor in the same network.
#include "models/sources/current_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/sources/sine_source.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kR = 8.0;

// A current source from ground into node 1, loaded by kR; the branch is
// read as a resistor (1 kohm) that the source takes out of the matrix.
TEST(CurrentSource, NodeVoltageFollowsTheAnalyticCurrent) {
  struct Case {
    const char* what;
    int ac;
    double mag, f, phdeg, tr;
    double i0;  // the current at time zero
  };
  const Case cases[] = {
      {"AC, no ramp, 90 degrees", 1, 2.0, 50.0, 90.0, 0.0, 2.0},
      {"AC with a 20 ms ramp", 1, 3.0, 60.0, 30.0, 0.02, 0.0},
      {"DC, no ramp", 0, 5.0, 50.0, 0.0, 0.0, 5.0},
      {"DC with a ramp", 0, 4.0, 0.0, 0.0, 0.01, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelBench b({.nodes = 1, .branches = 2, .storage = 16});
    const int br = net_add_rlc(1, 0, 1, 1000.0, 0.0, 0.0);
    net_add_rlc(1, 1, 0, kR, 0.0, 0.0);
    b.setup = [&] { ISRC_SETUP(c.ac, c.mag, c.f, c.phdeg, c.tr); };
    b.setup_advance = {.rtcf = 5, .rtci = 1};
    b.dynamics = [&] { ISRC_RUN(br, 1); };
    b.dynamics_advance = {.storf = 1, .rtcf = 5, .rtci = 1};
    std::vector<double> v;
    b.output = [&] { v.push_back(VNODE(1, 1)); };
    b.run(800);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    EXPECT_NEAR(v[0], kR * c.i0, 1e-10);
    for (std::size_t k = 0; k < v.size(); ++k) {
      const double t = k * DELT;
      const double a = t >= c.tr ? c.mag : c.mag / c.tr * t;
      const double i =
          c.ac == 1 ? a * std::sin(2.0 * std::numbers::pi * c.f * t + c.phdeg * std::numbers::pi / 180.0) : a;
      ASSERT_NEAR(v[k], kR * i, 1e-10) << "step " << k;
    }
    EXPECT_TRUE(DEFRDBR(br, 1));
    EXPECT_EQ(GEQ(br, 1), 0.0);
    ASSERT_EQ(NHARM, 1);
    EXPECT_EQ(HARM_KIND(1), 9);
    EXPECT_EQ(HARM_BR(1), br);
    EXPECT_EQ(HARM_SS(1), 1);
    EXPECT_EQ(HARM_I2(1), 0);
  }
}

// A branch driven as G = 1/R with no history current is the resistor R:
// the node voltages of a sine-fed R-L network match those of the same
// network with a plain resistor, and an unchanged G asks for no new
// factorisation.
TEST(CurrentSource, ModelDrivenBranchReproducesAResistor) {
  auto run = [](bool model) {
    ModelBench b({.nodes = 2, .branches = 3, .storage = 16});
    const int src = net_add_rlc(1, 0, 1, 1.0, 0.01, 0.0);
    SOURCE(src, 1) = true;
    net_add_rlc(1, 1, 2, 2.0, 0.0, 0.0);
    const int load = net_add_rlc(1, 2, 0, model ? 500.0 : kR, 0.0, 0.0);
    std::vector<double> v;
    int marked = 0;
    b.dynamics = [&] {
      PVSRC1(1, src, 0.0, true, 10.0, 2.0 * std::numbers::pi * 50.0, 0.3);
      if (!model) return;
      if (TIMEZERO) MODELBR_INIT(load, 1);
      const int before = MXINV(1);
      MXINV(1) = 99;
      MODELBR_SET(load, 1, 1.0 / kR, 0.0);
      if (MXINV(1) != 99) ++marked;
      MXINV(1) = std::min(before, MXINV(1));
    };
    b.dynamics_advance = {.storf = 8, .stori = 6, .storl = 1};
    b.output = [&] {
      v.push_back(VNODE(1, 1));
      v.push_back(VNODE(2, 1));
    };
    b.run(400);
    EXPECT_FALSE(b.stopped()) << b.stop_name();
    if (model) {
      EXPECT_EQ(marked, 1) << "only the first setting changes G";
    }
    return v;
  };
  const std::vector<double> plain = run(false), model = run(true);
  ASSERT_EQ(plain.size(), model.size());
  for (std::size_t k = 0; k < plain.size(); ++k) ASSERT_NEAR(model[k], plain[k], 1e-12) << k;
}

// A new G after time zero moves the stored matrix and asks for the
// factorisation from the lower node of the branch.
TEST(CurrentSource, ModelBranchConductanceChangeMidRun) {
  ModelBench b({.nodes = 2, .branches = 3, .storage = 16});
  net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0, 10.0);
  net_add_rlc(1, 1, 2, 1.0, 0.0, 0.0);
  const int load = net_add_rlc(1, 2, 0, 1000.0, 0.0, 0.0);
  int lowest = 0;
  b.dynamics = [&] {
    if (TIMEZERO) MODELBR_INIT(load, 1);
    const int before = MXINV(1);
    MXINV(1) = 99;
    MODELBR_SET(load, 1, ISTEP < 10 ? 1.0 : 0.5, 0.1);
    if (ISTEP == 10) lowest = MXINV(1);
    MXINV(1) = std::min(before, MXINV(1));
  };
  std::vector<double> v;
  b.output = [&] { v.push_back(VNODE(2, 1)); };
  b.run(20);
  ASSERT_FALSE(b.stopped()) << b.stop_name();
  EXPECT_EQ(lowest, 2);
  // Node 2 fed through 2 ohm from 10 kV, G to ground and 0.1 kA drawn out of
  // node 2 by the branch's history current (injected into its to-node, ground).
  EXPECT_NEAR(v[5], (10.0 / 2.0 - 0.1) / (0.5 + 1.0), 1e-12);
  EXPECT_NEAR(v[15], (10.0 / 2.0 - 0.1) / (0.5 + 0.5), 1e-12);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
