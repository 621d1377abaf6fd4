// The node-connected three-phase saturation: one phase energised at a
// voltage peak of its rated sine draws the rated peak magnetising current
// (hand value) and, far above the knee, the air-core slope; the phases
// present, the injections, the no-load-loss warning, the checks and the
// storage counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/variable_branches.h"
#include "models/transformers/three_phase_saturation.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kPer = 400;
constexpr double kDelt = 1.0 / (60.0 * kPer);
constexpr double kW = 2.0 * kPi * 60.0;
constexpr double kS = 100.0, kV = 132.0, kXair = 0.2, kVk = 1.25, kIm = 0.01;
constexpr Advance kRun{.stor = 21};

// Slots of the state: phase x's flux and current.
double flux(int x) { return STOR(11 + 2 * x); }
double current(int x) { return STOR(17 + x); }
// The slots of phases A, B and C's slopes in force.
constexpr int kSlope[3] = {6, 7, 4};

// Phase A from node 1 to ground at v(step), B and C absent; no network is
// solved, the voltage is set by hand. Returns (flux, current) of every step.
std::vector<std::pair<double, double>> drive(int steps, double (*v)(double), double vk = kVk) {
  ModelBench b({.nodes = 2, .branches = 1, .storage = 64, .delt = kDelt});
  net_add_rlc(1, 1, 0, 1.0e6, 0.0, 0.0);
  b.solve = false;
  std::vector<std::pair<double, double>> out;
  b.dynamics = [&] {
    VNODE(1, 1) = v(TIME);
    TSAT21(1, 0, 0, 0, 0, 0, 1, kS, kV, kXair, vk, 60.0, 0.0, kIm, 0.0, 1);
    out.push_back({flux(0), current(0)});
  };
  b.dynamics_advance = kRun;
  b.run(steps);
  EXPECT_FALSE(b.stopped()) << b.stop_name();
  return out;
}

// Energised at a voltage peak, the flux swings by the rated flux
// sqrt 2 V / w each way and the current peaks at sqrt 2 Im S / V: the
// characteristic passes through the rated point. (The start gives the flux
// an offset of half a step's integral; the mean of both peaks removes its
// first-order effect.)
// A run from data whose winding stands at a voltage at time zero starts its
// flux there: the integrand takes the voltage of time zero and the flux
// stays at zero, then each step adds the trapezoid's half steps (an
// integrand from zero gained half a step of that voltage, 0.8 % of the
// rated flux at 50 us for a phase that starts at its peak).
TEST(NodeSaturation, TheFluxIntegralStartsFromTheVoltageOfTimeZero) {
  const std::vector<std::pair<double, double>> r = drive(2, [](double) { return 100.0; });
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].first, 0.0);
  EXPECT_DOUBLE_EQ(r[1].first, kDelt * 100.0);
  EXPECT_DOUBLE_EQ(r[2].first, 2.0 * kDelt * 100.0);
}

TEST(NodeSaturation, RatedSineDrawsTheRatedPeakCurrent) {
  const auto s = drive(3 * kPer, [](double t) { return std::sqrt(2.0) * kV * std::cos(kW * t); });
  double fmax = -1e300, fmin = 1e300, imax = -1e300, imin = 1e300;
  for (std::size_t n = s.size() - kPer; n < s.size(); ++n) {
    fmax = std::max(fmax, s[n].first);
    fmin = std::min(fmin, s[n].first);
    imax = std::max(imax, s[n].second);
    imin = std::min(imin, s[n].second);
  }
  const double lr = std::sqrt(2.0) * kV / kW, ipk = std::sqrt(2.0) * kIm * kS / kV;
  EXPECT_NEAR((fmax - fmin) / 2.0, lr, 1e-4 * lr);
  EXPECT_NEAR((imax - imin) / 2.0, ipk, 1e-2 * ipk);
  EXPECT_LT(imax, 1.1 * ipk);
}

// Far above the knee the characteristic's slope is the air-core
// inductance's: di / dlambda = 1 / La, La = Xair V^2 / (w S).
TEST(NodeSaturation, FarAboveTheKneeTheSlopeIsTheAirCores) {
  const auto s = drive(2 * kPer, [](double) { return 20.0 * kV; });
  const std::size_t n = s.size() - 1;
  const double lr = std::sqrt(2.0) * kV / kW;
  ASSERT_GT(s[n].first, 10.0 * kVk * lr);
  const double slope = (s[n].second - s[n - 1].second) / (s[n].first - s[n - 1].first);
  const double la = kXair * kV * kV / (kW * kS);
  EXPECT_NEAR(slope * la, 1.0, 1e-3);
}

// Phases and injections: a phase from ground to node 2 injects at node 2
// only; a phase of two ground nodes or with a node beyond the subsystem is
// absent (no current, no advance of the others); the injection, with the
// bank's companion conductance (half a step times the slope in force,
// slot 6 for phase A) at the voltage that holds here, is the current of the next
// step's flux; injection off clears the currents and injects nothing; Vk
// of 0 only advances the storage.
TEST(NodeSaturation, PhasesPresentAndTheirInjections) {
  struct Case {
    const char* what;
    int nodes[6];
    int inject;
    double vk;
    bool present[3];
  };
  const Case cases[] = {
      {"A to ground, B from ground, C absent", {1, 0, 0, 2, 0, 0}, 1, kVk, {true, true, false}},
      {"C beyond the nodes", {1, 0, 0, 2, 3, 0}, 1, kVk, {true, true, false}},
      {"injection off", {1, 0, 0, 2, 0, 0}, 0, kVk, {true, true, false}},
      {"switched off", {1, 0, 0, 2, 0, 0}, 1, 0.0, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelBench b({.nodes = 2, .branches = 1, .storage = 64, .delt = kDelt});
    net_add_rlc(1, 1, 2, 1.0e6, 0.0, 0.0);
    b.solve = false;
    double cn[3] = {}, cur[3] = {}, g = 0.0, next = 0.0;
    b.dynamics = [&] {
      // The current this step gives phase A, against the injection and the
      // conductance the step before left.
      next = -cn[1] + g * 300.0;
      VNODE(1, 1) = 300.0;
      VNODE(2, 1) = -300.0;
      CNORTON(1, 1) = CNORTON(2, 1) = 0.0;
      const int* n = c.nodes;
      TSAT21(n[0], n[1], n[2], n[3], n[4], n[5], 1, kS, kV, kXair, c.vk, 60.0, 0.0, kIm, 0.0, c.inject);
      for (int x = 0; x < 3; ++x) cur[x] = current(x);
      cn[1] = CNORTON(1, 1);
      cn[2] = CNORTON(2, 1);
      g = 0.5 * kDelt * STOR(6);
    };
    b.dynamics_advance = kRun;
    b.run(200);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    EXPECT_EQ(bool(NORTONFLAG(1, 1)), c.present[0]);
    EXPECT_EQ(bool(NORTONFLAG(2, 1)), c.present[1]);
    if (c.vk == 0.0 || c.inject == 0) {
      for (const double i : cur) EXPECT_EQ(i, 0.0);
      EXPECT_EQ(cn[1], 0.0);
      EXPECT_EQ(cn[2], 0.0);
      EXPECT_EQ(g, 0.0);
      continue;
    }
    // A from 1 to ground and B from ground to 2 both see +300 kV: equal
    // currents, drawn out of node 1 and injected into node 2.
    EXPECT_GT(cur[0], 0.0);
    EXPECT_EQ(cur[1], cur[0]);
    EXPECT_EQ(cur[2], 0.0);
    EXPECT_EQ(cn[1], -cn[2]);
    EXPECT_GT(g, 0.0);
    EXPECT_NEAR(next, cur[0], 1e-12 * cur[0]);
  }
}

// The entries of the stored matrix of three nodes, each with 100 ohm to
// ground, that differ from those of the bank's companion the slopes in
// force give: half a step times each phase's slope between the projections
// that remove the zero sequence when it is removed (P G P, by hand); each
// entry that couples two phases must be in the pattern.
int entries_off_the_companion(bool zero_sequence) {
  double g[3][3] = {}, pg[3][3] = {}, pgp[3][3] = {}, p[3][3];
  for (int x = 0; x < 3; ++x) {
    g[x][x] = 0.5 * kDelt * STOR(kSlope[x]);
    for (int y = 0; y < 3; ++y) p[x][y] = (x == y ? 1.0 : 0.0) - (zero_sequence ? 1.0 / 3.0 : 0.0);
  }
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 3; ++z) pg[x][y] += p[x][z] * g[z][y];
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 3; ++z) pgp[x][y] += pg[x][z] * p[z][y];
  const auto m = SSMAT_G(1);
  const auto pat = SSMAT_GPAT(1);
  int wrong = 0;
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) {
      if (r != c) {
        EXPECT_TRUE(pat(r, c)) << "entry " << r << ", " << c << " at step " << ISTEP;
      }
      // The matrix holds the coupling from node c to node r as minus it.
      const double want = r == c ? 0.01 + pgp[r - 1][c - 1] : -pgp[r - 1][c - 1];
      if (std::fabs(m(r, c) - want) > 1e-12 * (1.0 + g[r - 1][r - 1])) ++wrong;
    }
  return wrong;
}

// A bank of three phases to ground whose injection, knee voltage and air
// core change during the run: the entries that couple its phases are in
// the matrix's pattern from the first step, while it is off, and after
// every step the stored matrix holds the network's own conductances and
// the companion the step's injection was made for, nothing while it is
// off.
TEST(NodeSaturation, TheStoredMatrixHoldsTheCompanionInForceAsItsSwitchesMove) {
  struct Step {
    int inject;
    double vk, xair;
  };
  std::vector<Step> plan;
  auto add = [&](int n, Step s) { plan.insert(plan.end(), static_cast<std::size_t>(n), s); };
  add(5, {0, kVk, kXair});
  add(5, {1, kVk, kXair});
  add(5, {1, kVk, 0.0});
  add(5, {1, kVk, kXair});
  add(5, {1, 0.0, 0.0});
  add(5, {1, -kVk, 0.0});
  add(5, {0, kVk, 0.0});
  add(5, {1, kVk, 0.0});
  ModelBench b({.nodes = 3, .branches = 3, .storage = 64, .delt = kDelt});
  int src[3];
  for (int x = 0; x < 3; ++x) src[x] = net_add_rlc(1, 0, x + 1, 100.0, 0.0, 0.0, 1.0);
  b.dynamics = [&] {
    // Far above the rated voltage, so that the slopes in force move, each
    // phase's its own way.
    for (int x = 0; x < 3; ++x) EBR(src[x], 1) = 20.0 * std::sqrt(2.0) * kV * std::sin(kW * TIME - 2.0 * kPi / 3.0 * x);
    const Step& s = plan[static_cast<std::size_t>(ISTEP)];
    TSAT21(1, 0, 2, 0, 3, 0, 1, kS, kV, s.xair, s.vk, 60.0, 0.0, kIm, 0.0, s.inject);
  };
  bool coupled = false, apart = false;
  int wrong = 0;
  b.output = [&] {
    const Step& s = plan[static_cast<std::size_t>(ISTEP)];
    const double g[3] = {0.5 * kDelt * STOR(kSlope[0]), 0.5 * kDelt * STOR(kSlope[1]), 0.5 * kDelt * STOR(kSlope[2])};
    coupled = coupled || (s.xair <= 1e-6 && g[0] > 0.0);
    apart = apart || g[0] != g[1] || g[1] != g[2];
    wrong += entries_off_the_companion(s.xair <= 1e-6);
    const bool none = g[0] == 0.0 && g[1] == 0.0 && g[2] == 0.0;
    EXPECT_EQ(none, s.inject == 0 || std::fabs(s.vk) < 1e-6) << "step " << ISTEP;
  };
  b.dynamics_advance = kRun;
  b.run(static_cast<int>(plan.size()) - 1);
  ASSERT_FALSE(b.stopped()) << b.stop_name() << " at step " << b.stop_step();
  EXPECT_TRUE(coupled);
  EXPECT_TRUE(apart) << "the phases' slopes in force never differed";
  EXPECT_EQ(wrong, 0) << "entries that differ from the companion in force";
}

// A state saved while the bank had one slope in force, slot 1 unkept: slot
// 6 held the slope of every phase, slots 7 and 4 the half step and the
// current at zero flux. Taken on at a step from such a state (a bank at
// its rated voltage), the bank moves the companion the matrix holds, not
// one made of those other slots, as the voltage rises far above its knee.
// A bank settles each phase on its own slope from its first step (in a
// network whose every state the solution holds, at its rated voltage
// too), and the matrix is brought to the one slope of phase A for every
// phase, as the build that saved such states left it.
TEST(NodeSaturation, AStateSavedWithTheBanksOneSlopeReadsOn) {
  for (const double xair : {kXair, 0.0}) {
    SCOPED_TRACE("Xair " + std::to_string(xair));
    ModelBench b({.nodes = 3, .branches = 3, .storage = 64, .delt = kDelt});
    int src[3];
    for (int x = 0; x < 3; ++x) src[x] = net_add_rlc(1, 0, x + 1, 100.0, 0.0, 0.0, 1.0);
    constexpr int kSaved = 20;
    b.dynamics = [&] {
      const double k = ISTEP < kSaved ? 1.0 : 20.0;
      for (int x = 0; x < 3; ++x) EBR(src[x], 1) = k * std::sqrt(2.0) * kV * std::sin(kW * TIME - 2.0 * kPi / 3.0 * x);
      if (ISTEP == kSaved) {
        ASSERT_GT(STOR(6), 0.0);
        const bool zs = xair <= 1e-6;
        const double dg[3] = {0.0, 0.5 * kDelt * (STOR(6) - STOR(7)), 0.5 * kDelt * (STOR(6) - STOR(4))};
        const double sum = zs ? dg[0] + dg[1] + dg[2] : 0.0;
        for (int x = 0; x < 3; ++x)
          for (int y = 0; y < 3; ++y) {
            const double m = (x == y ? dg[x] : 0.0) + (zs ? sum / 9.0 - (dg[x] + dg[y]) / 3.0 : 0.0);
            if (m != 0.0) MODEL_PORT_G(1, x + 1, 0, y + 1, 0, m);
          }
        STOR(1) = 0.0;
        STOR(7) = 0.5 * kDelt;
        STOR(4) = 0.0123;
      }
      TSAT21(1, 0, 2, 0, 3, 0, 1, kS, kV, xair, kVk, 60.0, 0.0, kIm, 0.0, 1);
    };
    int wrong = 0;
    b.output = [&] { wrong += entries_off_the_companion(xair <= 1e-6); };
    b.dynamics_advance = kRun;
    b.run(2 * kSaved);
    ASSERT_FALSE(b.stopped()) << b.stop_name() << " at step " << b.stop_step();
    EXPECT_NE(STOR(6), STOR(7)) << "the phases' slopes in force never parted";
    EXPECT_EQ(wrong, 0) << "entries that differ from the companion in force";
  }
}

// The knee is an argument of every step: set during the run, from 0 (the
// model off, its constants those of 1.25) to 1.6, to -1.6 (the flux hold,
// the same knee) and to 1.3, the characteristic in force is the one a bank
// set up with that knee has (knee flux |Vk| sqrt 2 V / w, by hand, and the
// same constants), and the current follows it.
TEST(NodeSaturation, AKneeSetDuringTheRunIsTheKneeInForce) {
  // The constants (slots 2, 3, 5 and 9) after steps of a bank with its knee
  // given by vk(step), at a rated sine.
  auto constants = [](double (*vk)(int), int steps) {
    ModelBench b({.nodes = 2, .branches = 1, .storage = 64, .delt = kDelt});
    net_add_rlc(1, 1, 0, 1.0e6, 0.0, 0.0);
    b.solve = false;
    b.dynamics = [&] {
      VNODE(1, 1) = std::sqrt(2.0) * kV * std::cos(kW * TIME);
      TSAT21(1, 0, 0, 0, 0, 0, 1, kS, kV, kXair, vk(ISTEP), 60.0, 0.0, kIm, 0.0, 1);
    };
    b.dynamics_advance = kRun;
    b.run(steps);
    EXPECT_FALSE(b.stopped()) << b.stop_name();
    return std::vector<double>{STOR(2), STOR(3), STOR(5), STOR(9)};
  };
  const double lr = std::sqrt(2.0) * kV / kW;
  struct Case {
    double (*vk)(int);
    double (*from_zero)(int);
    double knee;
  };
  const Case cases[] = {
      {[](int n) { return n < 10 ? 0.0 : 1.6; }, [](int) { return 1.6; }, 1.6},
      {[](int n) { return n < 10   ? 0.0
                          : n < 20 ? 1.6
                                   : -1.6; }, [](int) { return -1.6; }, 1.6},
      {[](int n) { return n < 10   ? 0.0
                          : n < 20 ? 1.6
                                   : 1.3; }, [](int) { return 1.3; }, 1.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("knee " + std::to_string(c.knee));
    const std::vector<double> got = constants(c.vk, 30), want = constants(c.from_zero, 30);
    EXPECT_NEAR(got[2], c.knee * lr, 1e-12 * lr);
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-12 * std::fabs(want[k])) << k;
  }
}

TEST(NodeSaturation, NoLoadLossesAreWarnedAbout) {
  ModelBench b({.nodes = 2, .branches = 1, .storage = 64, .delt = kDelt});
  net_add_rlc(1, 1, 0, 1.0e6, 0.0, 0.0);
  b.solve = false;
  b.dynamics = [] { TSAT21(1, 0, 0, 0, 0, 0, 1, kS, kV, kXair, kVk, 60.0, 0.0, kIm, 0.5, 1); };
  b.dynamics_advance = kRun;
  b.run(3);
  ASSERT_FALSE(b.stopped()) << b.stop_name();
  const std::vector<std::string> want = {
      " Warning - The No Load Losses specified in the",
      " TSAT21 argument list are non-zero!",
      " This feature has been disabled in TSAT21 because",
      " the losses should be placed across each winding,",
      " not to ground.  Update your MIRVO component to",
      " make the NLL argument 0.0 and then put",
      " resistors across each winding.",
  };
  EXPECT_EQ(b.console(), want);
}

// No phase (catalogue message 403, naming TSAT21), a bad subsystem or
// branch, or data without a characteristic stop the run at time zero.
TEST(NodeSaturation, UnusableDataStop) {
  struct Case {
    const char* what;
    void (*call)();
    const char* name;
    const char* text;  // of the component's message, or a console line
  };
  const Case cases[] = {
      {"no phase", [] { TSAT21(0, 0, 0, 0, 9, 0, 1, kS, kV, kXair, kVk, 60.0, 0.0, kIm, 0.0, 1); }, "OUTMSG",
       "PARAMETERS IN KAVEL MAINLINE AND SUBROUTINE TSAT21!"},
      {"subsystem", [] { TSAT21(1, 0, 0, 0, 0, 0, 2, kS, kV, kXair, kVk, 60.0, 0.0, kIm, 0.0, 1); }, "TSAT21",
       "Current SS# (  2 ) is greater than max SS#   1"},
      {"negative branch", [] { TSAT21B(-1, 0, 0, 1, kS, kV, kXair, kVk, 60.0, 0.0, kIm, 1); }, "TSAT21B",
       "Negative Branch #   -1 in SS  1"},
      {"rating", [] { TSAT21(1, 0, 0, 0, 0, 0, 1, 0.0, kV, kXair, kVk, 60.0, 0.0, kIm, 0.0, 1); }, "TSAT21",
       "Unrealistic saturation data"},
      {"frequency", [] { TSAT21B(1, 0, 0, 1, kS, kV, kXair, kVk, -60.0, 0.0, kIm, 1); }, "TSAT21B",
       "Unrealistic saturation data"},
      // No hyperbola through the rated point with the air-core line's
      // current at rated flux half the magnetising current (Xair Im = 0.5).
      {"no characteristic", [] { TSAT21(1, 0, 0, 0, 0, 0, 1, kS, kV, 50.0, kVk, 60.0, 0.0, kIm, 0.0, 1); }, "TSAT21",
       "Unrealistic saturation data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelBench b({.nodes = 2, .branches = 1, .storage = 64, .delt = kDelt});
    net_add_rlc(1, 1, 0, 1.0e6, 0.0, 0.0);
    b.solve = false;
    b.dynamics = [&] {
      SETCOMPID(5, 9);
      c.call();
    };
    b.run(1);
    EXPECT_EQ(b.stop_step(), 0);
    if (std::string(c.text) == "Unrealistic saturation data")
      EXPECT_TRUE(stopped_with_message(b, c.name, c.text, 5, 9));
    else
      EXPECT_TRUE(b.stopped() && b.stop_name() == c.name && b.printed(c.text)) << b.stop_name();
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
