// The node-connected saturation switched on during a run, by its injection
// switch or by its knee voltage, against a stiff solution of the same
// circuit (tests/reference/saturation_switching.py): the bank of the
// compiled case's unit behind its source, energised at a voltage zero of
// phase A, as one phase between two nodes (Xair 0.2) and as three phases
// to ground without zero sequence (Xair 0) on nodes and on branches. The
// companion comes into the matrix between nodes that no branch joins, and
// couples the phases, long after the matrix's first factorisation. Every
// run goes on to its end, finite, and after its last switch-on each
// phase's peak current lies within 0.05 % of the reference's at 4.17 us
// and, at 50 us, within 0.25 % for the one phase and 0.5 % for the banks
// without zero sequence. The banks without zero sequence left on to 0.2 s
// keep that accuracy in their later cycles: the last cycle's peaks and the
// fluxes at 0.2 s against the stiff solution and the trapezoidal rule
// iterated to convergence.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/transformers/three_phase_saturation.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kW = 2.0 * kPi * 60.0;
constexpr double kS = 241.6666666666664, kV = 132.72878543481067, kIm = 0.01, kVk = 1.25, kT = 1.0;
constexpr double kRs = 0.5, kLoad = 1.0e4;  // ohm

// The forms, numbered as in the reference.
enum class Form { Nodes1 = 1, Nodes3 = 3, Branches3 = 4 };
// The schedules: the injection from step 10; on, off from 14.3 ms and on
// again from 19.1 ms; the model off (Vk 0) up to 8.33 ms.
enum class Schedule { Inject = 0, Cycle = 1, Knee = 2 };

const char* name(Form f) {
  switch (f) {
    case Form::Nodes1:
      return "TSAT21, one phase between two nodes";
    case Form::Nodes3:
      return "TSAT21, three phases to ground";
    case Form::Branches3:
      return "TSAT21B, three phases to ground";
  }
  return "";
}
const char* name(Schedule s) {
  switch (s) {
    case Schedule::Inject:
      return "injection 0 -> 1";
    case Schedule::Cycle:
      return "injection 1 -> 0 -> 1";
    case Schedule::Knee:
      return "Vk 0 -> 1.25";
  }
  return "";
}

struct Case {
  Form form;
  Schedule schedule;
  bool load;
  double ls;  // H
  double dt;  // s
};

struct Switched {
  bool stopped = false;
  bool finite = true;
  int start = 0;  // the step of the last switch-on
  std::vector<double> peak;
  std::vector<double> flux;  // kV s, at the end of a run of the later cycles
};

// How a case is run: switched as its schedule says, with its bank on
// throughout, or on throughout to 0.2 s for the later cycles.
enum class Run { Switched, Kept, Later };
constexpr double kLaterEnd = 0.2, kLaterFrom = 11.0 / 60.0;  // s

// The run of one case: the peak of each phase's source current from the
// last switch-on (the later cycles: from the last whole cycle before 0.2 s)
// to the end, and the fluxes at the end.
Switched run(const Case& c, Run how = Run::Switched) {
  const bool switched = how == Run::Switched;
  const int np = c.form == Form::Nodes1 ? 1 : 3;
  const double xair = c.form == Form::Nodes1 ? 0.2 : 0.0;
  ModelBench b({.nodes = 12, .branches = 16, .storage = 64, .delt = c.dt});
  int src[3] = {}, sat[3] = {}, term[3] = {}, ret[3] = {};
  int nodes = 0;
  for (int x = 0; x < np; ++x) {
    const int t = ++nodes, r = c.form == Form::Nodes1 ? ++nodes : 0;
    term[x] = t;
    ret[x] = r;
    // The source in its branch: no ideal branch keeps the matrix's pattern
    // open. One phase: the source's resistance split between the two sides
    // of the winding, which lies between the terminal and a node above
    // ground.
    src[x] = net_add_rlc(1, 0, t, r != 0 ? 0.5 * kRs : kRs, c.ls, 0.0, 1.0);
    if (r != 0) net_add_rlc(1, r, 0, 0.5 * kRs, 0.0, 0.0);
    if (c.form == Form::Branches3) sat[x] = net_add_rlc(1, t, 0, 1.0e9, 0.0, 0.0);
    if (c.load) net_add_rlc(1, t, r, kLoad, 0.0, 0.0);
  }
  const int off = static_cast<int>(std::lround(0.0143 / c.dt)), on = static_cast<int>(std::lround(0.0191 / c.dt));
  const int knee = static_cast<int>(std::lround(1.0 / 120.0 / c.dt));
  Switched out;
  out.start = c.schedule == Schedule::Inject ? 10 : c.schedule == Schedule::Cycle ? on : knee;
  double end = c.schedule == Schedule::Inject ? 0.020 : c.schedule == Schedule::Cycle ? 0.032 : 0.025;
  const int last = static_cast<int>(std::lround(kLaterEnd / c.dt));
  if (how == Run::Later) {
    out.start = static_cast<int>(std::ceil(kLaterFrom / c.dt - 1e-9));
    // One step past 0.2 s: that step integrates the flux of 0.2 s.
    end = (last + 1) * c.dt;
  }
  auto sources = [&] {
    for (int x = 0; x < np; ++x) EBR(src[x], 1) = std::sqrt(2.0) * kV * std::sin(kW * TIME - 2.0 * kPi / 3.0 * x);
  };
  b.setup = [&] {
    sources();
    for (int x = 0; x < np; ++x) EBRD(src[x], 1) = EBR(src[x], 1);
  };
  b.dynamics = [&] {
    sources();
    int inject = 1;
    double vk = kVk;
    if (switched && c.schedule == Schedule::Inject) inject = ISTEP >= 10;
    if (switched && c.schedule == Schedule::Cycle) inject = ISTEP < off || ISTEP >= on;
    if (switched && c.schedule == Schedule::Knee && ISTEP < knee) vk = 0.0;
    if (c.form == Form::Branches3)
      TSAT21B(sat[0], sat[1], sat[2], 1, kS, kV, xair, vk, 60.0, kT, kIm, inject);
    else
      TSAT21(term[0], ret[0], term[1], ret[1], term[2], ret[2], 1, kS, kV, xair, vk, 60.0, kT, kIm, 0.0, inject);
  };
  out.peak.assign(static_cast<std::size_t>(np), 0.0);
  b.output = [&] {
    for (int j = 1; j <= NBUS(1); ++j) out.finite = out.finite && std::isfinite(VNODE(j, 1));
    if (how == Run::Later && ISTEP > last) {
      // Phase x's flux in the bank's state (its first slot is STOR(1)).
      for (int x = 0; x < np; ++x) out.flux.push_back(STOR(11 + 2 * x));
      return;
    }
    if (ISTEP < out.start) return;
    for (int x = 0; x < np; ++x) {
      double& p = out.peak[static_cast<std::size_t>(x)];
      p = std::fmax(p, std::fabs(CBR(src[x], 1)));
    }
  };
  b.dynamics_advance = {.stor = 21};
  b.run(static_cast<int>(std::lround(end / c.dt)));
  out.stopped = b.stopped();
  if (out.stopped) ADD_FAILURE() << "stopped by " << b.stop_name() << " at step " << b.stop_step();
  return out;
}

// The reference's peak of one phase, and the step its window starts at.
std::pair<double, int> reference(const Case& c, int phase) {
  for (const std::vector<double>& r : reference_rows("models/transformers/saturation_switching.txt"))
    if (r.size() == 8 && r[0] == static_cast<int>(c.form) && r[1] == static_cast<int>(c.schedule) &&
        r[2] == (c.load ? 1.0 : 0.0) && std::fabs(r[3] - c.ls) < 1e-9 && std::fabs(r[4] - c.dt) < 1e-12 &&
        r[5] == phase)
      return {r[7], static_cast<int>(r[6])};
  ADD_FAILURE() << "no reference";
  return {0.0, 0};
}

TEST(SaturationSwitching, SwitchedOnDuringTheRunTheBankAgreesWithAStiffSolution) {
  const double fine = 1.0 / (60.0 * 4000.0), coarse = 50.0e-6;
  std::vector<Case> cases;
  for (Form f : {Form::Nodes1, Form::Nodes3, Form::Branches3})
    for (Schedule s : {Schedule::Inject, Schedule::Cycle, Schedule::Knee})
      for (bool load : {false, true})
        for (double ls : {0.005, 0.150})
          for (double dt : {fine, coarse}) {
            // Taking the branch out interrupts its current: only with a
            // load for it to go on in.
            if (s == Schedule::Cycle && !load) continue;
            cases.push_back({f, s, load, ls, dt});
          }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name(c.form)) + ", " + name(c.schedule) + (c.load ? ", 10 kohm" : ", no load") + ", Ls " +
                 std::to_string(c.ls) + " H, step " + std::to_string(c.dt * 1e6) + " us");
    const Switched r = run(c);
    if (r.stopped) continue;
    EXPECT_TRUE(r.finite);
    // The bank without zero sequence (an air core of 0.002 pu) reaches
    // 0.33 % at 50 us, as much in a run that never switches it: the
    // accuracy of its one-step companion, not of the switching (a companion
    // of one slope for the bank, its steepest phase's, missed by 21 %).
    const double tol = c.dt == fine ? 0.0005 : c.form == Form::Nodes1 ? 0.0025 : 0.005;
    for (std::size_t x = 0; x < r.peak.size(); ++x) {
      const auto [want, start] = reference(c, static_cast<int>(x));
      EXPECT_EQ(start, r.start);
      EXPECT_NEAR(r.peak[x], want, tol * want) << "phase " << x;
    }
    // Taken out and put back, the bank draws what it draws when left in:
    // the switching, a renewed linearisation, neither re-solves the step's
    // start nor halves its interval.
    if (c.schedule == Schedule::Cycle) {
      const Switched kept = run(c, Run::Kept);
      for (std::size_t x = 0; x < r.peak.size(); ++x)
        EXPECT_NEAR(r.peak[x], kept.peak[x], 0.0005 * kept.peak[x]) << "phase " << x << " against the bank left in";
    }
  }
}

// The banks without zero sequence on throughout at 50 us, to 0.2 s: the
// peak of each phase's current over the last whole cycle before 0.2 s
// within 1 % of the stiff solution's (they reach 0.08 %), and its flux at
// 0.2 s within 0.1 % of the rated flux (0.003 %). The trapezoidal rule
// iterated to convergence is within 0.08 % and 0.001 %. A bank whose
// alternation after each knee was damped by cutting the steps there at
// half an interval lost 0.2 % of the rated flux so, each cut taking the
// network's states on a straight line; a companion of the steepest
// phase's slope for the whole bank missed these peaks by up to 11 %.
TEST(SaturationSwitching, TheBankWithoutZeroSequenceKeepsItsAccuracyInTheLaterCycles) {
  const double lr = std::sqrt(2.0) * kV / kW;
  int rows = 0;
  for (const std::vector<double>& r : reference_rows("models/transformers/saturation_later_cycles.txt")) {
    ASSERT_EQ(r.size(), 9u);
    // The trapezoidal rule itself.
    EXPECT_NEAR(r[7], r[5], 1e-3 * r[5]);
    EXPECT_NEAR(r[8], r[6], 2e-5 * lr);
    if (r[4] != 0.0) continue;
    const Case c{static_cast<Form>(static_cast<int>(r[0])), Schedule::Inject, r[1] != 0.0, r[2], r[3]};
    SCOPED_TRACE(std::string(name(c.form)) + (c.load ? ", 10 kohm" : ", no load") + ", Ls " + std::to_string(c.ls) +
                 " H");
    const Switched got = run(c, Run::Later);
    if (got.stopped) continue;
    EXPECT_TRUE(got.finite);
    ASSERT_EQ(got.flux.size(), 3u);
    for (const std::vector<double>& w : reference_rows("models/transformers/saturation_later_cycles.txt")) {
      if (w[0] != r[0] || w[1] != r[1] || w[2] != r[2] || w[3] != r[3]) continue;
      const auto x = static_cast<std::size_t>(w[4]);
      EXPECT_NEAR(got.peak[x], w[5], 0.01 * w[5]) << "phase " << x;
      EXPECT_NEAR(got.flux[x], w[6], 1e-3 * lr) << "phase " << x;
      ++rows;
    }
  }
  EXPECT_EQ(rows, 24);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
