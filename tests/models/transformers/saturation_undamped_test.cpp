// Without chatter removal (REMOVE_CHATTER = NO) nothing damps the
// trapezoidal rule at a knee: every saturation form is the rule itself,
// each step solved to convergence, against the rule solved so by an
// independent program (tests/reference/saturation_undamped.py):
//
// * a magnetic-circuit transformer (a single-phase unit on a core of type
//   3, its secondary open) on five curves, among them one whose last
//   segment is nearly flat, energised behind 5 to 25 mH at 50 us: its
//   terminal voltage at every tenth step within 1e-9 of the source's peak
//   of the rule's, and its largest within 1e-9 of it (the form reaches
//   3.6e-11; the rule itself takes it to 1.36 to 2.89 times the source's
//   peak). While a point's currents were iterated through the
//   branches' secant permeances, which alternated about a corner of the
//   yoke's curve, the nearly flat curve reached 184 and 149 times the
//   peak, and a curve through 1 pu at 1 %, 1.2 pu at 4 % and 1.56 pu at
//   2000 % 488 times (the rule 2.43). Before, its core was linearised once a step about the point a
//   held voltage would reach, and its error fed the alternation up to 148
//   times the peak on the compiled case's bank's curve and 322 and 266
//   times on a steep one;
// * the magnetising branch alone and with its damping resistance and
//   capacitance (three-phase saturation on a branch, the node-connected
//   forms), 20 and 200 mH, 50 and 100 us, no flux decay: within 1 % of
//   the peak at every tenth step, its largest within 0.5 % above the
//   rule's (the forms reach 0.26 % and 0.1 %).
//
// And the run says so once, at its first step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/models/transformers/saturation_circuit.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using saturation_circuit::Circuit;
using saturation_circuit::Energised;
using saturation_forms::Model;

constexpr int kStride = 10;

struct Reference {
  double vmax = 0.0;
  std::vector<double> v;  // kV, at every tenth step
};

Reference reference(int kind, int unit, double ls, double dt) {
  for (const std::vector<double>& r : reference_rows("models/transformers/saturation_undamped.txt"))
    if (r.size() > 5 && r[0] == kind && r[1] == unit && std::fabs(r[2] - ls) < 1e-9 && std::fabs(r[3] - dt) < 1e-12)
      return {r[4], {r.begin() + 5, r.end()}};
  return {};
}

// The largest difference of v, at every tenth step, from the reference's.
double worst(const std::vector<double>& v, const Reference& ref) {
  double d = 0.0;
  for (std::size_t k = 0; k < ref.v.size(); ++k) d = std::fmax(d, std::fabs(v[k * kStride] - ref.v[k]));
  return d;
}

// The compiled case's bank's ratings on a curve through 1 pu at 1 %, 1.2 pu
// at 4 %, 1.5 pu at 40 % and 1.56 pu at 2000 %
// (tests/reference/saturation_undamped.py).
constexpr saturation_circuit::UmecUnit kKneeAtOne{saturation_circuit::kUmecBank.S,
                                                  saturation_circuit::kUmecBank.V1,
                                                  saturation_circuit::kUmecBank.V2,
                                                  saturation_circuit::kUmecBank.X,
                                                  1.0,
                                                  1.0,
                                                  {1.0, 4.0, 40.0, 2000.0, 0.0},
                                                  {1.0, 1.2, 1.5, 1.56, 0.0},
                                                  0.5};

TEST(SaturationUndamped, EveryFormIsTheTrapezoidalRuleItself) {
  const saturation_circuit::UmecUnit* units[] = {&saturation_circuit::kUmecBank, &saturation_circuit::kUmecDecayUnit,
                                                 &saturation_circuit::kUmecSteepUnit,
                                                 &saturation_circuit::kUmecFlatEndUnit, &kKneeAtOne};
  const struct {
    int unit;
    double ls;
  } umec[] = {{0, 0.02}, {1, 0.025}, {2, 0.005}, {2, 0.02}, {3, 0.005}, {3, 0.02}, {4, 0.02}};
  // Of the source's peak.
  constexpr double kUmecWithin = 1e-9;
  const std::vector<DocFigure> fig =
      doc_figures("docs/accuracy.md",
                  "| magnetic-circuit transformer, five curves, one of them with a nearly flat last segment | "
                  "energised behind 5 to 25 mH | 50 us | terminal voltage at every tenth step, and its largest, within "
                  "{} of the peak |");
  EXPECT_TRUE(holds(fig, 0, {kUmecWithin}));
  for (const auto& u : umec) {
    SCOPED_TRACE("magnetic circuit, unit " + std::to_string(u.unit) + ", Ls " + std::to_string(u.ls) + " H");
    const double dt = 50e-6, peak = std::sqrt(2.0) * units[u.unit]->V1;
    const Reference ref = reference(0, u.unit, u.ls, dt);
    ASSERT_EQ(ref.v.size(), 401u);
    const saturation_circuit::UmecRun r = saturation_circuit::energise_umec(*units[u.unit], u.ls, dt, 0.2, false);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.unsettled, 0);
    ASSERT_EQ(r.v.size(), 4001u);
    EXPECT_LE(worst(r.v, ref), kUmecWithin * peak);
    double vmax = 0.0;
    for (std::size_t k = 40; k < r.v.size(); ++k) vmax = std::fmax(vmax, std::fabs(r.v[k]));
    EXPECT_NEAR(vmax, ref.vmax, kUmecWithin * peak);
  }

  // The knee-exit unit without the flux's decay (its decay time below
  // 10 ms), from a residual flux of 0.8 of the rated flux.
  const saturation_forms::Unit unit{100.0, 127.0, 1.30, 60.0, 0.005, 0.001};
  for (Model m : {Model::Sat3ph, Model::Tsat21, Model::Tsat21b})
    for (double ls : {0.02, 0.2})
      for (double dt : {50e-6, 100e-6})
        for (bool idle : {false, true}) {
          SCOPED_TRACE(std::string(saturation_forms::name(m)) + ", Ls " + std::to_string(ls) + " H, step " +
                       std::to_string(dt * 1e6) + " us" + (idle ? ", beside an idle Norton bus" : ""));
          Circuit c{m, unit, 0.01, 0.3, ls, dt};
          c.idle_bus = idle;
          c.residual[0] = 0.8;
          c.residual[1] = c.residual[2] = 0.0;
          c.remove_chatter = false;
          const Reference ref = reference(saturation_forms::stiff_form(m, false), 0, ls, dt);
          ASSERT_FALSE(ref.v.empty());
          const Energised r = saturation_circuit::energise(c);
          EXPECT_FALSE(r.stopped);
          EXPECT_EQ(r.unsettled, 0);
          const double peak = saturation_circuit::peak(c);
          EXPECT_LE(worst(r.v[0], ref), 0.01 * peak);
          EXPECT_LE(r.vmax[0], ref.vmax + 0.005 * peak);
        }
}

// A nearly air-free core (air core 0.001 pu) behind 200 mH at 200 us,
// three phases from residual fluxes of 0.8, -0.4 and -0.4: its knees take
// the most solutions of a step to settle, and every step settles (eight
// solutions a step left 13 to 23 steps of the forms unsettled).
TEST(SaturationUndamped, EveryStepOfANearlyAirFreeCoreAtALongStepSettles) {
  const saturation_forms::Unit unit{100.0, 127.0, 1.30, 60.0, 0.005, 0.001};
  for (Model m : {Model::Sat3ph, Model::Tsat21, Model::Tsat21b}) {
    SCOPED_TRACE(saturation_forms::name(m));
    Circuit c{m, unit, 0.001, 0.3, 0.2, 200e-6};
    c.np = 3;
    c.residual[0] = 0.8;
    c.residual[1] = c.residual[2] = -0.4;
    c.remove_chatter = false;
    const Energised r = saturation_circuit::energise(c);
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(r.bounded);
    EXPECT_EQ(r.unsettled, 0);
  }
}

// The run without chatter removal says once, at its first step, that it
// leaves a subsystem's saturable core undamped, naming that subsystem
// alone where another holds no core; with chatter removal, or without a
// core, it says nothing of it.
TEST(SaturationUndamped, TheRunSaysOnceThatTheCoresKneesAreUndamped) {
  const std::string said = "WARNING: REMOVE_CHATTER is NO in subsystem 1, which holds a saturable core:";
  auto count = [&](const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(said) != std::string::npos; });
  };
  const saturation_forms::Unit unit{100.0, 127.0, 1.30, 60.0, 1.0, 0.001};
  for (Model m : {Model::Sat3ph, Model::Tsat21, Model::Tsat21b})
    for (bool remove : {false, true}) {
      SCOPED_TRACE(std::string(saturation_forms::name(m)) + (remove ? ", chatter removed" : ""));
      Circuit c{m, unit, 0.01, 0.3, 0.02, 50e-6};
      c.end = 0.01;
      c.remove_chatter = remove;
      EXPECT_EQ(count(saturation_circuit::energise(c).console), remove ? 0 : 1);
    }
  EXPECT_EQ(count(saturation_circuit::energise_umec(saturation_circuit::kUmecBank, 0.02, 50e-6, 0.01, false).console),
            1);
  // A subsystem of R, L and C branches alone.
  ModelBench b({.nodes = 1, .branches = 1});
  net_add_rlc(1, 0, 1, 1.0, 0.01, 0.0, 100.0);
  b.setup = [] { REMCHAT(1) = false; };
  b.run(20);
  EXPECT_EQ(count(b.console()), 0);

  // Two subsystems without chatter removal, a three-phase bank in one and
  // R, L and C branches alone in the other: the one with the core is named,
  // the other not.
  const double peak = std::sqrt(2.0) * unit.v, w = 2.0 * std::numbers::pi * unit.f;
  for (const int core : {1, 2}) {
    SCOPED_TRACE("the bank in subsystem " + std::to_string(core));
    ModelBench two({.nodes = 3, .branches = 6, .subsys = 2, .storage = 256});
    net_add_rlc(3 - core, 0, 1, 1.0, 0.01, 0.0, 100.0);
    int src[3], sat[3];
    for (int x = 0; x < 3; ++x) src[x] = net_add_rlc(core, 0, x + 1, 0.3, 0.02, 0.0, 1.0);
    for (int x = 0; x < 3; ++x) sat[x] = net_add_rlc(core, x + 1, 0, 1.0e9, 0.0, 0.0);
    const auto sources = [&] {
      for (int x = 0; x < 3; ++x) EBR(src[x], core) = peak * std::sin(w * TIME - 2.0 * std::numbers::pi / 3.0 * x);
    };
    two.setup = [&] {
      SAT3PH_SETUP(sat[0], sat[1], sat[2], core, unit.s, unit.v, 0.01, unit.vk, unit.f, unit.t, 100.0 * unit.im, 0.0);
      sources();
      for (int x = 0; x < 3; ++x) EBRD(src[x], core) = EBR(src[x], core);
      REMCHAT(1) = REMCHAT(2) = false;
    };
    two.dynamics = [&] {
      sources();
      SAT3PH_RUN(sat[0], sat[1], sat[2], core, 1.0, 1);
    };
    two.setup_advance = {.rtcf = 15};
    two.dynamics_advance = {.stor = 21, .rtcf = 15};
    two.run(20);
    EXPECT_FALSE(two.stopped());
    const auto lines_with = [&](const std::string& text) {
      return std::count_if(two.console().begin(), two.console().end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(lines_with("WARNING: REMOVE_CHATTER is NO in subsystem "), 1);
    EXPECT_EQ(lines_with("WARNING: REMOVE_CHATTER is NO in subsystem " + std::to_string(core) + ", "), 1);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
