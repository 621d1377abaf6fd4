#include "kernel/network/solution_step.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using testing::HasSubstr;

constexpr double kDelt = 50.0e-6;

// Rows of numbers after the step number, comment lines skipped.
std::vector<std::vector<double>> read_rows(const std::string& name) {
  std::ifstream in(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/kernel/" + name);
  if (!in) ADD_FAILURE() << "fixture " << name << " not found";
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int k;
    ls >> k;
    std::vector<double> r;
    double x;
    while (ls >> x) r.push_back(x);
    rows.push_back(r);
  }
  return rows;
}

// The switched network of the reference scripts: an ideal source to node
// 1, a series R-L-C branch to node 2, C2 and R3 at node 2, a switch from
// node 2 to node 3, a series R-L branch at node 3 and, when c3_uf is not 0,
// a capacitor there too. The switch toggles at the given instants.
struct SwitchedNetwork {
  int src, sw;
};

SwitchedNetwork build_switched(double ron, double c3_uf, double phase_deg, std::vector<double> toggles,
                               bool interpolate, bool remove_chatter) {
  net_setup({.nodes = 3, .branches = 7, .delt = kDelt});
  auto e = [phase_deg](double t) {
    return 10.0 * std::sin(2.0 * std::numbers::pi * 60.0 * t + phase_deg * std::numbers::pi / 180.0);
  };
  SwitchedNetwork n{};
  n.src = net_add_ideal_source(1, 0, 1, e(0.0));
  net_add_rlc(1, 1, 2, 1.0, 5.0e-3, 200.0);
  net_add_rlc(1, 2, 0, 0.0, 0.0, 20.0);
  net_add_rlc(1, 2, 0, 50.0, 0.0, 0.0);
  n.sw = net_add_switch(1, 2, 3, 100.0, 1.0e-6, false);
  net_add_rlc(1, 3, 0, 5.0, 2.0e-3, 0.0);
  if (c3_uf != 0.0) net_add_rlc(1, 3, 0, 0.0, 0.0, c3_uf);
  INTERP(1) = interpolate;
  REMCHAT(1) = remove_chatter;
  reset_standin_network();
  standin_network().sources.push_back({.ss = 1, .branch = n.src, .kv = e});
  standin_network().switches.push_back(
      {.ss = 1, .branch = n.sw, .ron = ron, .roff = 1.0e6, .toggles = std::move(toggles)});
  return n;
}

// With the switch operated at the steps and no interpolation, the
// trapezoidal solution is the bilinear discretisation of the network's state
// equations, step for step: every node voltage and branch current to 1e-12
// of its channel's peak.
TEST(NetworkSolution, SwitchedNetworkFollowsTheBilinearDiscretisation) {
  const auto ref = read_rows("switched_rlc_bilinear.txt");
  ASSERT_EQ(ref.size(), 401u);
  build_switched(1.0, 2.0, 30.0, {100 * kDelt, 280 * kDelt}, false, false);
  install_standin_network(400);
  drive_run(400);
  const StandinRecord& rec = standin_record();
  ASSERT_EQ(rec.steps(), 401);

  std::vector<double> peak(10, 0.0);
  for (const auto& r : ref)
    for (std::size_t c = 0; c < 10; ++c) peak[c] = std::fmax(peak[c], std::fabs(r[c]));
  for (int k = 0; k <= 400; ++k) {
    const auto& r = ref[static_cast<std::size_t>(k)];
    for (int j = 1; j <= 3; ++j)
      ASSERT_NEAR(rec.v(k, j), r[static_cast<std::size_t>(j - 1)], 1e-12 * peak[static_cast<std::size_t>(j - 1)])
          << "node " << j << " step " << k;
    for (int b = 1; b <= 7; ++b)
      ASSERT_NEAR(rec.i(k, b), r[static_cast<std::size_t>(b + 2)], 1e-12 * peak[static_cast<std::size_t>(b + 2)])
          << "branch " << b << " step " << k;
  }
  // One factorisation at time zero and one for each switching, in its step.
  EXPECT_EQ(rec.factorisations(99), 1);
  EXPECT_EQ(rec.factorisations(100), 2);
  EXPECT_EQ(rec.factorisations(279), 2);
  EXPECT_EQ(rec.factorisations(280), 3);
  EXPECT_EQ(rec.factorisations(400), 3);
}

}  // namespace

// A hand computation of the passes of a small network, in circuit terms:
// a ramp source e(t) behind R1 into node 1, C at node 1, a switch from node
// 1 to node 2 and a series R2-L2 branch from node 2 to ground. Each pass
// solves the two node equations of the trapezoidal companion circuit with
// the history sources of its interval; an interval's history comes from the
// accepted state at its start; a cut pass moves the accepted state and the
// history sources linearly towards the pass. The capacitor voltage vC and
// the inductor current iL are the states; the inductor voltage vL is kept
// beside them, as the companion circuit gives it.
namespace hand {

constexpr double R1 = 2.0, C = 100.0e-6, R2 = 4.0, L = 10.0e-3;
constexpr double RON = 0.5, ROFF = 1.0e6;
constexpr double gc = 2.0 * C / kDelt;
constexpr double xl = 2.0 * L / kDelt;
const double gL = 1.0 / (R2 + xl);

double e(double t) { return 5.0 + 2000.0 * t; }

struct State {
  double v1, v2, i1, iC, iS, iL, vC, vL;
};
struct Hist {
  double JC, JL;  // capacitor: iC = gc v1 - JC; R-L branch: iL = gL v2 + JL
};

State solve(double gs, double src, Hist J) {
  const double a11 = 1.0 / R1 + gc + gs, a12 = -gs, b1 = src / R1 + J.JC;
  const double a21 = -gs, a22 = gs + gL, b2 = -J.JL;
  const double det = a11 * a22 - a12 * a21;
  const double v1 = (b1 * a22 - a12 * b2) / det;
  const double v2 = (a11 * b2 - a21 * b1) / det;
  const double iL = gL * v2 + J.JL;
  return {v1, v2, (src - v1) / R1, gc * v1 - J.JC, gs * (v1 - v2), iL, v1, v2 - R2 * iL};
}

// The trapezoidal history of the interval that starts at state s.
Hist hist(const State& s) { return {gc * s.vC + s.iC, gL * (xl * s.iL + s.vL)}; }

// The history under which the capacitor keeps voltage s.vC at the current
// of solution p, and the R-L branch keeps current s.iL at the branch voltage
// of p: the companion circuit then solves the network at the instant.
Hist hold(const State& s, const State& p) { return {gc * s.vC - p.iC, s.iL - gL * p.v2}; }

State lerp(const State& a, const State& b, double f) {
  auto l = [f](double x, double y) { return x + f * (y - x); };
  return {l(a.v1, b.v1), l(a.v2, b.v2), l(a.i1, b.i1), l(a.iC, b.iC),
          l(a.iS, b.iS), l(a.iL, b.iL), l(a.vC, b.vC), l(a.vL, b.vL)};
}
Hist lerp(const Hist& a, const Hist& b, double f) { return {a.JC + f * (b.JC - a.JC), a.JL + f * (b.JL - a.JL)}; }

// The history of the present interval and of the one before it.
struct Track {
  State s{};
  Hist J{0.0, 0.0}, Jp{0.0, 0.0};
  void new_interval() {
    Jp = J;
    J = hist(s);
  }
};

void build(bool remove_chatter, std::vector<double> toggles) {
  net_setup({.nodes = 2, .branches = 4, .delt = kDelt});
  const int src = net_add_rlc(1, 0, 1, R1, 0.0, 0.0, e(0.0));
  net_add_rlc(1, 1, 0, 0.0, 0.0, C * 1.0e6);
  const int sw = net_add_switch(1, 1, 2, 1.0 / RON, 1.0 / ROFF, false);
  net_add_rlc(1, 2, 0, R2, L, 0.0);
  INTERP(1) = true;
  REMCHAT(1) = remove_chatter;
  reset_standin_network();
  standin_network().sources.push_back({.ss = 1, .branch = src, .kv = e});
  standin_network().switches.push_back(
      {.ss = 1, .branch = sw, .ron = RON, .roff = ROFF, .toggles = std::move(toggles)});
}

// The time-zero step of a run with INTERPOLATE starts from the circuit at
// rest, like one without it: one pass advances to time zero. REMOVE_CHATTER
// does not cut it at half an interval although the matrix is new: the
// initial values are no solution of the network to interpolate from.
Track time_zero() {
  Track k;
  k.new_interval();
  k.s = solve(1.0 / ROFF, e(0.0), k.J);
  return k;
}

// An ordinary step n with switch conductance gs.
void plain_step(Track& k, int n, double gs) {
  k.new_interval();
  k.s = solve(gs, e(n * kDelt), k.J);
}

// Step n with the switch closing at fraction a of it: the first pass is
// cut at a and the switch closes. The network is solved at that instant
// with the source interpolated there, first with the history interpolated
// there, then with the history that holds the states at their values at
// the instant, taken with the derivatives of the first solution; the
// states stay, the rest comes from the second solution (the inductor
// voltage: the branch voltage less the held current's drop in R2). A full interval
// from there is taken back to the end of the step, the source extrapolated
// to its end; with REMOVE_CHATTER that interval is first cut at its half.
void switching_step(Track& k, int n, double a, bool remove_chatter) {
  const double e0 = e((n - 1) * kDelt), e1 = e(n * kDelt), ea = e0 + a * (e1 - e0);
  k.new_interval();
  const State p = solve(1.0 / ROFF, e1, k.J);
  k.s = lerp(k.s, p, a);
  k.J = lerp(k.Jp, k.J, a);
  const State first = solve(1.0 / RON, ea, k.J);
  k.J = hold(k.s, first);
  State second = solve(1.0 / RON, ea, k.J);
  second.vC = k.s.vC;
  second.iL = k.s.iL;
  second.vL = second.v2 - R2 * second.iL;
  k.s = second;
  k.new_interval();
  double E = a;
  if (remove_chatter) {
    k.s = lerp(k.s, solve(1.0 / RON, e1 + E * (e1 - e0), k.J), 0.5);
    k.J = lerp(k.Jp, k.J, 0.5);
    k.new_interval();
    E += 0.5;
  }
  k.s = lerp(k.s, solve(1.0 / RON, e1 + E * (e1 - e0), k.J), 1.0 - E);
}

}  // namespace hand

void expect_state(int k, const hand::State& s) {
  const StandinRecord& r = standin_record();
  const double vs = std::fmax(std::fabs(s.v1), std::fabs(s.v2));
  const double is = std::fmax(std::fmax(std::fabs(s.i1), std::fabs(s.iC)), std::fmax(std::fabs(s.iS), std::fabs(s.iL)));
  EXPECT_NEAR(r.v(k, 1), s.v1, 1e-12 * vs) << "step " << k;
  EXPECT_NEAR(r.v(k, 2), s.v2, 1e-12 * vs) << "step " << k;
  EXPECT_NEAR(r.i(k, 1), s.i1, 1e-12 * is) << "step " << k;
  EXPECT_NEAR(r.i(k, 2), s.iC, 1e-12 * is) << "step " << k;
  EXPECT_NEAR(r.i(k, 3), s.iS, 1e-12 * is) << "step " << k;
  EXPECT_NEAR(r.i(k, 4), s.iL, 1e-12 * is) << "step " << k;
}

// A switch closing at 0.3 of step 10: the passes of the step, and the step
// after it, as computed by hand; with and without REMOVE_CHATTER.
TEST(NetworkSolution, SwitchingInsideTheStepFollowsThePasses) {
  for (bool chat : {false, true}) {
    SCOPED_TRACE(chat ? "REMOVE_CHATTER on" : "REMOVE_CHATTER off");
    const int n0 = 10;
    const double a = 0.3;
    hand::build(chat, {(n0 - 1 + a) * kDelt});
    install_standin_network(n0 + 2);
    drive_run(n0 + 2);
    const StandinRecord& r = standin_record();

    hand::Track k = hand::time_zero();
    expect_state(0, k.s);
    for (int n = 1; n < n0; ++n) hand::plain_step(k, n, 1.0 / hand::ROFF);
    expect_state(n0 - 1, k.s);
    hand::switching_step(k, n0, a, chat);
    expect_state(n0, k.s);
    hand::plain_step(k, n0 + 1, 1.0 / hand::RON);
    expect_state(n0 + 1, k.s);

    EXPECT_EQ(r.factorisations(n0 - 1), 1);
    EXPECT_EQ(r.factorisations(n0), 2) << "one factorisation for the switching";
    for (int n = 0; n <= n0 + 2; ++n) EXPECT_DOUBLE_EQ(r.tsolve[n], r.time[n]) << "the step ends at TIME";
  }
}

// A timed event on the step grid is executed at the end of its step, not
// dropped: the switch is closed from that step on.
TEST(NetworkSolution, TimedEventOnTheStepEndIsExecuted) {
  // Instants on the grid, some of which come out as exactly one interval.
  for (int n0 = 20; n0 <= 40; ++n0) {
    SCOPED_TRACE(n0);
    build_switched(1.0, 0.0, 30.0, {n0 * kDelt}, true, false);
    install_standin_network(n0 + 5);
    drive_run(n0 + 5);
    const StandinRecord& r = standin_record();
    const int sw = 5;
    EXPECT_EQ(r.factorisations(n0 - 1), 1);
    EXPECT_EQ(r.factorisations(n0), 2) << "the switching at the end of step n0";
    EXPECT_EQ(r.factorisations(n0 + 4), 2);
    EXPECT_GT(std::abs(r.i(n0 + 4, sw)), 1.0e-3) << "the switch conducts after the event";
    for (int n = 0; n <= n0 + 4; ++n) EXPECT_NEAR(r.tsolve[n], r.time[n], 1e-15) << "the step ends at TIME";
  }
}

// The same after an earlier switching inside the step: the last interval
// then starts part-way into the step, and the timed event at its end must
// still fall due at the fraction that ends the step.
TEST(NetworkSolution, TimedEventOnTheStepEndAfterAnEarlierSwitching) {
  for (int n0 = 20; n0 <= 40; ++n0) {
    for (double a : {0.1, 0.3, 0.7}) {
      SCOPED_TRACE(testing::Message() << "step " << n0 << ", earlier switching at " << a);
      net_setup({.nodes = 3, .branches = 5, .delt = kDelt});
      const int src = net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0, 10.0);
      const int sw1 = net_add_switch(1, 1, 2, 1.0, 1.0e-6, false);
      net_add_rlc(1, 2, 0, 5.0, 0.0, 0.0);
      const int sw2 = net_add_switch(1, 1, 3, 1.0, 1.0e-6, false);
      net_add_rlc(1, 3, 0, 5.0, 0.0, 0.0);
      INTERP(1) = true;
      REMCHAT(1) = false;
      reset_standin_network();
      standin_network().sources.push_back({.ss = 1, .branch = src, .kv = [](double) { return 10.0; }});
      standin_network().switches.push_back(
          {.ss = 1, .branch = sw1, .ron = 1.0, .roff = 1.0e6, .toggles = {(n0 - 1 + a) * kDelt}});
      standin_network().switches.push_back(
          {.ss = 1, .branch = sw2, .ron = 1.0, .roff = 1.0e6, .toggles = {n0 * kDelt}});
      install_standin_network(n0 + 3);
      drive_run(n0 + 3);
      const StandinRecord& r = standin_record();
      EXPECT_EQ(r.factorisations(n0 - 1), 1);
      EXPECT_EQ(r.factorisations(n0), 3) << "both switchings in step n0";
      EXPECT_FALSE(OPENBR(sw2, 1)) << "the timed event at the end of step n0 closed sw2";
      EXPECT_GT(std::abs(r.i(n0 + 2, sw2)), 1.0e-1);
    }
  }
}

// Closing the switch of the bilinear reference network onto C3 through 1 ohm
// sets off the trapezoidal rule's step-by-step alternation in the branches
// of the fast loop. The chatter test reports each of them once (with the
// console plot on); with REMOVE_CHATTER the half interval taken after the
// new factorisation damps the alternation before it is ever counted.
TEST(NetworkSolution, ChatterAfterASwitching) {
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "REMOVE_CHATTER on" : "REMOVE_CHATTER off");
    build_switched(1.0, 2.0, 30.0, {100 * kDelt}, false, remove);
    install_standin_network(200);
    for (int j = 1; j <= 3; ++j) CHATPRT_ND(j, 1) = true;
    for (int b = 1; b <= 7; ++b) CHATPRT_BR(b, 1) = true;
    SCREENPLOT_ON = true;
    testing::internal::CaptureStdout();
    drive_run(200);
    const std::string out = testing::internal::GetCapturedStdout();
    SCREENPLOT_ON = false;
    EXPECT_EQ(out, std::string(" Subsystem           1  has ideal branches\n") +
                       (remove ? ""
                               : "Current chatter:        SS#  1   Br#    5\n"
                                 "Current chatter:        SS#  1   Br#    3\n"
                                 "Current chatter:        SS#  1   Br#    7\n"));
  }
}

// The switch of the reference networks closing 0.6 of a step after step 80,
// against ngspice's trapezoidal solution at a hundredth of the step, over
// the whole run after the switching. Inside the step the switch acts at its
// instant with the inductor currents continuous; at the step end it acts
// 0.4 of a step late; the half interval that chatter removal takes after a
// new factorisation costs accuracy of its own. Every way settles on
// ngspice's response once the transient is over.
TEST(NetworkSolution, SwitchingInstantAgainstNgspice) {
  const auto ref = read_rows("switched_rl_ngspice.txt");
  ASSERT_EQ(ref.size(), 401u);
  double pv = 0.0, pi = 0.0;
  for (const auto& r : ref) {
    pv = std::fmax(pv, std::fabs(r[0]));
    pi = std::fmax(pi, std::fabs(r[2]));
  }
  struct Way {
    const char* name;
    bool interpolate, remove_chatter;
    double bound;  // of the peaks, after the switching
  };
  const Way ways[] = {{"interpolation off:", false, false, 2.5e-2},
                      {"interpolation on:", true, false, 1.0e-2},
                      {"interpolation and chatter removal on:", true, true, 2.0e-2}};
  for (const Way& w : ways) {
    const SwitchedNetwork n = build_switched(0.01, 0.0, 0.0, {80.6 * kDelt}, w.interpolate, w.remove_chatter);
    install_standin_network(400);
    drive_run(400);
    const StandinRecord& r = standin_record();
    // Largest deviations relative to the peaks: after the switching, and
    // over the last quarter of the run.
    double dv = 0.0, di = 0.0, dv_late = 0.0, di_late = 0.0;
    for (int k = 81; k <= 400; ++k) {
      const auto& x = ref[static_cast<std::size_t>(k)];
      const double ev = std::fabs(r.v(k, 2) - x[0]) / pv, ei = std::fabs(r.i(k, n.sw) - x[2]) / pi;
      dv = std::fmax(dv, ev);
      di = std::fmax(di, ei);
      if (k >= 300) {
        dv_late = std::fmax(dv_late, ev);
        di_late = std::fmax(di_late, ei);
      }
    }
    std::cout << ffmt::free_record(w.name) << " largest deviation from ngspice after the switching: node 2 voltage"
              << ffmt::E(dv, 10, 3) << ", switch current" << ffmt::E(di, 10, 3) << "; in the last quarter"
              << ffmt::E(dv_late, 10, 3) << " and" << ffmt::E(di_late, 10, 3) << " (of their peaks)\n";
    EXPECT_LT(dv, w.bound) << w.name;
    EXPECT_LT(di, w.bound) << w.name;
    EXPECT_LT(dv_late, 1e-3) << w.name;
    EXPECT_LT(di_late, 1e-3) << w.name;
  }
}

// A transformer of one winding is an inductance to the solution: its
// winding current is a state like an inductor branch's. The same network
// with the inductance as a branch and as a winding, switched inside the
// step twice, gives the same voltages and currents.
TEST(NetworkSolution, TransformerWindingIsHeldAtASwitchingLikeAnInductor) {
  constexpr double L = 10.0e-3;
  auto e = [](double t) { return 10.0 * std::sin(2.0 * std::numbers::pi * 50.0 * t); };
  std::vector<std::vector<double>> runs;
  for (bool winding : {false, true}) {
    SCOPED_TRACE(winding ? "winding" : "branch");
    net_setup({.nodes = 2, .branches = 5, .delt = kDelt, .windings = 1, .trafos = 1});
    const int src = net_add_ideal_source(1, 0, 1, e(0.0));
    const int r12 = net_add_rlc(1, 1, 2, 2.0, 0.0, 0.0);
    const int r3 = net_add_rlc(1, 2, 0, 20.0, 0.0, 0.0);
    const int sw = net_add_switch(1, 2, 0, 1.0, 1.0e-6, false);
    int l = 0;
    if (winding) {
      const double g = kDelt / (2.0 * L);
      NXFMR = 1;
      NXFMR_SS(1) = 1;
      XFMR_SS(1) = 1;
      XFMR_NWDG(1) = 1;
      XFMR_NODE1(1, 1) = 2;
      XFMR_NODE2(1, 1) = 0;
      XFMR_GMAT(1, 1, 1) = g;
      XFMR_HMAT(1, 1, 1) = 1.0;
      XFMR_SATFLAG(1) = 0;
      SSMAT_G(1)(2, 2) += g;
    } else {
      l = net_add_rlc(1, 2, 0, 0.0, L, 0.0);
    }
    INTERP(1) = true;
    REMCHAT(1) = false;
    reset_standin_network();
    standin_network().sources.push_back({.ss = 1, .branch = src, .kv = e});
    standin_network().switches.push_back(
        {.ss = 1, .branch = sw, .ron = 1.0, .roff = 1.0e6, .toggles = {67.37 * kDelt, 132.61 * kDelt}});
    std::vector<double> run;
    standin_network().dsdyn_extra = [&run, winding, l, r12, r3, sw] {
      if (ISTEP == 0) return;
      // The state the last step left.
      run.push_back(VNODE(2, 1));
      for (int b : {r12, r3, sw}) run.push_back(CBR(b, 1));
      run.push_back(winding ? XFMR_IW(1, 1) : CBR(l, 1));
    };
    install_standin_network(200);
    testing::internal::CaptureStdout();
    drive_run(200);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(NTRIANG(1), 3);
    runs.push_back(run);
    NXFMR = 0;
  }
  ASSERT_EQ(runs[0].size(), 200u * 5u);
  ASSERT_EQ(runs[1].size(), runs[0].size());
  double peak = 0.0;
  for (double x : runs[0]) peak = std::fmax(peak, std::fabs(x));
  for (std::size_t k = 0; k < runs[0].size(); ++k)
    ASSERT_NEAR(runs[1][k], runs[0][k], 1e-12 * peak) << "value " << k % 5 << " after step " << k / 5;
}

// Norton buses are listed at time zero (a node with Norton terms or flagged
// by its model); a Norton conductance that moves by more than 1e-10 of its
// previous value is a matrix change, one that moves less is not.
TEST(NetworkSolution, NortonConductanceChanges) {
  net_setup({.nodes = 2, .branches = 2});
  net_add_rlc(1, 1, 0, 2.0, 0.0, 0.0);
  net_add_rlc(1, 2, 0, 4.0, 0.0, 0.0);
  NORTONFLAG(2, 1) = true;
  INTERP(1) = false;
  REMCHAT(1) = false;
  const double g1[] = {0.5, 0.5, 0.5 * (1.0 + 5e-11), 0.5 * (1.0 + 2e-10), 0.5 * (1.0 + 2e-10), 0.5 * (1.0 + 2e-10)};
  reset_standin_network();
  standin_network().dsdyn_extra = [&g1] {
    GNORTON(1, 1) = g1[ISTEP];
    CNORTON(1, 1) = 3.0;
    if (ISTEP >= 5) {
      GNORTON(2, 1) = 0.25;
      CNORTON(2, 1) = 1.0;
    }
  };
  install_standin_network(5);
  drive_run(5);
  const StandinRecord& r = standin_record();
  ASSERT_EQ(NNORTON(1), 2);
  EXPECT_EQ(NORTONBUS(1, 1), 1);
  EXPECT_EQ(NORTONBUS(2, 1), 2);
  const int factorisations[] = {1, 1, 1, 2, 2, 3};
  for (int k = 0; k <= 5; ++k) EXPECT_EQ(r.factorisations(k), factorisations[k]) << "step " << k;
  EXPECT_DOUBLE_EQ(r.v(2, 1), 3.0) << "solved with the conductance of the last factorisation";
  EXPECT_DOUBLE_EQ(r.v(3, 1), 3.0 / (g1[3] + 0.5));
  EXPECT_EQ(r.v(4, 2), 0.0);
  EXPECT_DOUBLE_EQ(r.v(5, 2), 2.0);
}

// A switch whose current has passed its threshold opens inside the step
// with INTERPOLATE; without it the solution leaves the switching to its
// model and watches nothing.
TEST(NetworkSolution, ThresholdSwitchingOnlyWithInterpolation) {
  for (bool interp : {false, true}) {
    SCOPED_TRACE(interp ? "INTERPOLATE on" : "INTERPOLATE off");
    net_setup({.nodes = 1, .branches = 2});
    net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0, 10.0);
    const int sw = net_add_switch(1, 1, 0, 1.0, 1.0e-6, true);
    IORV(sw, 1) = swkind::CURRENT_RISES;
    SWTHR(sw, 1) = 1.0;
    INTERP(1) = interp;
    REMCHAT(1) = false;
    reset_standin_network();
    install_standin_network(0);
    drive_run(0);
    EXPECT_EQ(bool(OPENBR(sw, 1)), interp);
    EXPECT_EQ(IORV(sw, 1), interp ? swkind::OPERATED : swkind::CURRENT_RISES);
    EXPECT_EQ(bool(SWPEND(sw)), interp);
    EXPECT_EQ(NTRIANG(1), interp ? 2 : 1);
  }
}

// The end of a subsystem's step: this step's values become the previous
// ones, except the source voltage of a computed source under EXTRAPOLATE,
// which the solution keeps at its value for the accepted instant; the
// transformer windings keep their history and total current.
TEST(NetworkSolution, FinishupKeepsThePreviousValues) {
  for (bool extrap : {false, true}) {
    net_setup({.nodes = 1, .branches = 2, .storage = 8, .windings = 2, .trafos = 1});
    const int src = net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0, 7.0);
    const int other = net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0, 7.0);
    THISBR(src, 1) = 3;
    STORI(3) = 101;
    EXTRAP(1) = extrap;
    for (int b : {src, other}) {
      EBRD(b, 1) = 2.0;
      CCBR(b, 1) = 4.0;
      GEQ(b, 1) = 0.25;
      BRCHG(b) = true;
    }
    CCNODE(1, 1) = 9.0;
    NXFMR = 1;
    XFMR_SS(1) = 1;
    NXFMR_SS(1) = 1;
    XFMR_NWDG(1) = 2;
    XFMR_IHIST(2, 1) = 1.5;
    XFMR_IW(2, 1) = 2.0;
    XFMR_ISAT(2, 1) = 0.5;
    FINISHUP(1);
    EXPECT_EQ(EBRD(src, 1), extrap ? 2.0 : 7.0);
    EXPECT_EQ(EBRD(other, 1), 7.0);
    EXPECT_EQ(CCBRD(other, 1), 4.0);
    EXPECT_EQ(GEQD(other, 1), 0.25);
    EXPECT_FALSE(BRCHG(other));
    EXPECT_EQ(CCNODED(1, 1), 9.0);
    EXPECT_EQ(XFMR_IHIST_OLD(2, 1), 1.5);
    EXPECT_EQ(XFMR_IWTOT(2, 1), 2.5);
  }

  // More transformers in the subsystem than counted.
  net_setup({.nodes = 1, .branches = 1, .trafos = 2});
  NXFMR = 2;
  XFMR_SS(1) = 1;
  XFMR_SS(2) = -1;
  NXFMR_SS(1) = 1;
  testing::internal::CaptureStdout();
  EXPECT_THROW(FINISHUP(1), FatalStop);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr(" ERROR during solution of transformers!\n"
                             " Transformer Subsystem Numbers are mis-aligned!\n"));
  EXPECT_THAT(out, HasSubstr("FINISHUP"));
  NXFMR = 0;
}

namespace {

// ---------------------------------------------------------------------------
// Switching inside a step against the exact continuous-time response of
// the networks of tests/reference/switching_instant_expm.py (SciPy's matrix
// exponential of their state equations).

struct ExactCase {
  std::string name;
  double dt = 0.0, tc = 0.0, trapezoid_error = 0.0;
  std::vector<double> peak;
  std::vector<int> step;                    // compared step ends
  std::vector<std::vector<double>> values;  // exact channels at them
};

std::vector<ExactCase> read_exact_cases() {
  std::ifstream in(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/kernel/switching_instant_expm.txt");
  if (!in) ADD_FAILURE() << "fixture switching_instant_expm.txt not found";
  std::vector<ExactCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    if (line.rfind("case ", 0) == 0) {
      std::string key;
      ExactCase c;
      ls >> key >> c.name >> c.dt >> c.tc >> c.trapezoid_error;
      for (double p; ls >> p;) c.peak.push_back(p);
      cases.push_back(c);
      continue;
    }
    int n = 0;
    ls >> n;
    std::vector<double> v;
    for (double x; ls >> x;) v.push_back(x);
    cases.back().step.push_back(n);
    cases.back().values.push_back(v);
  }
  return cases;
}

// The networks of the reference script, switched at its instant; the
// channels in its order. Returns the largest deviation from the exact
// response over the compared step ends, each channel relative to its peak.
double largest_error_after_switching(const ExactCase& c, bool interpolate) {
  const double em = 10.0, w = 2.0 * std::numbers::pi * 50.0, phase = 0.0;
  auto e = [=](double t) { return em * std::sin(w * t + phase); };
  const bool network_a = c.name[0] == 'A';
  const bool closing = c.name.find("close") != std::string::npos;
  struct Channel {
    bool voltage;
    int index;
  };
  std::vector<Channel> channels;
  int src = 0, sw = 0;
  double ron = 0.0;
  if (network_a) {
    net_setup({.nodes = 2, .branches = 4, .delt = c.dt});
    src = net_add_ideal_source(1, 0, 1, e(0.0));
    net_add_rlc(1, 1, 2, 2.0, 10.0e-3, 50.0);
    net_add_rlc(1, 2, 0, 20.0, 0.0, 0.0);
    ron = 0.1;
    sw = net_add_switch(1, 2, 0, 1.0 / ron, 1.0e-6, false);
    channels = {{true, 2}, {false, 2}, {false, 3}, {false, 4}};
  } else {
    net_setup({.nodes = 3, .branches = 6, .delt = c.dt});
    src = net_add_ideal_source(1, 0, 1, e(0.0));
    net_add_rlc(1, 1, 2, 1.0, 5.0e-3, 0.0);
    net_add_rlc(1, 2, 0, 0.0, 0.0, 20.0);
    ron = 2.0;
    sw = net_add_switch(1, 2, 3, 1.0 / ron, 1.0e-6, false);
    net_add_rlc(1, 3, 0, 0.0, 5.0e-3, 50.0);
    net_add_rlc(1, 3, 0, 20.0, 0.0, 0.0);
    channels = {{true, 2}, {true, 3}, {false, 2}, {false, 3}, {false, 4}, {false, 5}, {false, 6}};
  }
  INTERP(1) = interpolate;
  REMCHAT(1) = false;
  reset_standin_network();
  standin_network().sources.push_back({.ss = 1, .branch = src, .kv = e});
  standin_network().switches.push_back(
      {.ss = 1, .branch = sw, .ron = ron, .roff = 1.0e6, .closed_at_start = !closing, .toggles = {c.tc}});
  const int steps = c.step.back();
  install_standin_network(steps);
  testing::internal::CaptureStdout();  // the ideal source's notice
  drive_run(steps);
  testing::internal::GetCapturedStdout();
  const StandinRecord& r = standin_record();
  double err = 0.0;
  for (std::size_t k = 0; k < c.step.size(); ++k)
    for (std::size_t j = 0; j < channels.size(); ++j) {
      const Channel& ch = channels[j];
      const double ours = ch.voltage ? r.v(c.step[k], ch.index) : r.i(c.step[k], ch.index);
      err = std::fmax(err, std::fabs(ours - c.values[k][j]) / c.peak[j]);
    }
  return err;
}

// A closing and an opening inside the step, at 0.37 of it, in a series
// R-L-C circuit and in a circuit with a capacitor node and a series L-C
// branch: the switching acts at its instant with the states continuous, so
// the solution converges at second order, and at 50 us it stays within
// twice the error of a trapezoidal integration that reaches the instant
// exactly. Operated at the step end instead (interpolation off), the same
// switching converges only at first order.
TEST(NetworkSolution, SwitchingInsideTheStepConvergesAtSecondOrder) {
  const std::vector<ExactCase> cases = read_exact_cases();
  ASSERT_EQ(cases.size(), 16u);
  for (std::size_t k = 0; k < cases.size(); k += 4) {
    const std::string& name = cases[k].name;
    SCOPED_TRACE(name);
    double last = 0.0, last_off = 0.0;
    for (std::size_t h = 0; h < 4; ++h) {
      const ExactCase& c = cases[k + h];
      ASSERT_EQ(c.name, name);
      const double err = largest_error_after_switching(c, true);
      const double err_off = largest_error_after_switching(c, false);
      std::cout << ffmt::free_record(name) << " step" << ffmt::E(c.dt, 10, 3) << ": largest error"
                << ffmt::E(err, 10, 3) << " inside the step," << ffmt::E(err_off, 10, 3)
                << " at its end; trapezoid through the instant" << ffmt::E(c.trapezoid_error, 10, 3) << "\n";
      if (h == 0) {
        EXPECT_LT(err, 2.0 * c.trapezoid_error) << "at 50 us";
      } else {
        EXPECT_GE(last / err, 3.5) << "halving the step from " << cases[k + h - 1].dt;
        EXPECT_LT(last_off / err_off, 2.5) << "at the step end, from " << cases[k + h - 1].dt;
      }
      last = err;
      last_off = err_off;
    }
  }
}

}  // namespace

namespace {

// A model that turns a branch's history current into no number at step 30:
// the run stops after that step's solution under NETSOLVE, with the time,
// the subsystem, a node and the branch, and nothing after it is solved.
TEST(NonFiniteSolution, StopsTheRunAndNamesWhatLeftTheNumbers) {
  ModelBench b({.nodes = 2, .branches = 3, .delt = kDelt});
  net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0, 10.0);
  const int model = net_add_switch(1, 1, 2, 1.0, 1.0, true);
  net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0);
  DEFRDBR(model, 1) = true;
  int solved = 0;
  b.dynamics = [&] { CCBR(model, 1) = ISTEP == 30 ? std::nan("") : 0.0; };
  b.output = [&] { ++solved; };
  b.run(100);
  ASSERT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "NETSOLVE");
  EXPECT_EQ(b.stop_step(), 30);
  EXPECT_EQ(solved, 30);
  EXPECT_TRUE(b.printed("ERROR: The solution of subsystem"));
  EXPECT_TRUE(b.printed("is not a number at"));
  EXPECT_TRUE(b.printed("branch           2  from node           1  to node           2"));
}

// The same runaway history on a branch between a node an ideal source holds
// and ground: no voltage shows it, its current does, and the run stops the
// same way, naming that branch.
TEST(NonFiniteSolution, ABranchCurrentStopsTheRunWhereNoVoltageShowsIt) {
  ModelBench b({.nodes = 1, .branches = 2, .delt = kDelt});
  net_add_ideal_source(1, 1, 0, 10.0);
  const int model = net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
  DEFRDBR(model, 1) = true;
  b.dynamics = [&] { CCBR(model, 1) = ISTEP == 30 ? std::nan("") : 0.0; };
  b.run(100);
  ASSERT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "NETSOLVE");
  EXPECT_EQ(b.stop_step(), 30);
  EXPECT_TRUE(b.printed("the current of branch"));
  EXPECT_FALSE(b.printed("the voltage of node"));
  EXPECT_TRUE(b.printed("branch           2  from node           1  to node           0  holds"));
}

// The program on a network that runs away by itself: exit status 2, the
// report on the console, and every output row up to the step before the
// stop on disk.
TEST(NonFiniteSolution, TheProgramEndsWithStatus2AndKeepsItsRows) {
  const ScratchDir dir;
  for (const char* f : {"runaway.map", "runaway.dat"})
    std::filesystem::copy_file(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/kernel/runaway" / f, f);
  ScratchDir::write("answers.txt", "0\n0\nrunaway.map\n1\n1\nout\n0\n");
  ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel_bare"});
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.Wait(std::chrono::seconds(120)), 2);
  const std::string out = run.Stdout();
  EXPECT_THAT(out, HasSubstr("ERROR: The solution of subsystem           1  is not a number at"));
  EXPECT_THAT(out, HasSubstr("ERROR: Abnormal termination of KAVEL by NETSOLVE"));
  std::ifstream rows("out_01.out");
  std::string line, last;
  int n = 0;
  std::getline(rows, line);  // title
  while (std::getline(rows, line)) {
    last = line;
    ++n;
  }
  // Twelve milliseconds of rows, one a step, the last just before the stop.
  EXPECT_GT(n, 200);
  const double t = std::strtod(last.c_str(), nullptr);
  const std::size_t at = out.find("is not a number at");
  ASSERT_NE(at, std::string::npos);
  const double stop = std::strtod(out.c_str() + at + 18, nullptr);
  EXPECT_NEAR(t, stop - kDelt, 1e-9);
}

}  // namespace

namespace {

// A subsystem whose saturable transformers left steps unsettled is named
// once, with the count; one without such steps says nothing.
TEST(NetworkSolution, UnsettledSaturationStepsAreReportedOncePerSubsystem) {
  ModelBench b({.nodes = 2, .branches = 2, .subsys = 2});
  net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0);
  net_add_rlc(2, 1, 0, 10.0, 0.0, 0.0);
  NSUBSYS = 2;
  b.output = [] {
    if (ISTEP != 1) return;
    NUNSETTLED(1) = 0;
    NUNSETTLED(2) = 3;
    SETTLE_REPORT();
  };
  b.run(1);
  EXPECT_FALSE(b.stopped());
  ASSERT_EQ(b.console().size(), 2u) << ::testing::PrintToString(b.console());
  EXPECT_EQ(b.console()[0], " WARNING: In subsystem 2, 3 steps kept the last of 12 solutions");
  EXPECT_EQ(b.console()[1], "          with a magnetising branch off the characteristic solved for");
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
