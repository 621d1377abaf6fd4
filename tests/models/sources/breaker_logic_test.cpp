// Timed breaker and fault commands and the contact sequencing of breaker
// poles, stepped as the run loop calls them: the signals against the set
// times counted in whole steps, so that an instant on the step grid takes
// effect at its own step whatever the rounding of the sums behind it.
#include "models/sources/breaker_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/console_capture.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using testing::HasSubstr;

void start(double delt) { net_setup({.nodes = 1, .branches = 1, .storage = 16, .delt = delt}); }

// Step k of the run, its storage pointers reset.
void at(int k) {
  ISTEP = k;
  TIME = k * DELT;
  TIMEZERO = FIRSTSTEP = k == 0;
  NEXC = 0;
  NSTORI = NSTORF = 1;
}

TEST(TimedBreaker, SingleIntervalsBothWaysRound) {
  struct Row {
    double t1, t2;
    std::vector<std::pair<int, int>> at_ms;  // (ms, expected)
  } rows[] = {
      {0.1, 0.2, {{0, 0}, {99, 0}, {100, 1}, {150, 1}, {199, 1}, {200, 0}, {300, 0}}},
      {0.2, 0.1, {{0, 1}, {99, 1}, {100, 0}, {150, 0}, {199, 0}, {200, 1}, {300, 1}}},
      {0.07, 0.11, {{69, 0}, {70, 1}, {109, 1}, {110, 0}}},
  };
  for (const Row& r : rows) {
    start(1.0e-3);
    for (const auto& [ms, expect] : r.at_ms) {
      at(ms);
      int out = -1;
      for (int mode : {0, 2}) {
        at(ms);
        TBREAK(r.t1, r.t2, mode, out);
        EXPECT_EQ(out, expect) << r.t1 << " " << r.t2 << " at " << ms << " ms, mode " << mode;
        EXPECT_EQ(NEXC, 1);
      }
    }
  }
}

// Periodic: the larger time is the period; 1 from t1 to t2 within each
// period, at three time steps, for two seconds.
TEST(TimedBreaker, PeriodicSignalSwitchesAtItsSetTimes) {
  for (double delt : {50.0e-6, 1.0e-3, 20.0e-6}) {
    for (bool rising : {true, false}) {
      SCOPED_TRACE(testing::Message() << "step " << delt << (rising ? " t1 < t2" : " t1 > t2"));
      start(delt);
      const int period = static_cast<int>(std::lround(0.05 / delt)), on = static_cast<int>(std::lround(0.01 / delt));
      const int n = static_cast<int>(std::lround(2.0 / delt));
      for (int k = 0; k <= n; ++k) {
        at(k);
        int out = -1;
        if (rising)
          TBREAK(0.01, 0.05, 1, out);
        else
          TBREAK(0.05, 0.01, 1, out);
        const int expect = rising ? (k % period >= on) : (k % period < on);
        ASSERT_EQ(out, expect) << "step " << k;
      }
    }
  }
}

TEST(TimedBreaker, EqualTimesStopTheRun) {
  for (int mode : {0, 1}) {
    start(1.0e-3);
    at(3);
    int out = 5;
    const std::string s = stop_output([&] { TBREAK(0.1, 0.1, mode, out); });
    EXPECT_THAT(s, HasSubstr("ERROR: Breaker on/off times are the same"));
    EXPECT_THAT(s, HasSubstr(stopped_by("TBREAK")));
    EXPECT_EQ(out, 0);
  }
}

TEST(TimedFault, IsTheComplementAndRefusesAZeroDuration) {
  start(1.0e-3);
  for (int ms : {0, 99, 100, 199, 200}) {
    at(ms);
    int out = -1;
    TFAULT(0.1, 0.2, 0, out);
    EXPECT_EQ(out, ms >= 100 && ms < 200 ? 0 : 1) << ms;
    EXPECT_EQ(NEXC, 1);
  }
  at(0);
  int out = -1;
  TFAULT(0.3, 0.3, 0, out);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(NEXC, 0) << "no storage slot at time zero";
  at(1);
  const std::string s = stop_output([&] { TFAULT(0.3, 0.3, 0, out); });
  EXPECT_THAT(s, HasSubstr("ERROR: Fault duration is zero"));
  EXPECT_THAT(s, HasSubstr(stopped_by("TFAULT")));
}

// ---------------------------------------------------------------------------
// Contact sequencing. Each run gives the command and the currents per step
// and keeps the outputs per step.

struct Inputs {
  int p = 0;
  std::array<double, 3> i = {1.0, 1.0, 1.0};
};

using Outs = std::array<int, 6>;

std::vector<Outs> run_logic(int steps, const std::function<Inputs(int)>& in,
                            const std::function<void(const Inputs&, Outs&)>& call, int slots) {
  start(1.0e-3);
  std::vector<Outs> v;
  for (int k = 0; k <= steps; ++k) {
    at(k);
    Outs o{-1, -1, -1, -1, -1, -1};
    call(in(k), o);
    EXPECT_EQ(NSTORI, 1 + slots);
    EXPECT_EQ(NSTORF, 1 + slots);
    v.push_back(o);
  }
  return v;
}

// One pole in the current-zero mode (BRK_LOGIC1T with q = 0, and BRK_LOGIC1):
// command from step 3 to step 9, the current changing sign at step 6 (or
// never); delays 4 and 7 ms after the command falls.
TEST(BreakerLogic, OnePoleOpensAtTheCurrentZeroAndRecloses) {
  for (bool timed : {true, false}) {
    for (bool reverses : {true, false}) {
      SCOPED_TRACE(testing::Message() << (timed ? "BRK_LOGIC1T" : "BRK_LOGIC1") << (reverses ? ", zero" : ", no zero"));
      const auto o = run_logic(
          20,
          [reverses](int k) {
            Inputs in;
            in.p = k >= 3 && k < 9 ? 1 : 0;
            in.i[0] = reverses && k >= 6 ? -1.0 : 1.0;
            return in;
          },
          [timed](const Inputs& in, Outs& out) {
            if (timed)
              BRK_LOGIC1T(in.p, 0, 0.004, 0.007, 0.0, in.i[0], out[0], out[1]);
            else
              BRK_LOGIC1(in.p, 0.004, 0.007, in.i[0], out[0], out[1]);
          },
          2);
      for (int k = 0; k <= 20; ++k) {
        int o1, o2;
        if (k < 3) {
          o1 = o2 = 1;  // no change yet: the last one lies far in the past
        } else if (k < 9) {
          o1 = 0;
          o2 = reverses && k >= 6 ? 0 : 1;
        } else {
          o1 = k >= 9 + 4;
          o2 = k >= 9 + 7;
        }
        EXPECT_EQ(o[k][0], o1) << "out1 at step " << k;
        EXPECT_EQ(o[k][1], o2) << "out2 at step " << k;
      }
    }
  }
}

// The time mode, a command standing from time zero, and a command that
// falls from 2: only a fall from 1 restarts the delays.
TEST(BreakerLogic, OnePoleTimeModeStandingCommandAndAFallFromTwo) {
  auto call1t = [](int q, double dt) {
    return [q, dt](const Inputs& in, Outs& out) { BRK_LOGIC1T(in.p, q, 0.002, 0.005, dt, in.i[0], out[0], out[1]); };
  };
  // Time mode: the second contact opens 3 ms after the command.
  auto o = run_logic(
      12, [](int k) { return Inputs{.p = k >= 2 ? 1 : 0}; }, call1t(1, 0.003), 2);
  for (int k = 2; k <= 12; ++k) EXPECT_EQ(o[k][1], k < 5 ? 1 : 0) << k;
  // Standing from time zero: nothing to wait for.
  o = run_logic(
      4, [](int) { return Inputs{.p = 1}; }, call1t(0, 0.0), 2);
  for (int k = 0; k <= 4; ++k) EXPECT_EQ(o[k][1], 0) << k;
  // A command of 2 from step 4 to step 10 (delays 2 and 7 ms): the delays
  // count from its onset, which BRK_LOGIC1T keeps, not from the fall;
  // BRK_LOGIC1 keeps no onset, so its last change is still time zero's.
  auto fall_from_2 = [](int k) { return Inputs{.p = k >= 4 && k < 10 ? 2 : 0}; };
  o = run_logic(
      16, fall_from_2,
      [](const Inputs& in, Outs& out) { BRK_LOGIC1T(in.p, 0, 0.002, 0.007, 0.0, in.i[0], out[0], out[1]); }, 2);
  EXPECT_EQ(o[10][0], 1);
  EXPECT_EQ(o[10][1], 0);
  EXPECT_EQ(o[11][1], 1);
  o = run_logic(
      16, fall_from_2, [](const Inputs& in, Outs& out) { BRK_LOGIC1(in.p, 0.002, 0.007, in.i[0], out[0], out[1]); }, 2);
  EXPECT_EQ(o[10][0], 1);
  EXPECT_EQ(o[10][1], 1);
  // A fall from 1 does restart them.
  o = run_logic(
      16, [](int k) { return Inputs{.p = k >= 4 && k < 10 ? 1 : 0}; }, call1t(0, 0.0), 2);
  EXPECT_EQ(o[10][0], 0);
  EXPECT_EQ(o[12][0], 1);
  EXPECT_EQ(o[14][1], 0);
  EXPECT_EQ(o[15][1], 1);
}

// Three poles: each second contact follows the zero of its own phase
// current; after the fall each output waits for its own delay.
TEST(BreakerLogic, ThreePolesEachAtItsOwnZero) {
  const auto o = run_logic(
      30,
      [](int k) {
        Inputs in;
        in.p = k >= 2 && k < 12 ? 1 : 0;
        in.i = {k >= 4 ? -1.0 : 1.0, k >= 6 ? 1.0 : -1.0, k >= 9 ? -2.0 : 2.0};
        return in;
      },
      [](const Inputs& in, Outs& out) {
        BRK_LOGIC3(in.p, 0.001, 0.002, 0.003, 0.004, 0.005, 0.006, in.i[0], in.i[1], in.i[2], out[0], out[1], out[2],
                   out[3], out[4], out[5]);
      },
      4);
  const int zero[3] = {4, 6, 9};
  for (int k = 2; k < 12; ++k)
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(o[k][p], 0) << "pole " << p << " step " << k;
      EXPECT_EQ(o[k][3 + p], k < zero[p] ? 1 : 0) << "pole " << p << " step " << k;
    }
  for (int k = 12; k <= 30; ++k)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(o[k][j], k >= 12 + j + 1 ? 1 : 0) << "output " << j << " step " << k;
}

TEST(BreakerLogic, ThreePolesTimeModeStepTogether) {
  const auto o = run_logic(
      10,
      [](int k) {
        return Inputs{.p = k >= 1 ? 1 : 0, .i = {1.0, -1.0, 1.0}};
      },
      [](const Inputs& in, Outs& out) {
        BRK_LOGIC3T(in.p, 1, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 0.004, in.i[0], in.i[1], in.i[2], out[0], out[1],
                    out[2], out[3], out[4], out[5]);
      },
      4);
  for (int k = 1; k <= 10; ++k)
    for (int p = 0; p < 3; ++p) EXPECT_EQ(o[k][3 + p], k < 5 ? 1 : 0) << "pole " << p << " step " << k;
  // Standing from time zero: every second contact open from the start.
  const auto z = run_logic(
      2, [](int) { return Inputs{.p = 1}; },
      [](const Inputs& in, Outs& out) {
        BRK_LOGIC3T(in.p, 0, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 0.0, in.i[0], in.i[1], in.i[2], out[0], out[1],
                    out[2], out[3], out[4], out[5]);
      },
      4);
  for (int k = 0; k <= 2; ++k) EXPECT_EQ(z[k], (Outs{0, 0, 0, 0, 0, 0})) << k;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
