// The source value the network solution asks for in each of its passes,
// the re-solutions at a switching instant inside a step included. The
// solution calls PVSRC_VALUE directly, so this executable is linked with
// the call wrapped: every call the solution makes lands here first and is
// checked against the analytic sine right after the real one has run.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/base/run_state.h"
#include "kernel/network/model_steps.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/sources/sine_source.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

extern "C" void __real__Z11PVSRC_VALUEv();

namespace {

constexpr double kM = 3.0, kPhi = 0.4;
constexpr double kW0 = 2.0 * std::numbers::pi * 60.0, kW1 = 2.0 * std::numbers::pi * 55.0;
constexpr int kChange = 200;  // the step from which the source runs at kW1

struct Watch {
  bool on = false;
  int branch = 0;
  int calls = 0, off_grid = 0, misplaced = 0;
  double worst = 0.0;
} watch;

// The phase the source must have reached at t: the integral of a
// frequency that is kW0 until the step before kChange and kW1 after it.
double theta_at(double t) {
  const double t0 = (kChange - 1) * DELT;
  return t <= t0 ? kW0 * t : kW0 * t0 + kW1 * (t - t0);
}

}  // namespace

extern "C" void __wrap__Z11PVSRC_VALUEv() {
  __real__Z11PVSRC_VALUEv();
  if (!watch.on || TIMEZERO) return;
  const int g = STORI(NSTORB + 2);
  const double t = STORF(g + 6);  // the instant this call evaluated the sine at
  ++watch.calls;
  if (std::fabs(t - (TSOLVE + DELT)) > 1e-15) ++watch.misplaced;
  if (std::fabs(std::remainder(t, DELT)) > 1e-3 * DELT) ++watch.off_grid;
  watch.worst = std::fmax(watch.worst, std::fabs(EBR(watch.branch, 1) - kM * std::sin(theta_at(t) + kPhi)));
}

// A switch thrown inside a step every few steps makes the solution
// re-solve at the switching instant and evaluate the source there and at
// the end of the interval that starts at it: every value it is handed, on
// the step grid or off it, is M sin(theta + phi) at the instant asked for.
TEST(SineSourcePasses, EveryEvaluationTheSolutionMakesIsTheSineAtItsInstant) {
  ModelBench b({.nodes = 2, .branches = 4, .storage = 64});
  const int src = net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0);
  SOURCE(src, 1) = true;
  net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0);
  const int sw = net_add_switch(1, 1, 2, 1.0e3, 1.0e-6, false);
  net_add_rlc(1, 2, 0, 5.0, 0.0, 0.0);
  INTERP(1) = true;
  EXTRAP(1) = true;
  b.dynamics = [&] {
    if (ISTEP > 0 && ISTEP % 7 == 0) {
      IORV(sw, 1) = swkind::TIMED;
      SWTHR(sw, 1) = TIME - 0.37 * DELT;
    }
    PVSRC1(1, src, 0.0, true, kM, ISTEP >= kChange ? kW1 : kW0, kPhi);
  };
  b.dynamics_advance = {.storf = 8, .stori = 6, .storl = 1};
  int events = 0;
  bool open = true;
  b.output = [&] {
    if (OPENBR(sw, 1) != open) ++events;
    open = OPENBR(sw, 1);
  };
  watch = {.on = true, .branch = src};
  b.run(600);
  watch.on = false;
  ASSERT_FALSE(b.stopped()) << b.stop_name();
  EXPECT_LT(watch.worst, 1e-10);
  EXPECT_EQ(watch.misplaced, 0) << "each call evaluates at the end of the interval being solved";
  EXPECT_GT(watch.calls, 600) << "the solution must call the source in its re-solution passes too";
  EXPECT_GT(watch.off_grid, 50) << "some of those calls must fall off the step grid";
  EXPECT_GT(events, 50) << "the switch must be thrown inside steps";
  EXPECT_EQ(THISBR(src, 1), 1);
  EXPECT_EQ(STORI(1), 101);
}

}  // namespace KAVEL_TEST_FILE
}  // namespace
