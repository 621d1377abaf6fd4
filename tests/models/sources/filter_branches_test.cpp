// Filter branches: the high-pass filter branch in a network against the
// bilinear discretisation of its circuit (SciPy, committed table), the
// set-up checks, and the tuned, band-pass and C-type conversions against
// the resonance and reactive-power conditions they are built on.
#include "models/sources/filter_branches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/sources/sine_source.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// Runs filter models inside small one-subsystem networks and checks them in three ways: the
// simulated arm current against a committed table, stop messages for bad data, and converted R, L,
// C against their defining equations. A test builds a ModelBench, adds branches, hangs its model
// calls on the setup, dynamics and output hooks, then calls run and reads the shared kernel arrays
// afterwards. Dynamics comes before the network solution of a step and output after it, which
// decides the table row a value belongs to. The advance counts given to the bench must match the
// storage slots the called models move past, so a change in a model's storage has to be carried
// into them.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The filter of quality factor 2, base 60 Hz, cutoff 300 Hz, 10 MVAr at
// 10 kV (C = 265.258 uF, R = 4 ohm), given by its design data and by its
// R, L, C, on branch 2 from node 1 to ground, fed at 180 Hz through 1 ohm.
TEST(FilterBranches, HighPassCurrentMatchesTheBilinearCircuit) {
  const auto rows = reference_rows("models/sources/highpass_filter_bilinear.txt");
  ASSERT_EQ(rows.size(), 1001u);
  // MVAr over kV squared is siemens, so 10 / (377 * 100) gives farads and the factor 1e6 turns it
  // into the microfarads HIGHPASSFILT takes. The inductance then follows from resonance at the
  // cutoff, 1 / (1885^2 * 265.258e-6) = 1.061 mH, and R = 2 * 1885 * 1.061e-3 = 4 ohm.
  const double c = 1.0e6 * 10.0 / (kTwoPi * 60.0 * 100.0);
  const double l = 1.0 / (std::pow(kTwoPi * 300.0, 2) * c * 1.0e-6);
  const double r = 2.0 * kTwoPi * 300.0 * l;
  EXPECT_NEAR(c, 265.258, 5e-4);
  EXPECT_NEAR(r, 4.0, 1e-12);
  // Mode 1 takes quality factor, base frequency, cutoff, MVAr and kV; mode 0 takes R, L and C in
  // its first three values and leaves the last two unused here as zeros. Both must lead to the
  // same current and the same registry entry.
  const std::function<void()> setups[] = {[] { HIGHPASSFILT(1, 2.0, 60.0, 300.0, 10.0, 10.0); },
                                          [&] { HIGHPASSFILT(0, r, l, c, 0.0, 0.0); }};
  for (const auto& setup : setups) {
    ModelBench b({.nodes = 1, .branches = 2, .storage = 32});
    const int src = net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0);
    SOURCE(src, 1) = true;
    // The 1 kohm is a starting value; the model puts its own conductance on the branch, which the
    // BRANCH_R check at the end ties to GEQ.
    const int f = net_add_rlc(1, 1, 0, 1.0e3, 0.0, 0.0);
    b.setup = setup;
    // Set-up stores nine constants, and the run routine steps past the same nine at each step,
    // hence rtcf = 9 in both advances.
    b.setup_advance = {.rtcf = 9};
    b.dynamics = [&] {
      PVSRC1(1, src, 0.0, true, 10.0, kTwoPi * 180.0, 0.0);
      HIGHPASSFILT_RUN(1, f);
    };
    // PVSRC1 takes eight STORF slots, six STORI and one STORL; the ninth STORF slot is the
    // filter's.
    b.dynamics_advance = {.storf = 9, .stori = 6, .storl = 1, .rtcf = 9};
    double worst = 0.0;
    // Output follows the solution, so step n is compared with row n; steps 0 to 1000 use the 1001
    // rows. Column 2 of the table holds the arm current.
    b.output = [&] { worst = std::fmax(worst, std::fabs(CBR(f, 1) - rows[ISTEP][2])); };
    b.run(1000);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    EXPECT_LT(worst, 1e-9);
    EXPECT_TRUE(DEFRDBR(f, 1));
    ASSERT_EQ(NHARM, 1);
    EXPECT_EQ(HARM_KIND(1), 5);
    EXPECT_EQ(HARM_BR(1), 0) << "the to-node";
    EXPECT_EQ(HARM_I2(1), 1) << "the from-node";
    EXPECT_NEAR(HARM_R1(1), r, 1e-12);
    EXPECT_NEAR(HARM_R2(1), l, 1e-15);
    // The registry holds the capacitance in farads, although the model was given microfarads.
    EXPECT_NEAR(HARM_R3(1), c * 1e-6, 1e-15);
    // The filter sits on branch 2. The branch forms tested further down expect their signed branch
    // number in this same field.
    EXPECT_EQ(HARM_R4(1), 2.0);
    EXPECT_NEAR(BRANCH_R(f, 1), 1.0 / GEQ(f, 1), 1e-12);
  }
}

// One rejected call: the routine name and message the stop must carry, and the call that provokes
// it. Lambdas that capture by reference need their targets to outlive the loop over the cases.
struct Reject {
  const char* name;
  const char* text;
  std::function<void()> call;
};

// The routines are called from set-up, each in a fresh bench, so that one stop cannot hide the
// next. The component identifiers 3 and 17 are set just before the call and must come back with
// the stop.
TEST(FilterBranches, BadDesignDataStopsWithItsMessage) {
  double r, l, c, c1;
  // Several values lie just outside a limit: an inductance of 1e-21 counts as zero, and 0.99e-5
  // for the quality factor, 0.99e-4 for the reactive power and 0.0099 for a frequency or voltage
  // fall just short of values that ConversionsMeetTheirDesignData expects to pass. A negative
  // capacitance gets the same message as zero.
  const Reject cases[] = {
      {"HIGHPASSFILT", "Resistance cannot be zero.", [] { HIGHPASSFILT(0, 0.0, 1.0, 1.0, 0.0, 0.0); }},
      {"HIGHPASSFILT", "Inductance cannot be zero.", [] { HIGHPASSFILT(0, 1.0, 1e-21, 1.0, 0.0, 0.0); }},
      {"HIGHPASSFILT", "Capacitance cannot be zero.", [] { HIGHPASSFILT(0, 1.0, 1.0, -1.0, 0.0, 0.0); }},
      {"HIGHPASSFILT", "Quality factor cannot be zero.", [] { HIGHPASSFILT(1, 0.0, 60.0, 300.0, 10.0, 10.0); }},
      {"HIGHPASSFILT", "Base frequency cannot be zero.", [] { HIGHPASSFILT(1, 2.0, 0.0, 300.0, 10.0, 10.0); }},
      {"HIGHPASSFILT", "Cutoff frequency cannot be zero.", [] { HIGHPASSFILT(1, 2.0, 60.0, 0.0, 10.0, 10.0); }},
      {"HIGHPASSFILT", "Megavars cannot be zero.", [] { HIGHPASSFILT(1, 2.0, 60.0, 300.0, 0.0, 10.0); }},
      {"HIGHPASSFILT", "Phase voltage cannot be zero.", [] { HIGHPASSFILT(1, 2.0, 60.0, 300.0, 10.0, 0.0); }},
      {"HIGHPASSFILT", "Invalid high-pass filter mode.", [] { HIGHPASSFILT(2, 2.0, 60.0, 300.0, 10.0, 10.0); }},
      {"TUNED_FILTER", "Unrealistic specifications in Tuned Filter",
       [&] { TUNED_FILTER(0.99e-5, 60.0, 300.0, 10.0, 10.0, r, l, c); }},
      {"TUNED_FILTER", "Unrealistic specifications in Tuned Filter",
       [&] { TUNED_FILTER(1.0, 60.0, 300.0, -0.99e-4, 10.0, r, l, c); }},
      {"BPASS_FILTER", "Unrealistic specifications in Band Pass Filter",
       [&] { BPASS_FILTER(1.0, 60.0, 0.0099, 10.0, 10.0, r, l, c); }},
      {"CTYPE_FILTER", "Unrealistic specifications in C-Type Filter",
       [&] { CTYPE_FILTER(1.0, 60.0, 1.0, 10.0, 10.0, r, l, c, c1); }},
      {"CTYPE_FILTER", "Unrealistic specifications in C-Type Filter",
       [&] { CTYPE_FILTER(1.0, 60.0, 3.0, 10.0, 0.0099, r, l, c, c1); }},
  };
  for (const Reject& k : cases) {
    SCOPED_TRACE(k.text);
    ModelBench b({.nodes = 1, .branches = 1});
    b.setup = [&] {
      SETCOMPID(3, 17);
      k.call();
    };
    b.run(1);
    EXPECT_TRUE(stopped_with_message(b, k.name, k.text, 3, 17));
  }
}

// Conversions at their limits (which pass) and in general: the resonance,
// the reactive power drawn at the base frequency and the quality factor.
TEST(FilterBranches, ConversionsMeetTheirDesignData) {
  struct Case {
    int kind;  // 0 tuned, 1 band-pass, 2 C-type
    // For kinds 0 and 1 ft is the tuned frequency in Hz; for kind 2 it is a harmonic number, which
    // must exceed 1 (1.01 passes, 1.0 is rejected above).
    double qf, f0, ft, q, v;
  };
  const Case cases[] = {
      {0, 1.0e-5, 60.0, 300.0, 10.0, 10.0}, {0, 40.0, 50.0, 250.0, -1.0e-4, 0.01}, {1, 1.5, 0.01, 0.01, 5.0, 20.0},
      {1, 3.0, 60.0, 420.0, 30.0, 66.0},    {2, 1.0e-5, 60.0, 1.01, 10.0, 10.0},   {2, 2.5, 50.0, 3.0, -20.0, 132.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << " qf " << k.qf << " ft/h " << k.ft);
    ModelBench b({.nodes = 1, .branches = 1});
    double r = 0, l = 0, c = 0, c1 = 0;
    b.setup = [&] {
      if (k.kind == 0) TUNED_FILTER(k.qf, k.f0, k.ft, k.q, k.v, r, l, c);
      if (k.kind == 1) BPASS_FILTER(k.qf, k.f0, k.ft, k.q, k.v, r, l, c);
      if (k.kind == 2) CTYPE_FILTER(k.qf, k.f0, k.ft, k.q, k.v, r, l, c, c1);
    };
    // Zero steps are enough, since the conversions run in set-up and write their results through
    // the reference arguments.
    b.run(0);
    ASSERT_FALSE(b.stopped());
    const double w0 = kTwoPi * k.f0;
    if (k.kind < 2) {
      const double wt = kTwoPi * k.ft;
      EXPECT_NEAR(wt * wt * l * c * 1e-6, 1.0, 1e-12);
      // The sign of the reactive power is dropped. In the second case 1e-4 MVAr at 0.01 kV gives
      // w0 * C = 1 S, so C is about 3183 uF at 50 Hz.
      EXPECT_NEAR(w0 * c * 1e-6 * k.v * k.v / std::fabs(k.q), 1.0, 1e-12);
      // The quality factor is reactance over resistance for the tuned filter and the inverse ratio
      // for the band-pass filter.
      EXPECT_NEAR((k.kind == 0 ? wt * l / r : r / (wt * l)) / k.qf, 1.0, 1e-12);
    } else {
      // In the C-type filter L and C resonate at the base frequency, and c1 alone accounts for the
      // reactive power. The resistance is qf * V^2 / (h * |Q|): in the last case 2.5 * 132^2 / (3
      // * 20) = 726 ohm.
      EXPECT_NEAR(w0 * w0 * l * c * 1e-6, 1.0, 1e-12);
      EXPECT_NEAR(w0 * c1 * 1e-6 * k.v * k.v / std::fabs(k.q), 1.0, 1e-12);
      EXPECT_NEAR(r * k.ft * std::fabs(k.q) / (k.qf * k.v * k.v), 1.0, 1e-12);
    }
  }
}

// The same arm as a one-routine model on nodes and on a branch, fed like the
// branch filter above: from node 1 to ground, between nodes 1 and 2 with
// the source closing the loop (node 2 held near ground through a resistor
// that no current can flow in), from ground to node 1, and on a branch in
// either orientation. The arm's current from node 1 at every step against
// the bilinear circuit.
TEST(HighPassImpedance, NodalAndBranchFormsMatchTheBilinearCircuit) {
  const auto rows = reference_rows("models/sources/highpass_filter_bilinear.txt");
  ASSERT_EQ(rows.size(), 1001u);
  const double c = 10.0 / (kTwoPi * 60.0 * 100.0);  // F
  const double l = 1.0 / (std::pow(kTwoPi * 300.0, 2) * c);
  const double r = 2.0 * kTwoPi * 300.0 * l;
  enum Form { NODE_TO_GROUND, ELEMENTS_TO_GROUND, BETWEEN_NODES, GROUND_TO_NODE, BRANCH, BRANCH_REVERSED };
  for (Form form : {NODE_TO_GROUND, ELEMENTS_TO_GROUND, BETWEEN_NODES, GROUND_TO_NODE, BRANCH, BRANCH_REVERSED}) {
    SCOPED_TRACE(form);
    ModelBench b({.nodes = 2, .branches = 3, .storage = 64});
    const bool loop = form == BETWEEN_NODES;
    const int src = net_add_rlc(1, loop ? 2 : 0, 1, 1.0, 0.0, 0.0);
    SOURCE(src, 1) = true;
    if (loop) net_add_rlc(1, 2, 0, 1.0e3, 0.0, 0.0);
    // Zero stands for a nodal form, which has no branch of its own; the reversed branch runs from
    // ground to node 1.
    const int f = form == BRANCH            ? net_add_rlc(1, 1, 0, 1.0e3, 0.0, 0.0)
                  : form == BRANCH_REVERSED ? net_add_rlc(1, 0, 1, 1.0e3, 0.0, 0.0)
                                            : 0;
    const bool branch = f != 0;
    double i = 0.0, worst = 0.0;
    int m = 0;
    b.dynamics = [&] {
      PVSRC1(1, src, 0.0, true, 10.0, kTwoPi * 180.0, 0.0);
      // Read after PVSRC1 has moved the pointer past its own slots and before the filter moves it,
      // so m is the base of the filter's STORF block. It is declared outside the lambda because
      // output reads the same block after the solution.
      m = NSTORF;
      switch (form) {
        case NODE_TO_GROUND:
          // A positive fourth argument means design data, in the order base frequency, cutoff,
          // quality factor, MVAr, kV; HIGHPASSFILT takes the quality factor first instead.
          HIGHPASS_NODAL(1, 1, 0, 60.0, 300.0, 2.0, 10.0, 10.0, i);
          break;
        case ELEMENTS_TO_GROUND:
          // A negative fourth argument selects element data: its magnitude is R, followed by L in
          // henries and C in microfarads.
          HIGHPASS_NODAL(1, 1, 0, -r, l, c * 1e6, 0.0, 0.0, i);
          break;
        case BETWEEN_NODES:
          HIGHPASS_NODAL(1, 1, 2, 60.0, 300.0, 2.0, 10.0, 10.0, i);
          break;
        case GROUND_TO_NODE:
          HIGHPASS_NODAL(1, 0, 1, -r, l, c * 1e6, 0.0, 0.0, i);
          break;
        case BRANCH:
          HIGHPASS_BRANCH(1, f, r, l, c * 1e6);
          break;
        case BRANCH_REVERSED:
          // The minus sign turns the branch round again, so the arm is still seen from node 1 to
          // ground and its stored current needs no change of sign.
          HIGHPASS_BRANCH(1, -f, r, l, c * 1e6);
          break;
      }
      // The nodal forms report the arm's current into their first node at
      // the last solved instant; the branch form keeps it.
      if (ISTEP > 0) {
        // The nodal current flows into the first node named. With node 1 first it is negated to
        // get the current leaving node 1; with ground first it already has that sense. Dynamics
        // precedes the solution, so the value belongs to row ISTEP - 1 and step 0 has nothing to
        // compare.
        const double from1 = branch ? STORF(m + 9) : form == GROUND_TO_NODE ? i : -i;
        worst = std::fmax(worst, std::fabs(from1 - rows[ISTEP - 1][2]));
      }
    };
    // The branch form keeps ten STORF slots after the source's eight; the nodal forms use fifteen
    // STOR slots instead.
    b.dynamics_advance =
        branch ? Advance{.storf = 18, .stori = 6, .storl = 1} : Advance{.stor = 15, .storf = 8, .stori = 6, .storl = 1};
    // A branch carries G v; the arm's current is that less the injection.
    b.output = [&] {
      if (!branch) return;
      // CBR follows the branch's own direction, so the reversed branch is negated before the
      // injection is taken off.
      const double cf = form == BRANCH ? CBR(f, 1) : -CBR(f, 1);
      worst = std::fmax(worst, std::fabs(cf - STORF(m + 8) - rows[ISTEP][2]));
    };
    b.run(1000);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    EXPECT_LT(worst, 1e-9);
    ASSERT_EQ(NHARM, 1);
    EXPECT_EQ(HARM_KIND(1), 5);
    EXPECT_NEAR(HARM_R1(1), 4.0, 1e-12);
    EXPECT_NEAR(HARM_R2(1), l, 1e-15);
    EXPECT_NEAR(HARM_R3(1) * 1e6, 265.258, 5e-4);
    EXPECT_EQ(HARM_SS(1), 1);
    const int from = form == GROUND_TO_NODE || form == BRANCH_REVERSED ? 0 : 1;
    // These models register the from-node in HARM_BR and the to-node in HARM_I2, the other way
    // round from HIGHPASSFILT. The reversed branch, called with -f, registers node 1 first just
    // like the forward one.
    EXPECT_EQ(HARM_BR(1), form == BRANCH_REVERSED ? 1 : from);
    EXPECT_EQ(HARM_I2(1), form == BETWEEN_NODES ? 2 : form == GROUND_TO_NODE ? 1 : 0);
    EXPECT_EQ(HARM_R4(1), form == BRANCH ? f : form == BRANCH_REVERSED ? -f : 0.0);
    EXPECT_TRUE(NORTONFLAG(1, 1));
    EXPECT_EQ(NORTONFLAG(2, 1), loop);
    if (branch) {
      EXPECT_TRUE(DEFRDBR(f, 1));
      EXPECT_NEAR(BRANCH_R(f, 1), 1.0 / GEQ(f, 1), 1e-12);
    }
    if (loop) {
      // An arm between two nodes couples them, so both mirrored off-diagonal entries must be in
      // the matrix pattern.
      EXPECT_TRUE(SSMAT_GPAT(1)(1, 2));
      EXPECT_TRUE(SSMAT_GPAT(1)(2, 1));
    }
  }
}

// These models take their data in the dynamics call, so the bad calls are made there rather than
// in set-up. A zero fourth argument of the nodal form is reported as a resistance, and negative
// megavars are rejected here, whereas the tuned and C-type conversions accept a negative sign.
TEST(HighPassImpedance, BadDataStopsWithItsMessage) {
  double i = 0.0;
  // The stop names the routine in its 12 characters.
  const Reject cases[] = {
      {"HIGHPASS_NOD", "Resistance cannot be zero.", [&] { HIGHPASS_NODAL(1, 1, 0, 0.0, 1.0, 1.0, 0, 0, i); }},
      {"HIGHPASS_NOD", "Inductance cannot be zero.", [&] { HIGHPASS_NODAL(1, 1, 0, -1.0, 0.0, 1.0, 0, 0, i); }},
      {"HIGHPASS_NOD", "Capacitance cannot be zero.", [&] { HIGHPASS_NODAL(1, 1, 0, -1.0, 1.0, -2.0, 0, 0, i); }},
      {"HIGHPASS_NOD", "Cutoff frequency cannot be zero.",
       [&] { HIGHPASS_NODAL(1, 1, 0, 60.0, 0.0, 2.0, 10.0, 10.0, i); }},
      {"HIGHPASS_NOD", "Quality factor cannot be zero.",
       [&] { HIGHPASS_NODAL(1, 1, 0, 60.0, 300.0, 0.0, 10.0, 10.0, i); }},
      {"HIGHPASS_NOD", "Megavars cannot be zero.", [&] { HIGHPASS_NODAL(1, 1, 0, 60.0, 300.0, 2.0, -1.0, 10.0, i); }},
      {"HIGHPASS_NOD", "Phase voltage cannot be zero.",
       [&] { HIGHPASS_NODAL(1, 1, 0, 60.0, 300.0, 2.0, 10.0, 0.0, i); }},
      {"HIGHPASS_NOD", "Negative node number encountered",
       [&] { HIGHPASS_NODAL(1, 1, -2, 60.0, 300.0, 2.0, 10.0, 10.0, i); }},
      {"HIGHPASS_BRA", "Resistance cannot be zero.", [] { HIGHPASS_BRANCH(1, 1, 0.0, 1.0, 1.0); }},
      {"HIGHPASS_BRA", "Inductance cannot be zero.", [] { HIGHPASS_BRANCH(1, -1, 1.0, -1.0, 1.0); }},
      {"HIGHPASS_BRA", "Capacitance cannot be zero.", [] { HIGHPASS_BRANCH(1, 1, 1.0, 1.0, 0.0); }},
  };
  for (const Reject& k : cases) {
    SCOPED_TRACE(k.text);
    ModelBench b({.nodes = 1, .branches = 1});
    net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    b.dynamics = [&] {
      SETCOMPID(3, 18);
      k.call();
    };
    b.run(1);
    EXPECT_TRUE(stopped_with_message(b, k.name, k.text, 3, 18));
  }
  // Branch 0 is no branch.
  ModelBench b({.nodes = 1, .branches = 1});
  net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
  // A branch number carries its direction in its sign, which leaves zero without a meaning; the
  // routine name of the stop is checked here, not its text.
  b.dynamics = [] { HIGHPASS_BRANCH(1, 0, 1.0, 1.0, 1.0); };
  b.run(1);
  EXPECT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "HIGHPASS_BRA");
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
