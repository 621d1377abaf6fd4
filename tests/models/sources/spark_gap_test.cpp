// The spark gap: its decisions at the call, and the gap in a network,
// where it flashes over where the voltage passes its level and goes out at
// the current zero, inside the step when the subsystem interpolates.
#include "models/sources/spark_gap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kDelt = 50.0e-6;
constexpr double kW = 2.0 * std::numbers::pi * 60.0;
constexpr double kRon = 0.01, kRoff = 1.0e6;

// Gap (branch 2) from node 1 to ground beside 10 ohm; no solution.
int gap_alone(bool interp) {
  net_setup({.nodes = 1, .branches = 2, .storage = 4, .delt = kDelt});
  net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0);
  const int b = net_add_switch(1, 1, 0, 1.0, 1.0e-6, false);
  INTERP(1) = interp;
  return b;
}

void call(int b, double v, double i) {
  NSTORF = 1;
  VNODE(1, 1) = v;
  CBR(b, 1) = i;
  SPARKGAP(1, b, kRon, kRoff, -5.0);
  EXPECT_EQ(NSTORF, 2);
  EXPECT_EQ(BRANCH_R(b, 1), kRoff);
  EXPECT_EQ(SWEVENT(b, 1), 1.5);
}

TEST(SparkGap, WithoutInterpolationSwitchesAtTheCall) {
  const int b = gap_alone(false);
  call(b, 0.0, 0.0);  // time zero: set up open
  EXPECT_TRUE(OPENBR(b, 1));
  EXPECT_EQ(GON(b, 1), 1.0 / kRon);
  net_next_step();
  call(b, 5.0, 0.0);
  EXPECT_TRUE(OPENBR(b, 1)) << "exactly the level: stays open";
  call(b, -5.000001, -5.0e-6);
  EXPECT_FALSE(OPENBR(b, 1)) << "just above the level in magnitude: flashes over";
  call(b, -0.1, -0.4);
  EXPECT_FALSE(OPENBR(b, 1)) << "the current kept its sign";
  call(b, -0.01, -0.1);
  EXPECT_FALSE(OPENBR(b, 1));
  call(b, 0.001, 0.05);
  EXPECT_TRUE(OPENBR(b, 1)) << "the current changed sign: gone out";
  // A current of exactly zero puts it out too.
  call(b, 6.0, 0.0);
  ASSERT_FALSE(OPENBR(b, 1));
  call(b, 0.0, 0.0);
  EXPECT_TRUE(OPENBR(b, 1));
}

TEST(SparkGap, WithInterpolationLeavesBothEventsToTheSolution) {
  const int b = gap_alone(true);
  call(b, 0.0, 0.0);
  net_next_step();
  call(b, 9.0, 0.0);
  EXPECT_TRUE(OPENBR(b, 1));
  EXPECT_EQ(IORV(b, 1), 4);
  EXPECT_EQ(SWTHR(b, 1), 5.0);
  net_set_switch(1, b, true);  // as the solution's event leaves it
  call(b, 0.1, 3.0);
  EXPECT_FALSE(OPENBR(b, 1));
  EXPECT_EQ(IORV(b, 1), 2);
  EXPECT_EQ(SWTHR(b, 1), 0.0);
}

// A 60 Hz source of 10 kV peak behind 10 ohm, the gap (5 kV) from there to
// ground. It flashes over where |e| passes 5 kV and goes out at the zero of
// the current, which is the source's zero; then the same in the other
// half-cycle.
TEST(SparkGap, FlashesOverAtItsLevelAndClearsAtTheCurrentZero) {
  const double t_flash = std::asin(0.5) / kW, t_zero = 0.5 / 60.0;
  const int k_flash = static_cast<int>(std::ceil(t_flash / kDelt));
  const int k_zero = static_cast<int>(std::ceil(t_zero / kDelt));
  const int k_flash2 = static_cast<int>(std::ceil((t_zero + t_flash) / kDelt));
  for (bool interp : {true, false}) {
    SCOPED_TRACE(interp ? "INTERPOLATE on" : "INTERPOLATE off");
    net_setup({.nodes = 2, .branches = 3, .storage = 4, .delt = kDelt});
    const int src = net_add_ideal_source(1, 0, 1, 0.0);
    net_add_rlc(1, 1, 2, 10.0, 0.0, 0.0);
    const int gap = net_add_switch(1, 2, 0, 1.0, 1.0e-6, false);
    INTERP(1) = interp;
    REMCHAT(1) = false;  // plain trapezoidal steps: a resistive network has no ringing
    reset_standin_network();
    standin_network().sources.push_back(
        {.ss = 1, .branch = src, .kv = [](double t) { return 10.0 * std::sin(kW * t); }});
    standin_network().dsdyn_extra = [gap] { SPARKGAP(1, gap, kRon, kRoff, 5.0); };
    const int steps = k_flash2 + 5;
    install_standin_network(steps);
    drive_run(steps);
    const StandinRecord& r = standin_record();

    // Conducting from the step holding the instant (interpolated) or the
    // step after it (at the call); the current is then e / (R + RON).
    const int on1 = interp ? k_flash : k_flash + 1, off = interp ? k_zero : k_zero + 1;
    const int on2 = interp ? k_flash2 : k_flash2 + 1;
    auto conducting = [&](int k) { return std::fabs(r.i(k, gap) - r.v(k, 1) / (10.0 + kRon)) < 1e-9; };
    auto leaking = [&](int k) { return std::fabs(r.i(k, gap)) <= 1.01 * 10.0 / kRoff; };
    for (int k = 1; k <= steps; ++k) {
      const bool on = (k >= on1 && k < off) || k >= on2;
      ASSERT_TRUE(on ? conducting(k) : leaking(k)) << (on ? "conducting" : "leaking") << " expected at step " << k;
    }
    // Without interpolation the current had already changed sign at the end
    // of the step holding the zero.
    if (!interp) {
      EXPECT_LT(r.i(k_zero, gap), 0.0);
    }
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
