#include "models/control/firing_pulses.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// A step of 2^-14 s keeps sums of steps exact.
constexpr double kStep = 1.0 / 16384.0;
const NetDims kDims{.nodes = 1, .branches = 1, .storage = 64, .delt = kStep};

template <class F>
auto run_block(int n, const Advance& advance, F f) {
  return run_steps(n, advance, f, kDims);
}

// 1 on the listed steps, else 0.
int on_steps(const std::vector<int>& steps) {
  for (int k : steps)
    if (ISTEP == k) return 1;
  return 0;
}

TEST(FiringPulses, PulseBlocks) {
  const struct {
    const char* what;
    bool edge;               // EDGE_PULSE of X, else MONO_PULSE of TRIG
    std::vector<int> input;  // steps on which TRIG or X is 1
    double width;            // steps
    std::vector<int> out;
  } cases[] = {
      {"one trigger, width 3", false, {2}, 3.0, {0, 0, 1, 1, 1, 0, 0}},
      {"a second trigger restarts the width", false, {2, 4}, 3.0, {0, 0, 1, 1, 1, 1, 1, 0}},
      {"width 0 gives no pulse", false, {2, 3}, 0.0, {0, 0, 0, 0, 0}},
      {"a negative width gives no pulse", false, {2}, -1.0, {0, 0, 0, 0}},
      {"X held at 1 gives one pulse", true, {1, 2, 3, 4, 5, 6, 7, 8}, 3.0, {0, 1, 1, 1, 0, 0, 0, 0, 0}},
      {"a pulse from each rise of X", true, {1, 5}, 2.0, {0, 1, 1, 0, 0, 1, 1, 0}},
      {"X high at time zero is no rise", true, {0, 1, 2}, 2.0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.out.size()) - 1;
    const std::vector<int> y = run_block(n, {.stor = c.edge ? 3 : 2}, [&] {
      const int in = on_steps(c.input);
      return c.edge ? EDGE_PULSE(in, c.width * kStep) : MONO_PULSE(in, c.width * kStep);
    });
    EXPECT_EQ(y, c.out) << c.what;
  }
}

TEST(FiringPulses, FiringGates) {
  // Conditions from step 1 on (none at time zero); WIDTH 3 steps.
  const struct {
    const char* what;
    int en1, en2, ref, sig;
    std::vector<int> dir;
  } cases[] = {
      // Blocked for the width, then fired again at once while the
      // condition holds.
      {"first condition", 1, 0, 1, 0, {0, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"second condition", 0, 1, 0, 2, {0, -1, 0, 0, 0, -1}},
      {"both: -1 wins", 1, 1, 5, 2, {0, -1, 0, 0, 0, -1}},
      {"neither", 1, 1, 0, 0, {0, 0, 0}},
      {"disabled", 0, 0, 5, 2, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.dir.size()) - 1;
    const auto on = [&](int v) { return ISTEP >= 1 ? v : 0; };
    const std::vector<int> y = run_block(n, {.stor = 3, .stori = 1}, [&] {
      return FIRE_GATE(on(c.en1), on(c.en2), c.ref, c.sig, 3.0 * kStep);
    });
    EXPECT_EQ(y, c.dir) << c.what;

    // The stored-threshold form: DIR as above, the result the busy flag.
    ModelBench b(kDims);
    b.solve = false;
    std::vector<std::array<int, 2>> got;
    b.setup = [&] { FIRE_GATE_SETUP(c.ref); };
    b.setup_advance = {.rtci = 1};
    b.dynamics = [&] {
      int dir = -7;
      const int busy = FIRE_GATE_RUN(on(c.en1), on(c.en2), c.sig, dir, 3.0 * kStep);
      got.push_back({dir, busy});
    };
    b.dynamics_advance = {.stor = 3, .stori = 1, .rtci = 1};
    b.run(n);
    ASSERT_EQ(got.size(), c.dir.size()) << c.what;
    for (int k = 0; k <= n; ++k) {
      EXPECT_EQ(got[k][0], c.dir[k]) << c.what << " run form, step " << k;
      // Busy from a firing for the width: on the firing step and the two
      // after it.
      const bool busy = (c.dir[k] != 0) || (k >= 1 && c.dir[k - 1] != 0) || (k >= 2 && c.dir[k - 2] != 0);
      EXPECT_EQ(got[k][1], busy ? 1 : 0) << c.what << " run form, step " << k;
    }
  }
}

TEST(FiringPulses, SixValveBridge) {
  // X(i) rises through XREF = 0 at the steps listed for valve i; the valve
  // states S1..S6 expected after each step.
  const struct {
    const char* what;
    std::array<std::vector<int>, 6> rises;
    std::vector<std::array<double, 6>> states;
  } cases[] = {
      {"valve 1, then valve 3 takes over at step k + 1",
       {{{2}, {}, {5}, {}, {}, {}}},
       {{0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 0},
        {0, 0, 1, 0, 0, 0},
        {0, 0, 1, 0, 0, 0}}},
      // Valve 2 on from step 2; valves 2 and 3 fire together at step 4:
      // each keeps its state (on, off).
      {"two valves firing together keep their states",
       {{{}, {1, 3}, {3}, {}, {}, {}}},
       {{0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0}}},
      {"nothing switches at time zero", {{{0}, {0}, {}, {}, {}, {}}}, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
  };
  const double w[6] = {1.0e-3, 2.0e-3, 3.0e-3, 4.0e-3, 5.0e-3, 0.5e-3};
  const double f = 50.0;
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.states.size()) - 1;
    const std::vector<std::array<double, 9>> y = run_block(n, {.stor = 12, .storf = 6, .stori = 6}, [&] {
      // A rise makes X(i) go from -1 to +1; it falls back on the next step.
      double x[6];
      for (int i = 0; i < 6; ++i) x[i] = on_steps(c.rises[i]) ? 1.0 : -1.0;
      std::array<double, 9> out{};
      VALVE6_FIRE(x, w, 0.0, f, out[6], out[7], out[8]);
      for (int i = 0; i < 6; ++i) out[i] = STORF(i + 1);
      return out;
    });
    for (int k = 0; k <= n; ++k) {
      double won = 0.0;
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(y[k][i], c.states[k][i]) << c.what << " step " << k << " valve " << i + 1;
        won += c.states[k][i] * w[i] * 360.0 * f;
      }
      EXPECT_NEAR(y[k][6], won, 1e-12) << c.what << " step " << k;
      EXPECT_NEAR(y[k][7], (15.5e-3 / 6.0) * 360.0 * f, 1e-12);
      EXPECT_NEAR(y[k][8], 0.5e-3 * 360.0 * f, 1e-12);
    }
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
