#include "models/sources/pe_switch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/sources/current_source.h"
#include "models/sources/filter_branches.h"
#include "models/sources/sine_source.h"
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

TEST(PeSwitch, LabelsAreTwelveCharacters) {
  const struct {
    int kind;
    const char* label;
  } cases[] = {{0, "Diode:      "}, {1, "Thyristor   "}, {2, "GTO:        "}, {3, "IGBT:       "},
               {4, "MOSFET:     "}, {5, "Transistor: "}, {6, "PESwitch:   "}, {-1, "PESwitch:   "}};
  for (const auto& c : cases) {
    Text12 label("x");
    PESWITCH_LABEL(c.kind, label);
    EXPECT_EQ(label.view(), c.label) << c.kind;
  }
}

constexpr double kPi = std::numbers::pi;
constexpr double kVm = 10.0, kLoad = 100.0, kRon = 1.0e-3, kRoff = 1.0e6;
// 1998 steps a cycle: the gate edges at 30, 90 and 150 degrees fall at the
// middle of a step, where the step-end samples of a jump integrate exactly.
constexpr double kT = 1.0 / 60.0;
constexpr int kPerCycle = 1998;

struct HalfWave {
  const char* what;
  int kind;
  double alpha, beta;  // gate on and (GTO) off, degrees; alpha < 0: no gate
  double mean;         // analytic mean load voltage over a cycle
};

// The gate of step TIME: on between alpha and beta (a 30 degree pulse for a
// thyristor), with the time since an edge that lies inside the step.
void gate_of(const HalfWave& c, int& gate, double& tg) {
  gate = 0;
  tg = 0.0;
  if (c.alpha < 0.0) return;
  const double start = std::floor(TIME / kT) * kT;
  const double on = start + c.alpha / 360.0 * kT;
  const double off = start + (c.kind == 1 ? c.alpha + 30.0 : c.beta) / 360.0 * kT;
  if (TIME >= on && TIME < off) gate = 1;
  if (c.kind == 2 && gate == 0) gate = 2;
  if (TIME - DELT < on && on <= TIME) tg = TIME - on;
  if (c.kind == 2 && TIME - DELT < off && off <= TIME) tg = TIME - off;
}

// One switch between a 60 Hz source and a 100 ohm load, interpolation on:
// the mean load voltage over three whole cycles after the first against the
// analytic half-wave means, and no reverse current beyond the OFF leakage.
TEST(PeSwitch, HalfWaveRectifiersGiveTheAnalyticMeanVoltage) {
  const double a30 = kPi / 6.0, a90 = kPi / 2.0, b150 = 5.0 * kPi / 6.0;
  const HalfWave cases[] = {
      {"diode", 0, -1.0, 0.0, kVm / kPi},
      {"thyristor at 30 degrees", 1, 30.0, 0.0, kVm * (1.0 + std::cos(a30)) / (2.0 * kPi)},
      {"thyristor at 90 degrees", 1, 90.0, 0.0, kVm * (1.0 + std::cos(a90)) / (2.0 * kPi)},
      {"GTO on at 30, off at 150 degrees", 2, 30.0, 150.0, kVm * (std::cos(a30) - std::cos(b150)) / (2.0 * kPi)},
      {"GTO on at 90, off at 150 degrees", 2, 90.0, 150.0, kVm * (std::cos(a90) - std::cos(b150)) / (2.0 * kPi)},
  };
  for (const HalfWave& c : cases) {
    SCOPED_TRACE(c.what);
    ModelBench b({.nodes = 2, .branches = 3, .storage = 64, .delt = kT / kPerCycle});
    GSHORT(1) = 1.0e8;
    const int src = net_add_rlc(1, 0, 1, 1.0e-6, 0.0, 0.0);
    SOURCE(src, 1) = true;
    const int sw = net_add_switch(1, 1, 2, 1.0 / kRon, 1.0 / kRoff, false);
    const int load = net_add_rlc(1, 2, 0, kLoad, 0.0, 0.0);
    INTERP(1) = true;
    int kind = c.kind;
    b.dynamics = [&] {
      PVSRC1(1, src, 0.0, true, kVm, 2.0 * kPi / kT, 0.0);
      int gate;
      double tg;
      gate_of(c, gate, tg);
      PESWITCH(1, sw, kRon, kRoff, gate, tg, kind, 0, 1.0e3, 1.0e3, 0.0, 0.0);
    };
    b.dynamics_advance = {.stor = 25, .storf = 15, .stori = 14, .storl = 3};
    std::vector<double> v;
    double least = 0.0;
    b.output = [&] {
      v.push_back(VNODE(2, 1));
      least = std::min(least, CBR(load, 1));
    };
    b.run(4 * kPerCycle);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    double sum = 0.0;
    for (int k = kPerCycle; k < 4 * kPerCycle; ++k) sum += 0.5 * (v[k] + v[k + 1]);
    const double mean = sum / (3 * kPerCycle);
    EXPECT_NEAR(mean / c.mean, 1.0, 1e-3) << mean;
    EXPECT_GE(least, -1.01 * kVm / kRoff);
    EXPECT_EQ(STORI(THISBR(sw, 1)), 10 + c.kind);
  }
}

// A diode closed on a current already below its holding current with
// interpolation on turns off late: the warning twice, then no more; a
// subsystem number too wide for its field prints asterisks.
TEST(PeSwitch, LateTurnOffWarnsTwice) {
  std::vector<std::string> lines;
  double counter = 0.0;
  ModelBench b({.nodes = 1, .branches = 1});
  b.setup = [&] {
    for (int j = 0; j < 3; ++j) PESWITCH_SAFETY_MSG(counter, 0, 3, 1);
    double fresh = 0.0;
    PESWITCH_SAFETY_MSG(fresh, 1, 12345, 123);
  };
  b.run(0);
  const std::vector<std::string> expect = {"Diode:      Safety off: SS#  1   Br#    3",
                                           "Diode:      Safety off: SS#  1   Br#    3 (Multiple)",
                                           "Thyristor   Safety off: SS# **   Br# ****"};
  EXPECT_EQ(b.console(), expect);
  EXPECT_EQ(counter, 2.0);
}

// One switch (record at STORI 1, STOR block from 1) called with its
// branch voltage set by hand: step 0 gate 0 at 0 kV, step 1 the case.
struct Call {
  int kind, gate;
  double tg;  // in steps
  double volts;
  int survive;
};
int g_kind = 0;

void one_call(ModelBench& b, const Call& c) {
  const int br = net_add_switch(1, 1, 2, 100.0, 1.0e-6, false);
  GSHORT(1) = 1.0e8;
  b.solve = false;
  g_kind = c.kind;
  b.dynamics = [c, br] {
    const bool now = ISTEP == 1;
    VNODE(1, 1) = now ? c.volts : 0.0;
    VNODE(2, 1) = 0.0;
    PESWITCH(1, br, 0.01, 1.0e6, now ? c.gate : 0, now ? c.tg * DELT : 0.0, g_kind, c.survive, 50.0, 80.0, 0.7, 100.0);
  };
  b.dynamics_advance = {.stor = 25, .storf = 7, .stori = 8, .storl = 2};
  b.run(1);
}

// The gate state the interface hands the logic (STORI k+6), the caller's
// kind afterwards and the gate instant kept from TG.
TEST(PeSwitch, GateMappingAndTheTgWindow) {
  struct Case {
    const char* what;
    Call c;
    int w, kind_after;
    int kept;  // 0 none, 4 gate-on edge kept, 15 gate-off edge kept
  };
  const Case cases[] = {
      {"diode, any gate is on", {0, 0, 0.5, -1.0, 0}, 1, 0, 0},
      {"diode given gate 2 becomes a GTO", {0, 2, 0.0, -1.0, 0}, -1, 2, 0},
      {"thyristor gate 0: no command", {1, 0, 0.0, -1.0, 0}, 0, 1, 0},
      {"thyristor gate 2: off", {1, 2, 0.0, -1.0, 0}, -1, 1, 0},
      {"IGBT gate 0: off", {3, 0, 0.0, -1.0, 0}, -1, 3, 0},
      {"GTO gate 1 with TG half a step", {2, 1, 0.5, -1.0, 0}, 1, 2, 4},
      {"GTO gate 2 with TG of a step", {2, 2, 1.0, -1.0, 0}, -1, 2, 15},
      {"TG beyond the step", {2, 1, 1.0001, -1.0, 0}, 1, 2, 0},
      {"TG zero", {2, 1, 0.0, -1.0, 0}, 1, 2, 0},
      {"TG negative", {2, 1, -0.5, -1.0, 0}, 1, 2, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ModelBench b({.nodes = 2, .branches = 1, .storage = 64});
    one_call(b, k.c);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    EXPECT_EQ(STORI(7), k.w);
    EXPECT_EQ(g_kind, k.kind_after);
    EXPECT_EQ(STORI(1), 10 + k.c.kind) << "the record keeps its device code";
    const double edge = TIME - k.c.tg * DELT;
    EXPECT_EQ(STOR(4), k.kept == 4 ? edge : -2.0 * DELT);
    EXPECT_EQ(STOR(15), k.kept == 15 ? edge : -2.0 * DELT);
  }
}

// Break-over and break-down: VF 0.7 kV, forward break-over 50 kV, reverse
// break-down 80 kV; a thyristor without a gate.
TEST(PeSwitch, BreakDownKinds) {
  struct Case {
    const char* what;
    Call c;
    bool closed;
    bool broken;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"forward, below break-over", {1, 0, 0.0, 50.0, 0}, false, false, {}},
      {"forward break-over, permanent",
       {1, 0, 0.0, 50.001, 0},
       true,
       true,
       {"Forward break down of PESwitch", "Permanent break down of PESwitch"}},
      {"forward break-over survived", {1, 0, 0.0, 60.0, 1}, true, false, {"Forward break down of PESwitch"}},
      {"reverse, at the break-down voltage", {1, 0, 0.0, -80.0, 0}, false, false, {}},
      {"reverse break-down", {1, 0, 0.0, -80.001, 0}, true, true, {"Reverse break down of PESwitch"}},
      {"reverse break-down of a gated diode", {0, 1, 0.0, -90.0, 0}, true, true, {"Reverse break down of PESwitch"}},
      {"voltage equal to VF: not forward biased", {0, 1, 0.0, 0.7, 0}, false, false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ModelBench b({.nodes = 2, .branches = 1, .storage = 64});
    one_call(b, k.c);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    EXPECT_EQ(!OPENBR(1, 1), k.closed);
    EXPECT_EQ(STOR(24), k.broken ? 1.0 : 0.0);
    std::vector<std::string> got;
    for (const NonstdMessage& m : b.nonstd()) got.push_back(m.text());
    EXPECT_EQ(got, k.messages);
  }
}

TEST(PeSwitch, KindOutsideTheBandStops) {
  for (const int kind : {-1, 10}) {
    ModelBench b({.nodes = 2, .branches = 1, .storage = 64});
    one_call(b, {kind, 0, 0.0, 0.0, 0});
    EXPECT_TRUE(stopped_with_message(b, "PESWITCH", "Invalid PESwitch device kind", COMPID(1), COMPID(2)));
  }
  ModelBench b({.nodes = 2, .branches = 1, .storage = 64});
  b.setup = [] { PESWITCH_STORE(12, 0, 0.01, 1e6, 1.0, 1.0, 0.0, 0.0); };
  b.run(0);
  EXPECT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "PESWITCH_STO");
}

// The three interface forms give the same device: PESWITCH3 on constants
// stored at time zero, PESWITCH2 with one break voltage (a break-over is
// always permanent there).
TEST(PeSwitch, InterfaceFormsAgree) {
  struct Case {
    const char* what;
    int form;  // 1 PESWITCH, 2 PESWITCH2, 3 PESWITCH3
    int survive;
    bool broken;
  };
  const Case cases[] = {
      {"PESWITCH survives", 1, 1, false},
      {"PESWITCH2 cannot survive", 2, 1, true},
      {"PESWITCH3 survives", 3, 1, false},
      {"PESWITCH3 permanent", 3, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelBench b({.nodes = 2, .branches = 1, .storage = 64});
    const int br = net_add_switch(1, 1, 2, 100.0, 1.0e-6, false);
    GSHORT(1) = 1.0e8;
    b.solve = false;
    int kind = 1;
    if (c.form == 3) {
      b.setup = [&] { PESWITCH_STORE(1, c.survive, 0.01, 1.0e6, 50.0, 50.0, 0.7, 100.0); };
      b.setup_advance = {.rtcf = 6, .rtci = 1, .rtcl = 1};
    }
    b.dynamics = [&] {
      VNODE(1, 1) = ISTEP == 1 ? 60.0 : 0.0;
      if (c.form == 1) PESWITCH(1, br, 0.01, 1.0e6, 0, 0.0, kind, c.survive, 50.0, 50.0, 0.7, 100.0);
      if (c.form == 2) PESWITCH2(1, br, 0.01, 1.0e6, 0, 0.0, kind, 50.0, 0.7, 100.0);
      if (c.form == 3) PESWITCH3(1, br, 0, 0.0);
    };
    b.dynamics_advance = {.stor = 25, .storf = 7, .stori = 8, .storl = 2};
    if (c.form == 3) b.dynamics_advance = b.dynamics_advance + Advance{.rtcf = 6, .rtci = 1, .rtcl = 1};
    b.run(1);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    EXPECT_FALSE(OPENBR(br, 1)) << "broken over at step 1";
    EXPECT_EQ(STOR(24), c.broken ? 1.0 : 0.0);
    EXPECT_EQ(STOR(14), 1.0) << "on-state output";
    EXPECT_EQ(STORF(4), 50.0);
    EXPECT_EQ(STORF(7), -50.0);
  }
}

// A diode whose current is already below its holding current when a step
// starts, with interpolation on: opened late, the warning twice, then no
// more lines.
TEST(PeSwitch, LateTurnOffInTheLogic) {
  ModelBench b({.nodes = 2, .branches = 1, .storage = 64});
  const int br = net_add_switch(1, 1, 2, 100.0, 1.0e-6, false);
  GSHORT(1) = 1.0e8;
  INTERP(1) = true;
  b.solve = false;
  int kind = 0;
  b.dynamics = [&] {
    // Forward biased on odd steps (closes), a reverse current on even ones.
    VNODE(1, 1) = ISTEP % 2 == 1 ? 5.0 : -1.0;
    CBR(br, 1) = ISTEP % 2 == 1 ? 0.0 : -0.01;
    PESWITCH(1, br, 0.01, 1.0e6, 0, 0.0, kind, 0, 100.0, 100.0, 0.0, 0.0);
  };
  b.dynamics_advance = {.stor = 25, .storf = 7, .stori = 8, .storl = 2};
  b.run(8);
  ASSERT_FALSE(b.stopped()) << b.stop_name();
  const std::vector<std::string> expect = {"Diode:      Safety off: SS#  1   Br#    1",
                                           "Diode:      Safety off: SS#  1   Br#    1 (Multiple)"};
  EXPECT_EQ(b.console(), expect);
  EXPECT_TRUE(OPENBR(br, 1));
}

// Sources, a current source, a filter and switches in one network: every
// routine moves the storage pointers by its fixed counts at every step.
TEST(PeSwitch, StorageHoldsWithSourcesFiltersAndSwitchesMixed) {
  ModelBench b({.nodes = 4, .branches = 8, .storage = 128});
  GSHORT(1) = 1.0e8;
  const int src = net_add_rlc(1, 0, 1, 0.1, 0.0, 0.0);
  SOURCE(src, 1) = true;
  const int d1 = net_add_switch(1, 1, 2, 100.0, 1.0e-6, false);
  const int d2 = net_add_switch(1, 2, 1, 100.0, 1.0e-6, false);
  net_add_rlc(1, 2, 0, 10.0, 0.0, 0.0);
  const int isrc = net_add_rlc(1, 0, 3, 1000.0, 0.0, 0.0);
  net_add_rlc(1, 3, 0, 5.0, 0.0, 0.0);
  const int filt = net_add_rlc(1, 1, 0, 1000.0, 0.0, 0.0);
  INTERP(1) = true;
  int k1 = 0, k2 = 1;
  b.setup = [] {
    ISRC_SETUP(1, 1.0, 50.0, 0.0, 0.0);
    HIGHPASSFILT(1, 2.0, 60.0, 300.0, 10.0, 10.0);
    PESWITCH_STORE(2, 0, 0.01, 1.0e6, 100.0, 100.0, 0.0, 0.0);
  };
  b.setup_advance = {.rtcf = 20, .rtci = 2, .rtcl = 1};
  b.dynamics = [&] {
    PVSRC1(1, src, 0.0, true, 10.0, 2.0 * kPi * 60.0, 0.0);
    ISRC_RUN(isrc, 1);
    HIGHPASSFILT_RUN(1, filt);
    PESWITCH(1, d1, 0.01, 1.0e6, 0, 0.0, k1, 0, 100.0, 100.0, 0.0, 0.0);
    const double tg = std::fmod(TIME, 1.0e-3) < DELT ? 0.5 * DELT : 0.0;
    PESWITCH(1, d2, 0.01, 1.0e6, 1, tg, k2, 0, 100.0, 100.0, 0.0, 0.0);
  };
  b.dynamics_advance = {.stor = 50, .storf = 8 + 1 + 1 + 14, .stori = 6 + 16, .storl = 1 + 4, .rtcf = 14, .rtci = 1};
  b.run(2000);
  ASSERT_FALSE(b.stopped()) << b.stop_name();
  EXPECT_EQ(NSTORI, 23);
  EXPECT_EQ(NEXC, 50);
}

// A six-diode bridge: three 60 Hz sources of 10 kV peak (nodes 6-8) behind
// 10 mohm and 2 mH a phase (nodes 1-3), diodes of 10 mohm and 1 Mohm, a
// load of 10 ohm and 20 mH between the rails 4 and 5, rail 5 held near
// ground by 100 kohm. The DC voltage v4 - v5 at every step end of `cycles`
// cycles.
constexpr double kBridgeHz = 60.0, kPhaseR = 0.01, kPhaseL = 0.002, kDiodeRon = 0.01, kLoadR = 10.0, kLoadL = 0.02;
constexpr double kFine = 5.0e-6;

std::vector<double> bridge_dc(double dt, int cycles, bool remove_chatter) {
  net_setup({.nodes = 8, .branches = 16, .storage = 256, .delt = dt});
  GSHORT(1) = 1.0e8;
  int src[3], dio[6];
  for (int p = 0; p < 3; ++p) src[p] = net_add_ideal_source(1, 0, p + 6, 0.0);
  for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 6, p + 1, kPhaseR, kPhaseL, 0.0);
  for (int p = 0; p < 3; ++p) {
    dio[p] = net_add_switch(1, p + 1, 4, 100.0, 1.0e-6, false);
    dio[p + 3] = net_add_switch(1, 5, p + 1, 100.0, 1.0e-6, false);
  }
  net_add_rlc(1, 4, 5, kLoadR, kLoadL, 0.0);
  net_add_rlc(1, 5, 0, 1.0e5, 0.0, 0.0);
  INTERP(1) = true;
  REMCHAT(1) = remove_chatter;
  reset_standin_network();
  for (int p = 0; p < 3; ++p)
    standin_network().sources.push_back({.ss = 1, .branch = src[p], .kv = [p](double t) {
                                           return kVm * std::sin(2.0 * kPi * kBridgeHz * t - p * 2.0 * kPi / 3.0);
                                         }});
  standin_network().dsdyn_extra = [dio] {
    static int kinds[6];
    for (int d = 0; d < 6; ++d) {
      if (TIMEZERO) kinds[d] = pesw::DIODE;
      PESWITCH(1, dio[d], kDiodeRon, kRoff, 0, 0.0, kinds[d], 0, 100.0, 100.0, 0.0, 0.0);
    }
  };
  const int steps = static_cast<int>(std::lround(cycles / kBridgeHz / dt));
  install_standin_network(steps);
  testing::internal::CaptureStdout();  // the ideal sources' notice
  drive_run(steps);
  testing::internal::GetCapturedStdout();
  std::vector<double> v;
  const StandinRecord& r = standin_record();
  for (int k = 0; k < r.steps(); ++k) v.push_back(r.v(k, 4) - r.v(k, 5));
  return v;
}

// The bridge's DC voltage over its second and third cycles against the same
// bridge at 5 us. At a commutation's end the outgoing diode opens in series
// with its phase's inductance: where that falls past mid-step, the one
// step end after it carries the trapezoidal rule's alternation of that
// inductance's voltage, which the chatter removal's cut at half an
// interval damps in the step after; every other step end keeps to the fine
// run. Without chatter removal the alternation stays from step to step.
TEST(PeSwitch, ASixPulseBridgesDcVoltageKeepsToAFineRunButAfterACommutationsEnd) {
  // The bounds on the step ends away from a commutation's end (% of the
  // peak) at 50 and 100 us.
  constexpr double kWithin[2] = {0.04, 0.02};
  const double steps[2] = {50.0e-6, 100.0e-6};
  const auto with =
      doc_figures("docs/accuracy.md",
                  "| six-diode bridge (RON {} mohm, ROFF {} Mohm) | {} Hz sources of {} kV peak behind {} "
                  "mohm and {} mH, load of {} ohm and {} mH | {} / {} us | with chatter removal the DC "
                  "voltage within {} / {} % of the peak of a {} us run, but at the one step end after a "
                  "commutation's end past mid-step, {} / {} % off there; without it {} / {} % off, "
                  "alternating from step to step | the same circuit at {} us |");
  ASSERT_EQ(with.size(), 18U);
  EXPECT_TRUE(holds(with, 0,
                    {kDiodeRon * 1e3, kRoff * 1e-6, kBridgeHz, kVm, kPhaseR * 1e3, kPhaseL * 1e3, kLoadR, kLoadL * 1e3,
                     steps[0] * 1e6, steps[1] * 1e6, kWithin[0], kWithin[1], kFine * 1e6}));
  EXPECT_TRUE(holds(with, 17, {kFine * 1e6}));
  constexpr int kCycles = 3;
  const std::vector<double> fine = bridge_dc(kFine, kCycles, true);
  double peak = 0.0;
  for (double x : fine) peak = std::fmax(peak, std::fabs(x));
  for (int h = 0; h < 2; ++h) {
    const int r = static_cast<int>(std::lround(steps[h] / kFine));
    const int k0 = static_cast<int>(std::lround(1.0 / kBridgeHz / steps[h]));
    for (bool remove : {true, false}) {
      SCOPED_TRACE(testing::Message() << steps[h] << (remove ? " with" : " without") << " chatter removal");
      const std::vector<double> v = bridge_dc(steps[h], kCycles, remove);
      int off = 0;
      double most = 0.0, rest = 0.0;
      for (int k = k0; k < static_cast<int>(v.size()); ++k) {
        const double e =
            100.0 * std::fabs(v[static_cast<std::size_t>(k)] - fine[static_cast<std::size_t>(r * k)]) / peak;
        most = std::fmax(most, e);
        if (e > 1.0)
          ++off;
        else
          rest = std::fmax(rest, e);
      }
      std::cout << (remove ? "with" : "without") << " chatter removal at" << ffmt::F(steps[h] * 1e6, 5, 0)
                << " us: " << off << " step ends more than 1 % off, up to" << ffmt::F(most, 7, 3)
                << " %; the others within" << ffmt::F(rest, 8, 4) << " %\n";
      if (remove) {
        EXPECT_LT(rest, kWithin[h]);
        EXPECT_TRUE(quotes(with[13 + h], most));
        EXPECT_LE(off, 6 * (kCycles - 1)) << "more than one step end off after a commutation";
      } else {
        EXPECT_TRUE(quotes(with[15 + h], most));
        EXPECT_GT(off, 30 * (kCycles - 1)) << "an alternation that stays";
      }
    }
  }
}

// A thyristor between a 60 Hz source of 10 kV peak and a load of 5 ohm and
// 10 mH, gated on for 30 degrees from an edge on the step grid, 72 degrees
// after the source's zero, at 320 steps a cycle. A gate sampled at the
// step's end has its edge there with no time since it (TG = 0), which
// gives no instant inside the step: the thyristor fires at its call, a
// whole step early, and says so once in the run. The edge half a step
// later, given its TG, is fired at its instant.
TEST(PeSwitch, AGateEdgeWithNoTimeSinceItFiresAWholeStepEarlyAndSaysSo) {
  constexpr int kPer = 320, kEdge = 64;  // the edge's step in each cycle
  constexpr double kR = 5.0, kL = 0.01, kRon = 1.0e-3, kT = 1.0 / 60.0, kW = 2.0 * kPi * 60.0;
  // The bounds (% of the peak current): a step early off a firing a step
  // before the edge, and with its TG off a firing at the edge.
  constexpr double kEarlyWithin = 1.5, kPlacedWithin = 0.03;
  const auto fig =
      doc_figures("docs/accuracy.md",
                  "| thyristor gated by an edge on the step grid {} degrees after the source's zero, its "
                  "TG {} (a gate sampled at the step's end) | the thyristor's circuit of the first table, "
                  "at {} steps a cycle | {} us | fires at its call, a whole step early: its current within "
                  "{} % of its peak of a firing a step before the edge, {} % off one at the edge (with a "
                  "TG that places its edge, within {} % of it); said once in the run |");
  ASSERT_EQ(fig.size(), 7U);
  EXPECT_TRUE(holds(fig, 0, {360.0 * kEdge / kPer, 0.0, kPer}));
  EXPECT_TRUE(quotes(fig[3], 1.0e6 * kT / kPer));
  EXPECT_TRUE(holds(fig, 4, {kEarlyWithin}));
  EXPECT_TRUE(holds(fig, 6, {kPlacedWithin}));
  const double z = std::hypot(kR + kRon, kW * kL), phi = std::atan2(kW * kL, kR + kRon);
  // The exact current of a firing at t0, at t.
  auto fired_at = [&](double t0, double t) {
    return kVm / z * (std::sin(kW * t - phi) - std::sin(kW * t0 - phi) * std::exp(-(t - t0) * (kR + kRon) / kL));
  };
  for (double shift : {0.0, 0.5}) {
    SCOPED_TRACE(shift == 0.0 ? "the edge on the grid, TG = 0" : "the edge half a step later, with its TG");
    ModelBench b({.nodes = 2, .branches = 3, .storage = 64, .delt = kT / kPer});
    GSHORT(1) = 1.0e8;
    const int src = net_add_rlc(1, 0, 1, 1.0e-6, 0.0, 0.0);
    SOURCE(src, 1) = true;
    const int sw = net_add_switch(1, 1, 2, 1.0 / kRon, 1.0 / kRoff, false);
    const int load = net_add_rlc(1, 2, 0, kR, kL, 0.0);
    INTERP(1) = true;
    int kind = pesw::THYRISTOR;
    const double delt = kT / kPer;
    auto edge = [&](int cycle) { return (cycle * kPer + kEdge + shift) * delt; };
    b.dynamics = [&] {
      PVSRC1(1, src, 0.0, true, kVm, kW, 0.0);
      const double on = edge(static_cast<int>(std::floor(TIME / kT + 1e-9)));
      const int gate = TIME >= on - 1e-9 * delt && TIME < on + kT / 12.0 ? 1 : 0;
      const double tg = TIME - delt < on && on <= TIME + 1e-9 * delt ? std::fmax(TIME - on, 0.0) : 0.0;
      PESWITCH(1, sw, kRon, kRoff, gate, tg, kind, 0, 1.0e3, 1.0e3, 0.0, 0.0);
    };
    b.dynamics_advance = {.stor = 25, .storf = 15, .stori = 14, .storl = 3};
    std::vector<double> i;
    b.output = [&] { i.push_back(CBR(load, 1)); };
    b.run(2 * kPer);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    const double peak = kVm / z;
    double early = 0.0, at_edge = 0.0, half = 0.0;
    for (int cycle = 0; cycle < 2; ++cycle)
      for (int k = 0; k <= 20; ++k) {
        const int n = cycle * kPer + kEdge + 1 + k;
        const double t = n * delt, ours = i[static_cast<std::size_t>(n)];
        early = std::fmax(early, 100.0 * std::fabs(ours - fired_at(edge(cycle) - delt, t)) / peak);
        at_edge = std::fmax(at_edge, 100.0 * std::fabs(ours - fired_at(edge(cycle), t)) / peak);
        half = std::fmax(half, 100.0 * std::fabs(ours - fired_at(edge(cycle) - 0.5 * delt, t)) / peak);
      }
    int said = 0;
    for (const std::string& l : b.console()) {
      if (l.find("PESWITCH: the gate of the device on branch 2 of subsystem 1 turned on at") == std::string::npos)
        continue;
      ++said;
      EXPECT_THAT(l, testing::HasSubstr("with no time since its edge (TG = 0 s): the device switches at its call"));
      // The line as an unlinked run prints it, the component's identifiers
      // after it.
      EXPECT_TRUE(doc_quotes_line("docs/accuracy.md", l + "[           0 :           0 ]"));
    }
    std::cout << "current off a firing a step early" << ffmt::F(early, 8, 3) << " %, half a step early"
              << ffmt::F(half, 8, 3) << " %, at the edge" << ffmt::F(at_edge, 8, 3) << " %\n";
    if (shift == 0.0) {
      EXPECT_LT(early, kEarlyWithin);
      EXPECT_TRUE(quotes(fig[5], at_edge));
      EXPECT_EQ(said, 1) << "said once in the run, at the first of its two edges";
    } else {
      EXPECT_LT(at_edge, kPlacedWithin);
      EXPECT_EQ(said, 0);
    }
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
