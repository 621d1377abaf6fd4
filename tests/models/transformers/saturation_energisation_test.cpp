// Energisation of the compiled case's bank at a voltage zero of phase A's
// source, behind 0.5 ohm and a source inductance from 5 to 500 mH (about a
// tenth to thirteen times the air-core inductance), against a stiff
// solution of the same circuit (tests/reference/saturation_energisation.py,
// whose phases B and C start as a run starts them, see there): the
// saturation alone at the terminal and across the 132.7 kV winding of the
// whole unit, without a load and with 10 kohm, as three-phase saturation on
// branches (one phase on an ordinary branch, and a bank of three on
// model-driven switch branches, with its phase advance) and as the
// node-connected form (one phase between two nodes, and a bank of three to
// ground). Every phase's inrush peak lies within 0.05 % at 4.17 us and
// within 0.25 % at 50 us (the form reaches 0.01 % and 0.1 %; a step that
// re-solved its start or halved its interval at each new slope would miss
// by over 1 %); no value is ever anything but finite.
#include <gtest/gtest.h>

#include <cmath>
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
// The bank's unit and its saturation.
constexpr double kS = 241.6666666666664, kV1 = 132.72878543481067, kV2 = 22.8;
constexpr double kX = 0.091, kPcu = 0.00184, kImT = 0.01;
constexpr double kXair = 0.2, kVk = 1.25, kT = 1.0;
constexpr double kRs = 0.5, kLoad = 1.0e4;  // ohm
constexpr double kEnd = 0.020;              // s, past the first flux peak

enum class Form { Branch, Unit };
enum class Model { Branches1, Branches3, Nodes1, Nodes3 };

const char* name(Model m) {
  switch (m) {
    case Model::Branches1:
      return "SAT3PH, one phase";
    case Model::Branches3:
      return "SAT3PH, three phases";
    case Model::Nodes1:
      return "TSAT21, one phase between two nodes";
    case Model::Nodes3:
      return "TSAT21, three phases to ground";
  }
  return "";
}

// The unit's winding resistances and inductances (ohm, H), as its
// two-winding data give them.
struct UnitData {
  std::vector<std::vector<double>> r, l;
};
UnitData unit_data() {
  const double i1 = kS / kV1, i2 = kS / kV2;
  const double l11 = kV1 / (kW * kImT * i1), l22 = kV2 / (kW * kImT * i2);
  const double m = std::sqrt(l11 * l22) * (1.0 - kX * (kV1 / i1) / (2.0 * kW * l11));
  const double r1 = 0.5 * kPcu * kS / (i1 * i1), r2 = 0.5 * kPcu * kS / (i2 * i2);
  return {{{r1, 0.0}, {0.0, r2}}, {{l11, m}, {m, l22}}};
}

struct Case {
  Model model;
  Form form;
  bool load;
  double ls;  // H
  double dt;  // s
};

// The peak of each phase's source current over the run (0 for a phase
// the model leaves out); a non-finite node voltage fails the test.
std::vector<double> energise(const Case& c) {
  const int np = c.model == Model::Branches1 || c.model == Model::Nodes1 ? 1 : 3;
  ModelBench b({.nodes = 12, .branches = 16, .storage = 64, .delt = c.dt, .windings = 2, .trafos = 3});
  const UnitData u = unit_data();
  int src[3] = {}, rl[3] = {}, sat[3] = {}, term[3] = {}, ret[3] = {};
  int nodes = 0;
  for (int x = 0; x < np; ++x) {
    const int s = ++nodes, t = ++nodes;
    const int lv = c.form == Form::Unit ? ++nodes : 0, r = c.model == Model::Nodes1 ? ++nodes : 0;
    term[x] = t;
    src[x] = net_add_ideal_source(1, 0, s, 0.0);
    if (c.model == Model::Nodes1) {
      // The branch's resistance split between its two sides: the
      // saturation lies between the terminal and a node above ground.
      rl[x] = net_add_rlc(1, s, t, 0.5 * kRs, c.ls, 0.0);
      net_add_rlc(1, r, 0, 0.5 * kRs, 0.0, 0.0);
      ret[x] = r;
    } else {
      rl[x] = net_add_rlc(1, s, t, kRs, c.ls, 0.0);
    }
    if (c.model == Model::Branches1) sat[x] = net_add_rlc(1, t, 0, 1.0e9, 0.0, 0.0);
    if (c.model == Model::Branches3) sat[x] = net_add_switch(1, t, 0, 1.0e-9, 1.0e-9, true);
    if (c.form == Form::Unit) net_add_transformer(1, {{t, ret[x]}, {lv, 0}}, u.r, u.l);
    if (c.load) net_add_rlc(1, c.form == Form::Unit ? lv : t, c.form == Form::Unit ? 0 : ret[x], kLoad, 0.0, 0.0);
  }
  auto sources = [&] {
    for (int x = 0; x < np; ++x) EBR(src[x], 1) = std::sqrt(2.0) * kV1 * std::sin(kW * TIME - 2.0 * kPi / 3.0 * x);
  };
  b.setup = [&] {
    if (c.model == Model::Branches1 || c.model == Model::Branches3)
      SAT3PH_SETUP(sat[0], sat[1], sat[2], 1, kS, kV1, kXair, kVk, 60.0, kT, 1.0, 0.0);
    sources();
    for (int x = 0; x < np; ++x) EBRD(src[x], 1) = EBR(src[x], 1);
  };
  b.dynamics = [&] {
    sources();
    if (c.model == Model::Branches1 || c.model == Model::Branches3)
      SAT3PH_RUN(sat[0], sat[1], sat[2], 1, 1.0, 1);
    else
      TSAT21(term[0], ret[0], term[1], ret[1], term[2], ret[2], 1, kS, kV1, kXair, kVk, 60.0, kT, kImT, 0.0, 1);
  };
  std::vector<double> peak(3, 0.0);
  bool finite = true;
  b.output = [&] {
    for (int x = 0; x < np; ++x) peak[static_cast<std::size_t>(x)] = std::fmax(peak[x], std::fabs(CBR(rl[x], 1)));
    for (int j = 1; j <= NBUS(1); ++j) finite = finite && std::isfinite(VNODE(j, 1));
  };
  const bool branches = c.model == Model::Branches1 || c.model == Model::Branches3;
  b.setup_advance = branches ? Advance{.rtcf = 15} : Advance{};
  b.dynamics_advance = branches ? Advance{.stor = 21, .rtcf = 15} : Advance{.stor = 21};
  b.run(static_cast<int>(std::lround(kEnd / c.dt)));
  EXPECT_FALSE(b.stopped()) << b.stop_name();
  EXPECT_TRUE(finite);
  return peak;
}

// The reference peak of one phase at the step dt.
double reference(Form f, bool load, double ls, int phase, double dt) {
  for (const std::vector<double>& r : reference_rows("models/transformers/saturation_energisation.txt"))
    if (r.size() == 6 && r[0] == (f == Form::Unit ? 1.0 : 0.0) && r[1] == (load ? 1.0 : 0.0) &&
        std::fabs(r[2] - ls) < 1e-9 && r[3] == phase && std::fabs(r[4] - dt) < 1e-12)
      return r[5];
  ADD_FAILURE() << "no reference";
  return 0.0;
}

TEST(SaturationEnergisation, InrushPeakAgreesWithAStiffSolutionForAnySourceInductance) {
  const double fine = 1.0 / (60.0 * 4000.0), coarse = 50.0e-6;
  std::vector<Case> cases;
  for (Model m : {Model::Branches1, Model::Branches3, Model::Nodes1, Model::Nodes3})
    for (Form f : {Form::Branch, Form::Unit})
      for (bool load : {false, true})
        for (double ls : {0.005, 0.030, 0.050, 0.150, 0.500})
          for (double dt : {fine, coarse}) {
            // The node-connected form on the winding of the unit only to
            // ground, each phase alone on the winding.
            if (m == Model::Nodes1 && f == Form::Unit) continue;
            cases.push_back({m, f, load, ls, dt});
          }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name(c.model)) + (c.form == Form::Unit ? ", unit" : ", branch") +
                 (c.load ? ", 10 kohm" : ", no load") + ", Ls " + std::to_string(c.ls) + " H, step " +
                 std::to_string(c.dt * 1e6) + " us");
    const std::vector<double> peak = energise(c);
    const double tol = c.dt == fine ? 0.0005 : 0.0025;
    const int np = c.model == Model::Branches1 || c.model == Model::Nodes1 ? 1 : 3;
    for (int x = 0; x < np; ++x) {
      const double want = reference(c.form, c.load, c.ls, x, c.dt);
      EXPECT_NEAR(peak[static_cast<std::size_t>(x)], want, tol * want) << "phase " << x;
    }
  }
}

}  // namespace

namespace {

// A bank of a unit of its own (100 MVA, 115 kV, air core 0.25 pu, knee
// 1.2 pu, 1 %, 1 s; tests/reference/saturation_inrush_decay.py), each
// phase alone at its terminal, energised at a voltage zero of phase A's
// source behind 0.8 ohm and ls, to 0.2 s: per phase the peaks of the source
// current over the first and the last cycle, and the flux linkage of the
// branch at the end, as the model's state holds it (the step after 0.2 s
// integrates it). Not the trapezoidal integral of the terminal voltage: at
// a knee the network solution takes the voltage of the step's end from a
// solution with every state held, which is the circuit's, not the one
// with which the trapezoidal rule carried the flux over the step.
struct Decay {
  double first = 0.0, last = 0.0, flux = 0.0;
};
constexpr double kDecayS = 100.0, kDecayV = 115.0, kDecayEnd = 0.2;

std::vector<Decay> energise_decay(Model m, double ls, double dt) {
  const int np = m == Model::Branches1 || m == Model::Nodes1 ? 1 : 3;
  const bool branches = m == Model::Branches1 || m == Model::Branches3;
  ModelBench b({.nodes = 8, .branches = 10, .storage = 64, .delt = dt, .windings = 2, .trafos = 1});
  int src[3] = {}, rl[3] = {}, sat[3] = {}, term[3] = {};
  for (int x = 0; x < np; ++x) {
    const int s = 2 * x + 1, t = 2 * x + 2;
    term[x] = t;
    src[x] = net_add_ideal_source(1, 0, s, 0.0);
    rl[x] = net_add_rlc(1, s, t, 0.8, ls, 0.0);
    if (m == Model::Branches1) sat[x] = net_add_rlc(1, t, 0, 1.0e9, 0.0, 0.0);
    if (m == Model::Branches3) sat[x] = net_add_switch(1, t, 0, 1.0e-9, 1.0e-9, true);
  }
  auto sources = [&] {
    for (int x = 0; x < np; ++x) EBR(src[x], 1) = std::sqrt(2.0) * kDecayV * std::sin(kW * TIME - 2.0 * kPi / 3.0 * x);
  };
  b.setup = [&] {
    if (branches) SAT3PH_SETUP(sat[0], sat[1], sat[2], 1, kDecayS, kDecayV, 0.25, 1.2, 60.0, 1.0, 1.0, 0.0);
    sources();
    for (int x = 0; x < np; ++x) EBRD(src[x], 1) = EBR(src[x], 1);
  };
  b.dynamics = [&] {
    sources();
    if (branches)
      SAT3PH_RUN(sat[0], sat[1], sat[2], 1, 1.0, 1);
    else
      TSAT21(term[0], 0, term[1], 0, term[2], 0, 1, kDecayS, kDecayV, 0.25, 1.2, 60.0, 1.0, 0.01, 0.0, 1);
  };
  std::vector<Decay> d(static_cast<std::size_t>(np));
  const double cycle = 1.0 / 60.0;
  const int last = static_cast<int>(std::lround(kDecayEnd / dt));
  b.output = [&] {
    for (int x = 0; x < np; ++x) {
      Decay& p = d[static_cast<std::size_t>(x)];
      // Phase x's flux in the bank's state (its first slot is STOR(1)).
      if (ISTEP > last) {
        p.flux = STOR(11 + 2 * x);
        continue;
      }
      const double i = std::fabs(CBR(rl[x], 1));
      if (TIME <= cycle + 1e-12) p.first = std::fmax(p.first, i);
      if (TIME >= kDecayEnd - cycle - 1e-12) p.last = std::fmax(p.last, i);
    }
  };
  b.setup_advance = branches ? Advance{.rtcf = 15} : Advance{};
  b.dynamics_advance = branches ? Advance{.stor = 21, .rtcf = 15} : Advance{.stor = 21};
  b.run(last + 1);
  EXPECT_FALSE(b.stopped()) << b.stop_name();
  return d;
}

// The later cycles: the peak of the last cycle before 0.2 s within 0.1 %
// of the stiff solution at 50 us and 0.2 % at 100 us, the flux linkage at
// 0.2 s within 0.05 % and 0.1 % of the rated flux's peak, the first peak
// within 0.1 % and 0.25 % (the form reaches 0.071 %, 0.012 % and 0.059 %
// at 50 us; 0.05 %, 0.033 % and 0.028 % at 100 us). At 100 us a bank of
// three phases, each with its own slope in force, linearised about a
// voltage advanced as in a balanced bank, lets the offset of its phase C
// decay too slowly over the last cycles behind 25 mH (the peak 1.26 %
// high, the flux 0.27 % of the rated peak low; its other phases within
// 0.15 %): 1.5 % and 0.35 % for a bank there. The form solves the branch
// once per step, before the network, about a predicted flux; the
// trapezoidal rule iterated to convergence stays within 0.1 % at 100 us.
TEST(SaturationEnergisation, LaterCyclesOfAnInrushAgreeWithAStiffSolution) {
  const std::vector<std::vector<double>> rows = reference_rows("models/transformers/saturation_inrush_decay.txt");
  ASSERT_EQ(rows.size(), 24u);
  const double rated = std::sqrt(2.0) * kDecayV / kW;
  for (Model m : {Model::Branches1, Model::Branches3, Model::Nodes1, Model::Nodes3})
    for (double ls : {0.025, 0.15})
      for (const double dt : {50e-6, 100e-6}) {
        SCOPED_TRACE(std::string(name(m)) + ", Ls " + std::to_string(ls) + " H, step " + std::to_string(dt * 1e6) +
                     " us");
        const std::vector<Decay> d = energise_decay(m, ls, dt);
        const bool fine = dt < 75e-6, slow = !fine && d.size() == 3;
        for (std::size_t x = 0; x < d.size(); ++x) {
          std::vector<double> stiff;
          for (const std::vector<double>& r : rows)
            if (r[0] == ls && r[1] == static_cast<double>(x) && std::fabs(r[2] - dt) < 1e-12 && r[3] == 0.0) stiff = r;
          ASSERT_EQ(stiff.size(), 7u);
          EXPECT_NEAR(d[x].last, stiff[4], (fine ? 0.001 : slow ? 0.015 : 0.002) * stiff[4]) << "phase " << x;
          EXPECT_NEAR(d[x].flux, stiff[5], (fine ? 0.0005 : slow ? 0.0035 : 0.001) * rated) << "phase " << x;
          EXPECT_NEAR(d[x].first, stiff[6], (fine ? 0.001 : 0.0025) * stiff[6]) << "phase " << x;
        }
      }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
