// Breaker poles and three-phase faults: the pole logic case by case, its
// set-up checks, and the poles at work in a network, where an opening must
// wait for the current zero found by the solution (against the closed-form
// current of a source behind R-L), the fault types close exactly their
// switches, and a cleared fault opens each phase at its own zero.
#include "models/sources/breaker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/console_capture.h"
#include "tests/support/doc_figures.h"
#include "tests/support/network_fixture.h"
#include "tests/support/rl_closed_form.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr double kDelt = 50.0e-6;
constexpr double kW = 2.0 * std::numbers::pi * 60.0;

// ---------------------------------------------------------------------------
// The pole on its own: switch branch 2 from node 1 to ground beside 10 ohm,
// no solution; the test sets the current and the pending action.

int pole_network() {
  net_setup({.nodes = 1, .branches = 2, .delt = kDelt});
  net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0);
  return net_add_switch(1, 1, 0, 1.0, 1.0e-6, false);
}

// After the time-zero call, as in any later step.
void next_step() {
  TIMEZERO = false;
  FIRSTSTEP = false;
  ISTEP = 5;
}

struct PoleCase {
  const char* what;
  bool closed;     // state before the call
  int pending;     // IORV before the call
  double current;  // CBR, kA
  double chop;     // kA as given
  int immed, cmd;
  bool closed_after;  // state after the call
  int iorv;           // IORV after the call
  double thr;         // SWTHR after the call (the test leaves 0.0 before it)
};

TEST(Breaker, PoleLogicCaseByCase) {
  const PoleCase cases[] = {
      {"open command, positive current: wait for it to fall to +c", true, 6, 2.0, 0.5, 0, 0, true, -13, 0.5},
      {"open command, negative current: wait for it to rise to -c", true, 6, -2.0, 0.5, 0, 0, true, 13, -0.5},
      {"chopping level given negative", true, 6, 2.0, -0.5, 0, 0, true, -13, 0.5},
      {"current inside the band opens at once", true, 6, 0.3, 0.5, 0, 0, false, 6, 0.5},
      {"current on the band's edge opens at once", true, 6, -0.5, 0.5, 0, 0, false, 6, 0.5},
      {"level 0.0 and no current opens at once", true, 6, 0.0, 0.0, 0, 0, false, 6, 0.0},
      {"immed opens at once whatever the current", true, 6, 2.0, 0.5, 1, 0, false, 6, 0.5},
      {"a crossed opening completes under a close command", true, -13, 0.4, 0.5, 0, 1, false, 6, 0.5},
      {"a crossed opening completes under a hold command", true, 13, -0.5, 0.5, 0, 7, false, 6, 0.5},
      {"not yet crossed: re-armed", true, 13, -0.7, 0.5, 0, 0, true, 13, -0.5},
      {"not yet crossed: a close command withdraws it", true, -13, 0.6, 0.5, 0, 1, true, 6, 0.0},
      {"not yet crossed: a hold command withdraws it", true, -13, 0.6, 0.5, 0, 2, true, 6, 0.0},
      {"closed and commanded closed", true, 6, 2.0, 0.5, 0, 1, true, 6, 0.0},
      {"open and commanded closed", false, 6, 0.0, 0.5, 0, 1, true, 6, 0.0},
      {"open and commanded open", false, 6, 0.0, 0.5, 0, 0, false, 6, 0.0},
      {"open and held", false, 6, 0.0, 0.5, 0, -1, false, 6, 0.0},
  };
  constexpr double ron = 0.1, roff = 1.0e6;
  for (const PoleCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int b = pole_network();
    BREAKER(1, b, ron, roff, c.chop, 0, c.closed ? 1 : 0);
    ASSERT_EQ(OPENBR(b, 1), !c.closed);
    next_step();
    IORV(b, 1) = c.pending;
    CBR(b, 1) = c.current;
    SWEVENT(b, 1) = 0.3;
    BREAKER(1, b, ron, roff, c.chop, c.immed, c.cmd);
    EXPECT_EQ(bool(OPENBR(b, 1)), !c.closed_after);
    EXPECT_EQ(IORV(b, 1), c.iorv);
    EXPECT_EQ(SWTHR(b, 1), c.thr);
    EXPECT_EQ(SWEVENT(b, 1), 1.5);
    EXPECT_DOUBLE_EQ(GEQ(b, 1), c.closed_after ? 1.0 / ron : 1.0 / roff);
    EXPECT_EQ(BRANCH_R(b, 1), c.closed_after ? ron : roff);
  }
}

// Opened while the current had crossed, closed again by the next call.
TEST(Breaker, OpensAtTheCrossingAndClosesAtTheNextCall) {
  const int b = pole_network();
  BREAKER(1, b, 0.1, 1.0e6, 0.0, 0, 1);
  next_step();
  CBR(b, 1) = 3.0;
  BREAKER(1, b, 0.1, 1.0e6, 0.0, 0, 0);
  EXPECT_EQ(IORV(b, 1), -13);
  CBR(b, 1) = -0.2;  // the solution did not open it: the zero lay beyond the step
  BREAKER(1, b, 0.1, 1.0e6, 0.0, 0, 1);
  EXPECT_TRUE(OPENBR(b, 1));
  BREAKER(1, b, 0.1, 1.0e6, 0.0, 0, 1);
  EXPECT_FALSE(OPENBR(b, 1));
  EXPECT_EQ(IORV(b, 1), 6);
  EXPECT_EQ(SWTHR(b, 1), 0.0);
}

// At time zero the pole is set up open and a close command closes it in the
// same call; an ON resistance below the short-circuit resistance makes the
// closed pole ideal, and BRANCH_R never reads below 1e-12.
TEST(Breaker, TimeZeroSetUpAndIdealOnState) {
  int b = pole_network();
  BREAKER(1, b, 0.1, 2.0e5, 0.0, 0, 0);
  EXPECT_TRUE(OPENBR(b, 1));
  EXPECT_EQ(GOFF(b, 1), 1.0 / 2.0e5);
  EXPECT_EQ(GON(b, 1), 1.0 / 0.1);
  EXPECT_EQ(BRANCH_R(b, 1), 2.0e5);

  b = pole_network();
  BREAKER(1, -b, 0.0, 1.0e6, 0.0, 0, 1);  // the sign of the branch is dropped
  EXPECT_FALSE(OPENBR(b, 1));
  EXPECT_EQ(GON(b, 1), 0.0);
  EXPECT_TRUE(IDEALBR(b, 1));
  EXPECT_TRUE(IDEALSS(1));
  EXPECT_EQ(BRANCH_R(b, 1), 1.0e-12);
}

TEST(Breaker, ResistancesThatCannotBeAPoleStopTheRun) {
  struct Case {
    double ron, roff;
    const char* text;
  } cases[] = {
      {1.0e6, 1.0e6, "OFF resistance of switch must be larger than ON res."},
      {2.0e6, 1.0e6, "OFF resistance of switch must be larger than ON res."},
      {0.0, 5.0e-9, "OFF resistance of switch must be > "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ron);
    const int b = pole_network();
    const std::string out = stop_output([&] { BREAKER(1, b, c.ron, c.roff, 0.0, 0, 1); });
    EXPECT_THAT(out, HasSubstr(c.text));
    EXPECT_THAT(out, HasSubstr(stopped_by("BREAKER")));
  }
}

// The first step of a run started from a snapshot takes the conductance of
// the state not in force from the arguments, or warns and keeps both.
TEST(Breaker, SnapshotStartRenewsTheStateNotInForce) {
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    const int b = pole_network();
    BREAKER(1, b, 0.1, 1.0e6, 0.0, 0, closed ? 1 : 0);
    TIMEZERO = false;  // FIRSTSTEP stays set: the first step after a snapshot
    const double geq = GEQ(b, 1);
    const std::string quiet = run_output([&] { BREAKER(1, b, 0.5, 2.0e6, 0.0, 0, 2); });
    EXPECT_EQ(quiet, "");
    EXPECT_EQ(GEQ(b, 1), geq);
    EXPECT_EQ(GON(b, 1), closed ? 1.0 / 0.1 : 1.0 / 0.5);
    EXPECT_EQ(GOFF(b, 1), closed ? 1.0 / 2.0e6 : 1.0 / 1.0e6);

    SETCOMPID(3, 77);
    const std::string warned = run_output([&] { BREAKER(1, b, 5.0, 5.0, 0.0, 0, 2); });
    EXPECT_THAT(warned, HasSubstr("OFF resistance of switch must be larger than ON resistance, Proceeding with "
                                  "original values.["));
    EXPECT_EQ(GON(b, 1), closed ? 1.0 / 0.1 : 1.0 / 0.5);
  }
}

// The relatives: the chopping level kept as a run-time constant, the pole
// that opens at the zero (with its console line when the solution should
// have done it), the pre-insertion check and the discontinued interface.
TEST(Breaker, OlderPoleKeepsItsChoppingLevelAsARunTimeConstant) {
  pole_network();
  EXPECT_THAT(
      stop_output([] { BREAKER1(2.0, 1.0, 0.1); }),
      AllOf(HasSubstr("Open resistance must be greater than closed resistance"), HasSubstr(stopped_by("BREAKER1"))));
  const int b2 = pole_network();
  NRTCF = 1;
  BREAKER1(0.1, 1.0e6, -0.25);
  EXPECT_EQ(NRTCF, 2);
  EXPECT_EQ(RTCF(1), 0.25);
  NRTCF = 1;
  BREAKER1_RUN(1, b2, 0.1, 1.0e6, 0, 1);
  EXPECT_EQ(NRTCF, 2);
  next_step();
  NRTCF = 1;
  CBR(b2, 1) = -3.0;
  BREAKER1_RUN(1, b2, 0.1, 1.0e6, 0, 0);
  EXPECT_EQ(IORV(b2, 1), 13);
  EXPECT_EQ(SWTHR(b2, 1), -0.25);
  FIRSTSTEP = true;
  NRTCF = 1;
  EXPECT_THAT(run_output([&] { BREAKER1_RUN(1, b2, 3.0, 3.0, 0, 1); }),
              AllOf(HasSubstr("OFF resistance of switch must be larger than ON res."),
                    HasSubstr("Proceeding with original values.")));
}

TEST(Breaker, SafetyPoleOpensAtTheZero) {
  for (bool interp : {false, true}) {
    SCOPED_TRACE(interp);
    const int b = pole_network();
    INTERP(1) = interp;
    BREAKER_SAFETY(1, b, 0.1, 1.0e6, 0, 1);
    next_step();
    SWTHR(b, 1) = 0.0;
    CBR(b, 1) = -4.0;
    BREAKER_SAFETY(1, b, 0.1, 1.0e6, 0, 0);
    EXPECT_EQ(IORV(b, 1), 13);
    EXPECT_EQ(SWTHR(b, 1), 0.0);
    CBR(b, 1) = 0.5;
    const std::string out = run_output([&] { BREAKER_SAFETY(1, b, 0.1, 1.0e6, 0, 1); });
    EXPECT_TRUE(OPENBR(b, 1));
    EXPECT_EQ(out.find("BREAKER:Safety turnoff at nodes:") != std::string::npos, interp) << out;
    // Exactly no current opens at once.
    BREAKER_SAFETY(1, b, 0.1, 1.0e6, 0, 1);
    ASSERT_FALSE(OPENBR(b, 1));
    CBR(b, 1) = 0.0;
    BREAKER_SAFETY(1, b, 0.1, 1.0e6, 0, 0);
    EXPECT_TRUE(OPENBR(b, 1));
  }
}

TEST(Breaker, PreInsertionResistanceLiesBetweenOnAndOff) {
  pole_network();
  EXPECT_EQ(run_output([] { CHK_PREINSERT(0.1, 1.0e6, 400.0, "PREINS"); }), "");
  for (double rpre : {0.1, 1.0e6, 0.01}) {
    const std::string out = stop_output([&] { CHK_PREINSERT(0.1, 1.0e6, rpre, "PREINS"); });
    EXPECT_THAT(out, HasSubstr("Pre-insertion resistance must be between ON and OFF resistances"));
    EXPECT_THAT(out, HasSubstr(stopped_by("PREINS")));
    pole_network();
  }
  const std::string out = stop_output([] { SWINT5(1, 1, 1, 0.0, 0.0, 0, 0.0); });
  EXPECT_THAT(out, HasSubstr("SWINT5 has been discontinued and cannot be supported"));
  EXPECT_THAT(out, HasSubstr(stopped_by("SWINT5")));
}

// ---------------------------------------------------------------------------
// A pole in a network: a 60 Hz source of 10 kV peak behind 1 ohm and 10 mH,
// the pole (0.01 ohm closed, 1.0e6 ohm open) from the R-L end to ground,
// closed from time zero and commanded open from 0.05 s.

constexpr double kVm = 10.0, kR = 1.0, kL = 0.01, kRon = 0.01, kRoff = 1.0e6;

const RlCircuit kClosed{kVm, kW, kR + kRon, kL};

int rl_breaker_run(bool interp, double chop, int steps) {
  net_setup({.nodes = 2, .branches = 3, .delt = kDelt});
  const int src = net_add_ideal_source(1, 0, 1, 0.0);
  net_add_rlc(1, 1, 2, kR, kL, 0.0);
  const int brk = net_add_switch(1, 2, 0, 1.0, 1.0e-6, false);
  INTERP(1) = interp;
  REMCHAT(1) = true;  // no trapezoidal ringing once the inductive current is cut
  reset_standin_network();
  standin_network().sources.push_back({.ss = 1, .branch = src, .kv = [](double t) { return kVm * std::sin(kW * t); }});
  standin_network().dsdyn_extra = [brk, chop] { BREAKER(1, brk, kRon, kRoff, chop, 0, TIME < 0.05 - 1.0e-9 ? 1 : 0); };
  install_standin_network(steps);
  drive_run(steps);
  return brk;
}

// The current follows the closed circuit up to the zero after the command
// and is leakage from then on: from the step in which the zero lies when
// the solution interpolates. Without interpolation the pole opens at the
// end of that step, a little past the zero, and the trapezoidal rule takes
// one more step to bring the inductive current it cut down to the leakage.
TEST(Breaker, OpensAtTheFirstCurrentZeroAfterTheCommand) {
  const double tz = kClosed.zero_after(0.05);
  const int kz = static_cast<int>(std::ceil(tz / kDelt));  // the step whose interval holds the zero
  ASSERT_GT(kz * kDelt - tz, 0.1 * kDelt);
  ASSERT_GT(tz - (kz - 1) * kDelt, 0.1 * kDelt);
  const double leak = 1.01 * kVm / kRoff;
  for (bool interp : {true, false}) {
    SCOPED_TRACE(interp ? "INTERPOLATE on" : "INTERPOLATE off");
    const int steps = 1400;
    const int brk = rl_breaker_run(interp, 0.0, steps);
    const StandinRecord& r = standin_record();
    const int closed_to = interp ? kz : kz + 1;
    for (int k = 0; k < closed_to; ++k)
      ASSERT_NEAR(r.i(k, brk), kClosed.current(k * kDelt), 2.0e-4 * kVm) << "closed at step " << k;
    // Never before the zero: the last sample before it still has the sign
    // the current had when the command came.
    EXPECT_LT(kClosed.current(0.05), 0.0);
    EXPECT_LT(r.i(kz - 1, brk), 0.0);
    const int leak_from = interp ? kz : kz + 2;
    if (!interp) {
      EXPECT_GT(r.i(kz, brk), 0.0) << "past the zero at the step end";
      EXPECT_LT(std::fabs(r.i(kz + 1, brk)), r.i(kz, brk));
    }
    for (int k = leak_from; k <= steps; ++k) ASSERT_LE(std::fabs(r.i(k, brk)), leak) << "open at step " << k;
    // The line current is the pole current.
    EXPECT_NEAR(r.i(steps, 2), r.i(steps, brk), 1e-12);
  }
}

// The same pole with a DC source of `edc` kV beside the sine, ordered open
// at 30 ms: the step ends at which the console said the pole still waits,
// and whether it was still closed at the end of 80 ms.
struct Waiting {
  std::vector<int> said;  // the steps of the warning lines
  std::string text;
  bool closed = false;
  double since = 0.0;
};
constexpr double kCycle = 0.02;  // s: a cycle of 50 Hz

Waiting pole_with_offset(double edc, double chop) {
  constexpr double kTrip = 0.03;
  constexpr int kSteps = 1600;
  net_setup({.nodes = 2, .branches = 3, .delt = kDelt});
  const int src = net_add_ideal_source(1, 0, 1, 0.0);
  net_add_rlc(1, 1, 2, kR, kL, 0.0);
  const int brk = net_add_switch(1, 2, 0, 1.0, 1.0e-6, false);
  INTERP(1) = true;
  reset_standin_network();
  standin_network().sources.push_back(
      {.ss = 1, .branch = src, .kv = [edc](double t) { return kVm * std::sin(kW * t) + edc; }});
  standin_network().dsdyn_extra = [brk, chop] {
    BREAKER(1, brk, kRon, kRoff, chop, 0, TIME - kDelt < kTrip - 1.0e-9 ? 1 : 0);
  };
  install_standin_network(kSteps);
  SETCOMPID(0, 0);  // a component without identifiers, as the notes show it
  Waiting w;
  drive_run_start(kSteps);
  for (int k = 0; k <= kSteps; ++k) {
    testing::internal::CaptureStdout();
    drive_step();
    const std::string step = testing::internal::GetCapturedStdout();
    if (step.find("BREAKER: the pole on branch 3 of subsystem 1") != std::string::npos) {
      w.said.push_back(k);
      w.text = step;
    }
  }
  w.closed = !OPENBR(brk, 1);
  w.since = kTrip;
  return w;
}

// A pole whose current has no zero, a sine of 2.6 kA peak on 5 or 15 kA of
// DC (an offset that does not decay), stays closed after its trip: it says
// so once, a cycle of 50 Hz after the trip, naming its branch, the instant
// of its trip and its current. A pole whose current crosses its chopping
// band opens there and says nothing.
TEST(Breaker, APoleWhoseCurrentHasNoZeroSaysSoACycleAfterItsTrip) {
  struct Case {
    double edc, chop;
    bool waits;
  };
  const Case cases[] = {{5.0, 0.0, true}, {15.0, 0.5, true}, {0.0, 0.0, false}, {2.0, 0.5, false}};
  const auto fig =
      doc_figures("docs/accuracy.md",
                  "| breaker pole ordered open whose current has no zero (a DC offset that does not decay) "
                  "| {} Hz, {} kV peak and {} kV DC behind {} ohm and {} mH | {} us | stays closed, as it "
                  "must; said once, a cycle of {} Hz ({} ms) after its trip |");
  ASSERT_EQ(fig.size(), 8U);
  EXPECT_TRUE(holds(fig, 0, {kW / (2.0 * std::numbers::pi), kVm, cases[0].edc, kR, kL * 1e3, kDelt * 1e6}));
  EXPECT_TRUE(holds(fig, 6, {1.0 / kCycle, kCycle * 1e3}));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.edc << " kV DC, chopping at " << c.chop << " kA");
    const Waiting w = pole_with_offset(c.edc, c.chop);
    EXPECT_EQ(w.closed, c.waits);
    if (!c.waits) {
      EXPECT_TRUE(w.said.empty());
      continue;
    }
    // Ordered open at the call of the step that starts at 30 ms.
    ASSERT_EQ(w.said.size(), 1U);
    EXPECT_EQ(w.said[0], static_cast<int>(std::lround((w.since + kCycle) / kDelt)) + 1);
    EXPECT_THAT(w.text, HasSubstr("BREAKER: the pole on branch 3 of subsystem 1, ordered open at 0.03 s, has not had"));
    EXPECT_THAT(w.text, HasSubstr(c.chop > 0.0 ? "its current within its chopping level of 0.5 kA for 0.02 s"
                                               : "its current through zero for 0.02 s"));
    EXPECT_THAT(w.text, HasSubstr("it stays closed until it has"));
    if (c.edc == 5.0) {
      EXPECT_TRUE(doc_quotes_line("docs/accuracy.md", w.text));
    }
  }
}

// With a chopping level the opening comes where the current falls through
// it, before the zero. The inductive current cut there cannot be held (it
// decays in 10 ns): in the step of the opening the line and the pole
// carry one current, the leakage's order.
TEST(Breaker, ChoppingLevelOpensWhereTheCurrentCrossesIt) {
  const double c = 1.5;  // kA: the current is negative at the command
  double tc = 0.05;
  while (kClosed.current(tc) < -c) tc += 1.0e-8;
  const int kc = static_cast<int>(std::ceil(tc / kDelt));
  const int brk = rl_breaker_run(true, c, 1200);
  const StandinRecord& r = standin_record();
  EXPECT_LT(r.i(kc - 1, brk), -c);
  for (int k = kc - 1; k <= kc + 2; ++k) EXPECT_NEAR(r.i(k, 2), r.i(k, brk), 1e-9 * c) << "step " << k;
  EXPECT_LE(std::fabs(r.i(kc, brk)), 1.0e-3 * c);
  EXPECT_LE(std::fabs(r.i(kc + 1, brk)), 1.01 * kVm / kRoff);
}

// ---------------------------------------------------------------------------
// Faults. Six switch branches of one subsystem in the role order A-B, B-C,
// C-A, A-G, B-G, C-G on the terminals 1, 2, 3, each terminal fed by its own
// phase of a 60 Hz source behind 1 ohm and 10 mH.

struct Fault {
  std::array<int, 6> br;  // A-B, B-C, C-A, A-G, B-G, C-G
  int fon = 1, ftype = 0;
  double ron = 0.5;
};

Fault fault_network(std::array<bool, 6> is_switch = {true, true, true, true, true, true}) {
  net_setup({.nodes = 6, .branches = 12, .delt = kDelt});
  Fault f;
  for (int p = 1; p <= 3; ++p) {
    net_add_ideal_source(1, 0, 3 + p, 0.0);
    net_add_rlc(1, 3 + p, p, kR, kL, 0.0);
  }
  const int ends[6][2] = {{1, 2}, {2, 3}, {3, 1}, {1, 0}, {2, 0}, {3, 0}};
  for (int k = 0; k < 6; ++k)
    f.br[k] = is_switch[k] ? net_add_switch(1, ends[k][0], ends[k][1], 1.0, 1.0e-6, false)
                           : net_add_rlc(1, ends[k][0], ends[k][1], 1.0e6, 0.0, 0.0);
  NRTCF = 1;
  FAULT3_SETUP(1.0e6, 0.0);
  return f;
}

void call_fault(const Fault& f) {
  NRTCF = 1;
  FAULT3(1, f.br[0], f.br[1], f.br[2], f.br[3], f.br[4], f.br[5], 0, f.fon, f.ftype, f.ron);
}

TEST(Fault, SetUpKeepsTheOffResistanceAndChoppingLevel) {
  pole_network();
  NRTCF = 3;
  FAULT3_SETUP(2.0e6, 0.01);
  EXPECT_EQ(NRTCF, 5);
  EXPECT_EQ(RTCF(3), 2.0e6);
  EXPECT_EQ(RTCF(4), 0.01);
}

// Which switches a fault-on signal of 1 closes, type by type, applied at
// time zero and, the other way round, after a step with all open.
TEST(Fault, EachTypeClosesExactlyItsSwitches) {
  struct Row {
    int ftype;
    std::array<bool, 6> closed;  // A-B, B-C, C-A, A-G, B-G, C-G
  } rows[] = {
      {0, {0, 0, 0, 0, 0, 0}},  {1, {0, 0, 0, 1, 0, 0}},  {2, {0, 0, 0, 0, 1, 0}},  {3, {0, 0, 0, 0, 0, 1}},
      {4, {0, 0, 0, 1, 1, 0}},  {5, {0, 0, 0, 1, 0, 1}},  {6, {0, 0, 0, 0, 1, 1}},  {7, {0, 0, 0, 1, 1, 1}},
      {8, {1, 0, 0, 0, 0, 0}},  {9, {0, 0, 1, 0, 0, 0}},  {10, {0, 1, 0, 0, 0, 0}}, {11, {1, 1, 1, 0, 0, 0}},
      {12, {0, 0, 0, 0, 0, 0}}, {-3, {0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ftype);
    Fault f = fault_network();
    f.ftype = row.ftype;
    call_fault(f);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(!OPENBR(f.br[k], 1), row.closed[k]) << "switch " << k << " at time zero";
    // The same fault applied later, and a fault-on value other than 1.
    Fault g = fault_network();
    g.fon = 0;
    g.ftype = row.ftype;
    call_fault(g);
    next_step();
    g.fon = 2;
    call_fault(g);
    for (int k = 0; k < 6; ++k) ASSERT_TRUE(OPENBR(g.br[k], 1));
    g.fon = 1;
    call_fault(g);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(!OPENBR(g.br[k], 1), row.closed[k]) << "switch " << k << " later";
    EXPECT_EQ(NRTCF, 3);
  }
}

// The poles run in the order A-G, B-G, C-G, A-B, B-C, C-A: with the roles
// from position k of that order on given as branches without the switch
// attribute, the set-up stops at the one in position k.
TEST(Fault, PolesRunInTheOrderGroundSwitchesFirst) {
  const int order[6] = {3, 4, 5, 0, 1, 2};  // roles in calling order
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    std::array<bool, 6> sw{};
    for (int j = 0; j < k; ++j) sw[order[j]] = true;
    const Fault f = fault_network(sw);
    const std::string out = stop_output([&] { call_fault(f); });
    EXPECT_THAT(out, HasSubstr("Branch#" + std::string(5 - std::to_string(f.br[order[k]]).size(), ' ') +
                               std::to_string(f.br[order[k]]) + " does not have a switch attribute."));
  }
}

// A closed fault switch has at most a hundredth of the OFF resistance; an
// ON resistance that is not a finite number is refused when it would enter
// the conductances.
TEST(Fault, OnResistanceIsLimitedAndMustBeFinite) {
  for (const auto& [ron, gon] : std::vector<std::pair<double, double>>{{5.0, 0.2}, {1.0e5, 1.0e-4}}) {
    Fault f = fault_network();
    f.ftype = 7;
    f.ron = ron;
    call_fault(f);
    for (int k = 3; k < 6; ++k) EXPECT_DOUBLE_EQ(GEQ(f.br[k], 1), gon) << ron;
  }
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL}) {
    Fault f = fault_network();
    f.ftype = 1;
    f.ron = bad;
    const std::string out = stop_output([&] { call_fault(f); });
    EXPECT_THAT(out, HasSubstr("Fault ON resistance must be a finite number of ohms"));
    EXPECT_THAT(out, HasSubstr(stopped_by("FAULT3")));
  }
  // The relatives carry the same refusal.
  Fault f = fault_network();
  EXPECT_THAT(stop_output([&] {
                FAULT3_CHOP(1, f.br[0], f.br[1], f.br[2], f.br[3], f.br[4], f.br[5], 0, 1, 1, 0.0,
                            std::numeric_limits<double>::quiet_NaN(), 1.0e6);
              }),
              HasSubstr(stopped_by("FAULT3_CHOP")));
}

TEST(Fault, RelativesCommandTheSameSwitches) {
  Fault f = fault_network();
  FAULT3_CHOP(1, f.br[0], f.br[1], f.br[2], f.br[3], f.br[4], f.br[5], 0, 1, 5, 0.2, 1.0e5, 1.0e6);
  const std::array<bool, 6> closed5 = {false, false, false, true, false, true};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(!OPENBR(f.br[k], 1), closed5[k]);
  // No limit here: the ON resistance goes as given.
  EXPECT_DOUBLE_EQ(GEQ(f.br[3], 1), 1.0e-5);

  f = fault_network();
  FAULT3_SAFE(1, f.br[0], f.br[1], f.br[2], f.br[3], f.br[4], f.br[5], 0.5, 1.0e6, 0, 1, 11);
  const std::array<bool, 6> closed11 = {true, true, true, false, false, false};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(!OPENBR(f.br[k], 1), closed11[k]);
}

// A three-phase-to-ground fault applied at 20 ms and cleared from 60 ms:
// each ground switch opens at the zero of its own current, so the phases
// clear at three different steps, each after its own zero.
TEST(Fault, ClearedFaultOpensEachPhaseAtItsOwnZero) {
  const Fault f = fault_network();
  INTERP(1) = true;
  REMCHAT(1) = true;
  reset_standin_network();
  for (int p = 0; p < 3; ++p)
    standin_network().sources.push_back({.ss = 1, .branch = 2 * p + 1, .kv = [p](double t) {
                                           return kVm * std::sin(kW * t - p * 2.0 * std::numbers::pi / 3.0);
                                         }});
  standin_network().dsdyn_extra = [f] {
    Fault g = f;
    g.fon = (TIME >= 0.02 - 1e-9 && TIME < 0.06 - 1e-9) ? 1 : 0;
    g.ftype = 7;
    g.ron = 0.01;
    call_fault(g);
  };
  const int steps = 1600;
  install_standin_network(steps);
  drive_run(steps);
  const StandinRecord& r = standin_record();
  const int k_clear = static_cast<int>(std::lround(0.06 / kDelt));
  std::vector<int> opened;
  for (int p = 0; p < 3; ++p) {
    const int b = f.br[3 + p];
    int k = k_clear;
    while (k <= steps && std::fabs(r.i(k, b)) > 1.01 * kVm / 1.0e6) {
      // Still closed: carrying the current of its phase, with one sign.
      ASSERT_GT(r.i(k, b) * r.i(k_clear - 1, b), 0.0) << "phase " << p << " step " << k;
      ++k;
    }
    ASSERT_LE(k, steps) << "phase " << p << " never opened";
    for (int j = k; j <= steps; ++j) ASSERT_LE(std::fabs(r.i(j, b)), 1.01 * kVm / 1.0e6);
    // The zero of the closed current lies inside the step it opened in:
    // extrapolated from the last two closed samples.
    const double t1 = (k - 1) * kDelt, i1 = r.i(k - 1, b), i2 = r.i(k - 2, b);
    const double tz = t1 + i1 * kDelt / (i2 - i1);
    EXPECT_GE(tz, t1 - 0.02 * kDelt) << "phase " << p;
    EXPECT_LE(tz, t1 + 1.02 * kDelt) << "phase " << p;
    opened.push_back(k);
  }
  EXPECT_NE(opened[0], opened[1]);
  EXPECT_NE(opened[1], opened[2]);
  EXPECT_NE(opened[0], opened[2]);
  // Within half a cycle of the clearing command.
  for (int k : opened) EXPECT_LE((k - k_clear) * kDelt, 1.0 / 120.0 + kDelt);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
