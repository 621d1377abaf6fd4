// The magnetising saturation beside another model's branch: the knee-exit
// unit (100 MVA a phase, 127 kV, knee 1.30 pu, 0.1 %, decay time 1 s,
// 60 Hz) energised from residual fluxes of 0.8, -0.4 and -0.4 of the rated
// flux by a three-phase source model behind 0.3 ohm and 2, 20 or 300 mH
// (its phases' inductances are its own states), on its phase branches or
// in its node form (its injections at the terminals held as it says, its
// state taken at the voltages the step ended with), and for the banks
// in either form with a zero sequence of its own (0.3 ohm in series with
// L in positive sequence, L alone in zero sequence, which the banks do
// not draw), at a voltage zero of phase A or at its peak, to 0.2 s: three-phase saturation on branches and the
// node-connected forms, one phase at air cores of 0 (taken as 0.002),
// 0.002, 0.01 and 0.3 pu, and the banks without zero sequence, at 50 and
// 100 us; the banks also behind plain R-L branches. Against a stiff
// solution of the same circuits with the same sources
// (tests/reference/saturation_beside_model.py): every run bounded and
// every step settled; no sample of a terminal's voltage from 2 ms on
// beyond the stiff solution's largest by more than 5 % of the source's
// peak (the forms reach 0.064 % at 50 us and 0.88 % at 100 us, at a knee's
// exit of one phase beside the source model, where the held re-solve of
// the step's end taken back to it overshoots; 0.027 % and 0.064 % before
// that); the peaks of the source currents over the last cycle before
// 0.2 s within 1 % at 50 us and 3 % at 100 us (0.13 % and 0.27 % for one
// phase, 0.072 % and 0.22 % for the banks); every flux
// at 0.2 s within 0.1 % of the rated flux (0.042 %). The node form keeps
// the same figures, the source with a zero sequence its own: 0.37 % and
// 0.73 % beyond, the last cycle and the fluxes as without it; on its
// nodes 0.054 % and 0.076 % beyond, the last cycle within 0.072 % and
// 0.22 %, the fluxes 0.034 %.
//
// Before, the model's branch kept the subsystem from solving a knee's step
// end again with every state held, and the half-interval cut that damped
// the alternation there carried the model's history on a straight line and
// took its state from the voltages: the inrush's offset drained from
// cycle to cycle (last-cycle peaks down to 1.3 % of the stiff solution's
// behind 2 mH) and single samples stood up to 55 % of the source's peak
// beyond its largest. Then the chatter test's cut, which a bank's
// subsystem still took for the small alternation left after a knee (about
// once a cycle), drained the banks' fluxes by up to 0.96 % of the rated
// flux at 0.2 s beside the model and 0.40 % in the plain circuit, where
// the trapezoidal rule itself keeps them within 0.031 %, and the banks'
// last-cycle peaks by up to 2.0 %. The node form, held at the companion
// it gave the step and taking its state from the voltages of the solution
// again, stood 64 % and 90 % of the peak beyond, its last-cycle peaks 14 %
// and 51 % off; under the half-interval cut in place of that solution,
// 97 % and 100 %. The source with a zero sequence of its own stood 42 %
// and 57 % of the peak beyond under the cut, its last-cycle peaks 60 % and
// 75 % off; held at its companion and taking its state from the voltages
// of the solution again, 61 % and 69 %, and 14 % and 51 %; on its nodes,
// held at its companion, 68 % beyond at 50 us behind 2 mH.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/models/transformers/saturation_circuit.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/doc_figures.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using saturation_circuit::Circuit;
using saturation_circuit::Energised;
using saturation_circuit::Source;
using saturation_forms::Model;

Circuit beside(Model m, double xair, double ls, double dt, double angle, int np, Source source) {
  Circuit c = saturation_circuit::knee_exit_circuit(m, xair, ls, dt, angle, np);
  c.source = source;
  return c;
}

std::string what(const Circuit& c) {
  return std::string(saturation_forms::name(c.model)) + (c.np == 1 ? ", one phase" : ", three phases") + ", Xair " +
         std::to_string(c.xair) + ", Ls " + std::to_string(c.ls) + " H, step " + std::to_string(c.dt * 1e6) +
         " us, at " + std::to_string(c.angle) + " degrees" +
         (c.source == Source::Model       ? ", a source model"
          : c.source == Source::NodeModel ? ", a source model on its nodes"
                                          : "") +
         (c.source_zero_sequence ? " with a zero sequence of its own" : "");
}

TEST(SaturationBesideAModel, ABankBesideASourceModelKeepsThePlainCircuitsFigures) {
  const std::vector<std::vector<double>> rows = reference_rows("models/transformers/saturation_beside_model.txt");
  int compared = 0;
  for (double dt : {50e-6, 100e-6})
    for (double angle : {0.0, 90.0})
      for (double ls : {0.002, 0.02, 0.3})
        for (int form = 1; form <= 4; ++form)
          for (double xair : {0.0, 0.002, 0.01, 0.3}) {
            if (form >= 3 && xair != 0.0) continue;
            const int np = form >= 3 ? 3 : 1;
            // The last two source models with a zero sequence of their own.
            constexpr Source kSources[] = {Source::Model, Source::NodeModel, Source::Branch, Source::Model,
                                           Source::NodeModel};
            for (Model m : {Model::Sat3ph, Model::Tsat21, Model::Tsat21b})
              for (int s = 0; s < 5; ++s) {
                const Source source = kSources[s];
                if (saturation_forms::stiff_form(m, np == 3) != form || (np == 3 && m == Model::Sat3ph)) continue;
                if ((source == Source::Branch || s >= 3) && np == 1) continue;
                Circuit c = beside(m, xair, ls, dt, angle, np, source);
                c.source_zero_sequence = s >= 3;
                SCOPED_TRACE(what(c));
                const Energised r = saturation_circuit::energise(c);
                EXPECT_FALSE(r.stopped);
                EXPECT_TRUE(r.bounded);
                EXPECT_EQ(r.unsettled, 0);
                const double delayed = source == Source::Branch ? 0.0 : 1.0;
                for (int x = 0; x < np; ++x) {
                  const std::vector<double>* ref =
                      saturation_circuit::stiff_row(rows, {double(form), xair, ls, dt, angle, delayed, double(x)});
                  ASSERT_NE(ref, nullptr) << "phase " << x;
                  saturation_circuit::expect_stiff_figures(r, c, x, *ref, dt == 50e-6 ? 0.01 : 0.03, 0.05, 1e-3);
                  ++compared;
                }
              }
          }
  EXPECT_EQ(compared, 2 * 2 * 3 * (2 * (3 * 4 + 2 * 3) + 2 * 3 * 3));
}

// The stiff solution's terminal voltages of a phase at the steps, where it
// has them.
std::vector<double> stiff_voltages(int form, const Circuit& c, int phase) {
  const double delayed = c.source == Source::Branch ? 0.0 : 1.0;
  for (const std::vector<double>& r : reference_rows("models/transformers/saturation_beside_model_voltages.txt"))
    if (r.size() > 7 && r[0] == form && std::fabs(r[1] - c.xair) < 1e-12 && std::fabs(r[2] - c.ls) < 1e-9 &&
        std::fabs(r[3] - c.dt) < 1e-12 && r[4] == c.angle && r[5] == delayed && r[6] == phase)
      return {r.begin() + 7, r.end()};
  return {};
}

// Where one phase of a bank crosses its knee the step's end is solved
// again with every state held, which moves every phase's voltage. On every
// phase, beside a plain source and beside a source model, wherever the
// stiff solution runs smoothly the terminal voltage stays within 5 % of
// the source's peak of it, to 0.1 s: three-phase saturation on branches
// behind 300 mH, and the bank without zero sequence behind 20 mH (the
// forms reach 0.52 %). Before, a phase whose slope in force was its floor,
// well above its characteristic's, was held on that floor: a phase of the
// branches at 0.8 of its knee took a sample 9.8 % of the peak below the
// stiff solution.
TEST(SaturationBesideAModel, NoPhaseTakesAOneSampleErrorWhereTheStiffSolutionIsSmooth) {
  const struct {
    Model m;
    int form;
    double xair, ls, dt, angle;
  } cases[] = {{Model::Sat3ph, 1, 0.3, 0.3, 100e-6, 90.0},
               {Model::Sat3ph, 1, 0.0, 0.3, 50e-6, 0.0},
               {Model::Tsat21, 3, 0.0, 0.02, 50e-6, 90.0},
               {Model::Tsat21, 3, 0.0, 0.02, 100e-6, 90.0}};
  const double w = 2.0 * std::numbers::pi * saturation_circuit::kKneeExitUnit.f;
  for (const auto& k : cases)
    for (Source source : {Source::Branch, Source::Model, Source::NodeModel}) {
      Circuit c = beside(k.m, k.xair, k.ls, k.dt, k.angle, 3, source);
      c.end = 0.1;
      SCOPED_TRACE(what(c));
      const Energised r = saturation_circuit::energise(c);
      EXPECT_FALSE(r.stopped);
      const double peak = saturation_circuit::peak(c);
      for (int x = 0; x < 3; ++x) {
        const std::vector<double> ref = stiff_voltages(k.form, c, x);
        ASSERT_EQ(ref.size(), r.v[x].size()) << "phase " << x;
        double worst = 0.0;
        std::size_t at = 0;
        for (std::size_t n = static_cast<std::size_t>(std::lround(0.002 / k.dt)); n + 1 < ref.size(); ++n) {
          if (!saturation_circuit::smooth(ref, n, k.dt, peak, w)) continue;
          const double d = std::fabs(r.v[x][n] - ref[n]);
          if (d > worst) {
            worst = d;
            at = n;
          }
        }
        EXPECT_LE(worst, 0.05 * peak) << "phase " << x << " at " << at * k.dt << " s: " << r.v[x][at] << " kV against "
                                      << ref[at] << " kV";
      }
    }
}

// A model of the user's own that says nothing of how it is held: a load
// of 1 + j0.5 pu at each terminal (a series R-L) that injects its
// trapezoidal companion as a Norton bus and takes its current from the
// voltages of each solution. Where a knee's step end is solved again with
// every state held the load is held as its interface: the current it drew
// there gone on by half the step's change, at its conductance. The
// knee-exit unit from its residual fluxes behind 2, 20 or 100 mH (0.005,
// 0.05 and 0.23 pu; in the Release tree 130 mH too, 0.3 pu), at a voltage
// zero or a peak, to 0.2 s: each form, one phase at air cores of 0 and
// 0.3 pu and the banks without zero sequence, at 50 and 100 us, against
// the same circuit at 5 us with the load a plain branch, which the
// solution holds as its own; the bounds those of docs/accuracy.md. No
// sample from time zero on beyond that run's largest by more than 1 % of
// the peak (0.52 %); the last cycle's current and the flux at 0.2 s as far
// from it as the plain load's at the same step, within 0.1 % and 0.01 %
// of the rated flux (at most 0.055 % and 0.0065 % more); where the fine
// run is smooth within 4 % of the peak (3.0 %). Held at the companion it
// gave the step, the load stood up to 4.6 % of the peak beyond behind
// 20 mH and 16 % behind 100 mH, 23 % off where the fine run is smooth;
// under the half-interval cut in place of the held solution, 43 % beyond
// and 40 % off behind 20 mH.
TEST(SaturationBesideAModel, ALoadModelThatSaysNothingIsHeldAsItsInterface) {
  const saturation_forms::Unit& u = saturation_circuit::kKneeExitUnit;
  const double zb = u.v * u.v / u.s, w = 2.0 * std::numbers::pi * u.f;
#if defined(KAVEL_SANITIZED)
  const std::vector<double> sources = {0.002, 0.02, 0.1};
#else
  const std::vector<double> sources = {0.002, 0.02, 0.1, 0.13};
#endif
  // Beyond the fine run's largest (of the peak); the last cycle's current
  // (of the fine run's) and the flux (of the rated flux) beyond the plain
  // load's distance; where the fine run is smooth (of the peak).
  constexpr double kBeyond = 0.01, kLast = 0.001, kFlux = 1e-4, kSmooth = 0.04;
  const std::vector<DocFigure> doc = doc_figures(
      "docs/accuracy.md",
      "from time zero on, no sample beyond the fine run's largest by more than {} % of the peak; last-cycle currents "
      "and fluxes as near the fine run as with the load a plain branch, within {} % and {} % of the rated flux; where "
      "the fine run is smooth within {} % of the peak |");
  EXPECT_TRUE(holds(doc, 0, {kBeyond * 100.0, kLast * 100.0, kFlux * 100.0, kSmooth * 100.0}));
  int compared = 0;
  for (Model m : {Model::Sat3ph, Model::Tsat21, Model::Tsat21b})
    for (int np : {1, 3})
      for (double xair : {0.0, 0.3})
        for (double ls : sources)
          for (double angle : {0.0, 90.0}) {
            if (np == 3 && (m == Model::Sat3ph || xair != 0.0)) continue;
            Circuit fine = saturation_circuit::knee_exit_circuit(m, xair, ls, 5e-6, angle, np);
            fine.rload = zb;
            fine.lload = 0.5 * zb / w;
            fine.record_from = 0.0;
            const Energised f = saturation_circuit::energise(fine);
            ASSERT_FALSE(f.stopped);
            for (double dt : {50e-6, 100e-6}) {
              Circuit c = fine;
              c.dt = dt;
              const Energised plain = saturation_circuit::energise(c);
              c.load_model = true;
              SCOPED_TRACE(what(c) + ", a load model");
              const Energised r = saturation_circuit::energise(c);
              EXPECT_FALSE(r.stopped);
              EXPECT_TRUE(r.bounded);
              EXPECT_EQ(r.unsettled, 0);
              const double peak = saturation_circuit::peak(c), flux = saturation_circuit::rated_flux(c);
              const std::size_t every = static_cast<std::size_t>(std::lround(dt / fine.dt));
              for (int x = 0; x < np; ++x) {
                EXPECT_LE(r.vmax[x], f.vmax[x] + kBeyond * peak) << "phase " << x;
                EXPECT_LE(std::fabs(r.last[x] - f.last[x]), std::fabs(plain.last[x] - f.last[x]) + kLast * f.last[x])
                    << "phase " << x;
                EXPECT_LE(std::fabs(r.flux_end[x] - f.flux_end[x]),
                          std::fabs(plain.flux_end[x] - f.flux_end[x]) + kFlux * flux)
                    << "phase " << x;
                const std::vector<double> ref = saturation_circuit::at_steps(f.v[x], every);
                EXPECT_LE(saturation_circuit::worst_where_smooth(ref, r.v[x], dt, peak, w), kSmooth * peak)
                    << "phase " << x;
                ++compared;
              }
            }
          }
  EXPECT_EQ(compared, static_cast<int>(sources.size()) * (3 * 2 * 2 * 2 + 2 * 2 * 2 * 3));
}

// A high-pass filter arm (C in series with R || L, tuned to the fifth
// harmonic, about 10 MVAr a phase) from each terminal to ground, on its
// branch, on its nodes, or on its nodes beside a branch that keeps its
// conductance: the arm holds its capacitor's voltage and its inductor's
// current where a knee's step end is solved again. Three-phase saturation
// on branches and the bank without zero sequence behind 2 and 20 mH,
// against the same circuit at 5 us. Measured at 50 / 100 us: no sample
// beyond the fine run's largest by more than 0.066 % / 0.20 % of the peak
// (at its companion 0.16 % / 2.5 %), none off it where it is smooth by
// more than 2.0 % / 1.8 % (3.6 % / 4.5 %). The last-cycle currents (1.0 %
// / 2.1 %) and the fluxes (0.33 % / 0.70 % of the rated flux) stand where
// they stood at its companion: they are not the held solution's.
TEST(SaturationBesideAModel, AFilterArmIsHeldAtItsCapacitorsVoltageAndItsInductorsCurrent) {
  int compared = 0;
  for (int filter : {1, 2, 3})
    for (Model m : {Model::Sat3ph, Model::Tsat21})
      for (double ls : {0.002, 0.02}) {
        Circuit fine = saturation_circuit::knee_exit_circuit(m, 0.0, ls, 5e-6, 0.0, 3);
        fine.filter = filter;
        const Energised f = saturation_circuit::energise(fine);
        ASSERT_FALSE(f.stopped);
        for (int c = 0; c < 2; ++c) {
          Circuit k = fine;
          k.dt = c == 0 ? 50e-6 : 100e-6;
          SCOPED_TRACE(what(k) + ", filter arms " + std::to_string(filter));
          const Energised r = saturation_circuit::energise(k);
          ASSERT_FALSE(r.stopped);
          EXPECT_EQ(r.unsettled, 0);
          const double peak = saturation_circuit::peak(k), flux = saturation_circuit::rated_flux(k);
          const double w = 2.0 * std::numbers::pi * k.unit.f;
          const std::size_t every = static_cast<std::size_t>(std::lround(k.dt / fine.dt));
          for (int x = 0; x < 3; ++x) {
            EXPECT_LE(r.vmax[x], f.vmax[x] + 0.005 * peak) << "phase " << x;
            EXPECT_NEAR(r.last[x], f.last[x], (c == 0 ? 0.015 : 0.03) * f.last[x]) << "phase " << x;
            EXPECT_NEAR(r.flux_end[x], f.flux_end[x], (c == 0 ? 0.004 : 0.008) * flux) << "phase " << x;
            const std::vector<double> ref = saturation_circuit::at_steps(f.v[x], every);
            EXPECT_LE(saturation_circuit::worst_where_smooth(ref, r.v[x], k.dt, peak, w), 0.025 * peak)
                << "phase " << x;
            ++compared;
          }
        }
      }
  EXPECT_EQ(compared, 3 * 2 * 2 * 2 * 3);
}

// A static var compensator (100 MVA at the unit's voltage, its firing
// angle ordered at 1.7 or 2.6 rad) at the terminals of the banks, which
// says nothing of how it is held: where a knee's step end is solved again
// with every state held it is held as its interface, its terminal
// branches' currents gone on by half the step's change at their
// conductance. Three-phase saturation on branches and the bank without
// zero sequence behind 2, 20 or 100 mH (0.005, 0.05 and 0.23 pu; in the
// Release tree 130 mH too, 0.3 pu), at a voltage zero or a peak, against
// the same circuit at 5 us, every run's damping branches those of 100 us,
// the bound that of docs/accuracy.md: from time zero on, no sample beyond
// the fine run's largest by more than 2 % of the peak (1.04 %). Behind 100
// and 130 mH the compensator's capacitors hold the terminals above the
// knee, and the bank and the compensator swing at 1.5 to 3.7 times the
// peak, a motion whose course the step moves (three-phase saturation at
// 1.7 rad behind 100 mH: the 5 us run's largest stands up to 3.2 % of the
// peak off the 2.5 us run's, and the 20, 10, 5 and 2.5 us runs' largest
// of a phase 2.03, 2.15, 2.21 and 2.24 times the peak): there the
// trapezoidal rule itself at 50 or 100 us (without chatter removal, no step
// solved again) stands up to 35 % of the peak beyond the fine run's
// largest, and the bound is the larger of the two largest, 2 % above it.
// The held run follows the rule's swing there, and stands beyond the fine
// run's largest by more than 5 % of the peak in three of 96 phases: 11 %
// where the rule stands 14 % (100 mH, 100 us), 6.0 % and 6.6 % where it
// stands 7.9 % and 14 % (130 mH, 50 and 100 us). Held at the companion it gave the step the compensator stood
// 27 % beyond behind 20 mH over the knees of the first cycles, 30 % behind
// 100 mH where the rule stands 20 %; when a model that said nothing had
// its subsystem's knee steps cut at half an interval, 31 % past 0.05 s.
// Nor are its currents a measure: the ringing of its capacitors energised
// at time zero, which its sub-steps damp by their length, still stands in
// the last cycle (at 230 kV on a stiff bus, its thyristors blocked, that
// cycle's peak is 0.68 kA at 2.5 us and 0.41 kA at 100 us, its fundamental
// 0.353 and 0.352 kA).
TEST(SaturationBesideAModel, AStaticVarCompensatorIsHeldAsItsInterface) {
#if defined(KAVEL_SANITIZED)
  const std::vector<double> sources = {0.002, 0.02, 0.1};
#else
  const std::vector<double> sources = {0.002, 0.02, 0.1, 0.13};
#endif
  // Of the peak.
  constexpr double kBeyond = 0.02;
  const std::vector<DocFigure> doc = doc_figures(
      "docs/accuracy.md",
      "at its terminals, held as its interface | 50/100 us | bounded, settled; from time zero on, no sample beyond "
      "the fine run's largest by more than {} % of the peak (behind 100 and 130 mH, than the larger of that and the "
      "trapezoidal rule's own at the step) |");
  EXPECT_TRUE(holds(doc, 0, {kBeyond * 100.0}));
  int compared = 0;
  for (Model m : {Model::Sat3ph, Model::Tsat21})
    for (double ls : sources)
      for (double angle : {0.0, 90.0})
        for (double alpha : {1.7, 2.6}) {
          Circuit fine = saturation_circuit::knee_exit_circuit(m, 0.0, ls, 5e-6, angle, 3);
          fine.svc = true;
          fine.svc_alpha = alpha;
          fine.svc_damped = 100e-6;
          fine.record_from = 0.0;
          const Energised f = saturation_circuit::energise(fine);
          ASSERT_FALSE(f.stopped);
          for (double dt : {50e-6, 100e-6}) {
            Circuit c = fine;
            c.dt = dt;
            SCOPED_TRACE(what(c) + ", a static var compensator at " + std::to_string(alpha) + " rad");
            const Energised r = saturation_circuit::energise(c);
            EXPECT_FALSE(r.stopped);
            EXPECT_TRUE(r.bounded);
            EXPECT_EQ(r.unsettled, 0);
            Energised rule;
            if (ls > 0.05) {
              Circuit undamped = c;
              undamped.remove_chatter = false;
              rule = saturation_circuit::energise(undamped);
            }
            const double peak = saturation_circuit::peak(c);
            for (int x = 0; x < 3; ++x) {
              EXPECT_LE(r.vmax[x], std::fmax(f.vmax[x], rule.vmax[x]) + kBeyond * peak)
                  << "phase " << x << ": " << r.vmax[x] << " kV at " << r.vat[x] << " s against " << f.vmax[x]
                  << " kV, the rule's " << rule.vmax[x] << " kV";
              ++compared;
            }
          }
        }
  EXPECT_EQ(compared, 2 * static_cast<int>(sources.size()) * 2 * 2 * 2 * 3);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
