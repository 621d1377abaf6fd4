// The magnetising saturation with a small air core, where the slope of the
// characteristic past the knee is a thousand times its slope at the rated
// flux: a unit of its own (60 MVA a phase, 76.2 kV, knee 1.10 pu, 0.3 %,
// 2 s, 50 Hz) energised at a voltage zero of phase A behind 0.5 ohm and a
// source inductance from 5 to 500 mH, to 0.2 s, as three-phase saturation
// on branches, as the node-connected form between the terminal and ground
// and on branches (with its damping resistance and capacitance), one phase
// and a bank of three, with air cores of 0.002, 0.02 and 0.2 pu, and the
// banks without zero sequence (Xair 0), at steps of 10 to 200 us. Against a
// stiff solution of the same circuits (tests/reference/saturation_air_core.py):
// every run stays bounded and every step settles; the peaks of the source
// currents over the first cycle and over the last one before 0.2 s agree
// with the stiff solution's within 1 % at 50 us and 3 % at 100 us (the
// form reaches 0.053 % and 0.18 % for one phase, 0.28 % and 0.38 % for a
// bank); and the terminal voltage does not ring where a phase crosses its
// knee.
//
// Before, a companion linearised about the predicted flux alone, its solved
// flux landing past the knee, ran away to a hundred times the source's
// peak; settled inside the step it stayed bounded but missed the peaks by
// up to 122 %, as the engine's cut intervals carried its linearisation
// into the wrong half of the step and its floor slope, accepted unsettled
// below the knee, set the voltage swinging after each knee.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/models/transformers/saturation_circuit.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kF = 50.0, kW = 2.0 * kPi * kF;
constexpr double kS = 60.0, kV = 76.2, kVk = 1.10, kIm = 0.003, kT = 2.0, kRs = 0.5;
constexpr saturation_forms::Unit kUnit{kS, kV, kVk, kF, kT, kIm};
const double kPeak = std::sqrt(2.0) * kV;
using saturation_forms::Model;
using saturation_forms::name;

using saturation_circuit::Circuit;
using saturation_circuit::Energised;

// One of the table's circuits: phase A at a voltage zero, from rest.
Circuit air_case(Model m, double xair, double ls, double dt, int np) { return {m, kUnit, xair, kRs, ls, dt, 0.0, np}; }

// A bank without zero sequence (Xair 0, not SAT3PH) has the stiff
// solution of its own; every other case, one phase or a bank that does not
// couple, the one phase's.
int form(const Circuit& c) {
  return saturation_forms::stiff_form(c.model, c.xair <= 1.0e-6 && c.np == 3 && c.model != Model::Sat3ph);
}

// The stiff solution's peaks of one phase, first and last cycle, where it
// has them: one phase behind each source inductance, a bank behind 46 mH,
// at 50 and 100 us.
bool reference(const Circuit& c, int phase, double& first, double& last) {
  const int f = form(c);
  // Phase A alone at the terminal starts at zero whatever the step.
  const double dt = f == 1 && phase == 0 ? 0.0 : c.dt;
  const double xair = f >= 3 ? 0.0 : std::fmax(c.xair, 0.002);
  for (const std::vector<double>& r : reference_rows("models/transformers/saturation_air_core.txt"))
    if (r.size() == 7 && r[0] == f && std::fabs(r[1] - xair) < 1e-12 && std::fabs(r[2] - c.ls) < 1e-9 &&
        std::fabs(r[3] - dt) < 1e-12 && r[4] == phase) {
      first = r[5];
      last = r[6];
      return true;
    }
  return false;
}

TEST(SaturationAirCore, EveryFormStaysBoundedAndAgreesWithAStiffSolution) {
  std::vector<Circuit> cases;
  for (Model m : {Model::Sat3ph, Model::Tsat21, Model::Tsat21b})
    for (double xair : {0.0, 0.002, 0.02, 0.2})
      for (double ls : {0.005, 0.046, 0.5})
        for (double dt : {10e-6, 50e-6, 100e-6, 200e-6})
          for (int np : {1, 3}) {
            // An air core of 0 removes the zero sequence of a bank of
            // three node-connected phases; elsewhere it is the floor of
            // 0.002.
            if (xair == 0.0 && (np == 1 || m == Model::Sat3ph)) continue;
            cases.push_back(air_case(m, xair, ls, dt, np));
          }
  for (const Circuit& c : cases) {
    const std::string what = std::string(name(c.model)) + (c.np == 1 ? ", one phase" : ", a bank") + ", Xair " +
                             std::to_string(c.xair) + ", Ls " + std::to_string(c.ls) + " H, step " +
                             std::to_string(c.dt * 1e6) + " us";
    SCOPED_TRACE(what);
    const Energised r = saturation_circuit::energise(c);
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(r.bounded);
    EXPECT_EQ(r.unsettled, 0);
    if (c.dt != 50e-6 && c.dt != 100e-6) continue;
    const double tol = c.dt == 50e-6 ? 0.01 : 0.03;
    for (int x = 0; x < c.np; ++x) {
      double first = 0.0, last = 0.0;
      if (!reference(c, x, first, last)) continue;
      EXPECT_NEAR(r.first[x], first, tol * first) << "phase " << x;
      EXPECT_NEAR(r.last[x], last, tol * last) << "phase " << x;
    }
  }
}

// The stiff solution's terminal voltages of a phase at the steps, where it
// has them: one phase alone at the terminal, the bank without zero
// sequence.
std::vector<double> reference_voltages(const Circuit& c, int phase) {
  const int f = form(c);
  const double xair = f >= 3 ? 0.0 : std::fmax(c.xair, 0.002);
  for (const std::vector<double>& r : reference_rows("models/transformers/saturation_air_core_voltages.txt"))
    if (r.size() > 5 && r[0] == f && std::fabs(r[1] - xair) < 1e-12 && std::fabs(r[2] - c.ls) < 1e-9 &&
        std::fabs(r[3] - c.dt) < 1e-12 && r[4] == phase)
      return {r.begin() + 5, r.end()};
  return {};
}

// The stiff solution runs smoothly at step k: its change over the two
// steps around k within the source's own at its steepest, and its second
// difference within 1 % of the source's peak. Elsewhere it is on the edge
// of a knee, which a step does not resolve.
bool smooth(const std::vector<double>& v, std::size_t k, double dt) {
  return std::fabs(v[k + 1] - v[k - 1]) <= 2.0 * kW * dt * kPeak &&
         std::fabs(v[k + 1] - 2.0 * v[k] + v[k - 1]) <= 0.01 * kPeak;
}

// The first step compared: 2 ms on, well before the first knee. A run from
// rest starts the damping capacitance of the form on branches uncharged
// below sources that are not at zero, and the trapezoidal rule takes that
// up in a few alternating steps of its own (by 10 kV, gone within 2 ms).
std::size_t first_compared(double dt) { return static_cast<std::size_t>(std::lround(0.002 / dt)); }

// Where a phase crosses its knee the trapezoidal rule alternates, undamped,
// about the voltage of the new slope: the terminal voltage swung by up to
// several times the source's peak, or, damped by a floor slope accepted
// unsettled, swung for a few cycles after each knee by a third of it. At
// every step where the stiff solution's voltage runs smoothly the
// program's stays within 2 % of the source's peak of it, as one phase of
// every form and as the banks without zero sequence, at every air core and
// source inductance, at 50 and 100 us (the form reaches 1.63 %, 1.53 %
// before the held re-solve of a knee's step end was taken back to it).
TEST(SaturationAirCore, TheTerminalVoltageDoesNotRingWhereAPhaseCrossesItsKnee) {
  int compared = 0;
  for (Model m : {Model::Sat3ph, Model::Tsat21, Model::Tsat21b})
    for (double xair : {0.0, 0.002, 0.02, 0.2})
      for (double ls : {0.005, 0.046, 0.5})
        for (double dt : {50e-6, 100e-6}) {
          const Circuit c = air_case(m, xair, ls, dt, xair == 0.0 ? 3 : 1);
          if (xair == 0.0 && (m == Model::Sat3ph || ls != 0.046)) continue;
          SCOPED_TRACE(std::string(name(m)) + ", Xair " + std::to_string(xair) + ", Ls " + std::to_string(ls) +
                       " H, step " + std::to_string(dt * 1e6) + " us");
          const Energised r = saturation_circuit::energise(c);
          for (int x = 0; x < c.np; ++x) {
            const std::vector<double> ref = reference_voltages(c, x);
            // The stiff solution's voltages reach 0.05 s.
            ASSERT_EQ(ref.size(), static_cast<std::size_t>(std::lround(0.05 / dt)) + 1) << "phase " << x;
            double worst = 0.0;
            std::size_t at = 0;
            for (std::size_t k = first_compared(dt); k + 1 < ref.size(); ++k) {
              if (!smooth(ref, k, dt)) continue;
              const double d = std::fabs(r.v[x][k] - ref[k]);
              if (d > worst) {
                worst = d;
                at = k;
              }
            }
            EXPECT_LE(worst, 0.02 * kPeak)
                << "phase " << x << " at " << at * dt << " s: " << r.v[x][at] << " kV against " << ref[at] << " kV";
            ++compared;
          }
        }
  EXPECT_EQ(compared, 3 * (3 * 3 * 2) + 2 * 3 * 2);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
