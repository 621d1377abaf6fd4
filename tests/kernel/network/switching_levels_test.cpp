// The instants the network solution switches at inside a step, where a
// switch acts on a level its own voltage or current reaches or on a gate
// instant, against the exact solution of tests/reference/switching_levels_expm.py,
// at 20, 50 and 100 us. The solution calls SWITCHBR at every switching
// instant it has found, so this executable is linked with the call wrapped:
// every call lands here first, and the switches it operates are logged with
// the instant (TSOLVE) they were operated at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/sources/breaker.h"
#include "models/sources/pe_switch.h"
#include "models/sources/spark_gap.h"
#include "tests/support/doc_figures.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

extern "C" void __real__Z8SWITCHBRid(int i, double F);

namespace {

struct Switching {
  double t = 0.0;
  bool closed = false;
};

// The switch watched and the switchings the solution made of it.
struct Watch {
  int branch = 0;
  std::vector<Switching> log;
} watch;

}  // namespace

extern "C" void __wrap__Z8SWITCHBRid(int i, double F) {
  const bool open = watch.branch > 0 && OPENBR(watch.branch, i);
  __real__Z8SWITCHBRid(i, F);
  if (watch.branch > 0 && OPENBR(watch.branch, i) != open) watch.log.push_back({TSOLVE, open});
}

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHz = 60.0;
constexpr double kW60 = 2.0 * kPi * kHz;

// One network at one step, as the reference wrote it.
struct Reference {
  std::string name;
  double dt = 0.0;
  std::vector<Switching> events;
  std::vector<std::vector<double>> rows;  // channels at every step end
  std::vector<std::vector<double>> rule;  // gap: instant, closed, vC there, vC at the next step end
};

std::vector<Reference> read_references() {
  std::ifstream in(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/kernel/switching_levels_expm.txt");
  if (!in) ADD_FAILURE() << "fixture switching_levels_expm.txt not found";
  std::vector<Reference> refs;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    std::vector<double> v;
    if (key == "case") {
      Reference r;
      ls >> r.name >> r.dt;
      refs.push_back(r);
      continue;
    }
    for (double x; ls >> x;) v.push_back(x);
    Reference& r = refs.back();
    if (key == "event") {
      r.events.push_back({v[0], v[1] != 0.0});
    } else if (key == "rule") {
      r.rule.push_back(v);
    } else {
      r.rows.push_back(v);
    }
  }
  return refs;
}

const Reference& reference(const std::vector<Reference>& refs, const std::string& name, double dt) {
  for (const Reference& r : refs)
    if (r.name == name && std::fabs(r.dt - dt) < 1e-12) return r;
  ADD_FAILURE() << "no reference for " << name << " at " << dt;
  return refs.front();
}

// A run of one network: the switchings of its switch and its two channels
// at every step end.
struct Runs {
  std::vector<Switching> events;
  std::vector<std::vector<double>> rows;
};

// The networks of the reference script (kV, kA, ohm, H, uF).
constexpr double kGapE = 20.0, kGapR = 1000.0, kGapC = 1.0, kGapL = 10.0e-3, kGapRon = 1.0, kGapRoff = 1.0e8;
constexpr double kGapLevel = 10.0, kGapEnd = 2.6e-3;
constexpr double kBrkEm = 10.0, kBrkR = 0.5, kBrkL = 10.0e-3, kBrkRon = 1.0e-3, kRoff = 1.0e6;
constexpr double kBrkTrip = 4.0e-3, kBrkEnd = 13.0e-3, kChop = 0.1;
constexpr double kPeEm = 10.0, kPeR = 5.0, kPeL = 10.0e-3, kPeRon = 1.0e-3, kAlpha = 60.0, kPeEnd = 36.0e-3;
constexpr double kVf = 0.0;  // the devices' forward voltage
// The breaker's node rings with the source's inductance at kRing (Hz); its
// recovery voltage is compared over kWindow (s) after the opening.
constexpr double kRing = 980.0, kWindow = 3.0e-3;

double brk_c_uf() { return 1.0e6 / (std::pow(2.0 * kPi * kRing, 2) * kBrkL); }

Runs run_network(const std::string& name, double dt) {
  const double end = name == "gap" ? kGapEnd : (name == "thy" || name == "diode") ? kPeEnd : kBrkEnd;
  const int steps = static_cast<int>(std::lround(end / dt));
  reset_standin_network();
  int a = 0, b = 0;  // the channels: node a's voltage and branch b's current
  if (name == "gap") {
    net_setup({.nodes = 3, .branches = 5, .storage = 8, .delt = dt});
    const int src = net_add_ideal_source(1, 0, 1, kGapE);
    net_add_rlc(1, 1, 2, kGapR, 0.0, 0.0);
    net_add_rlc(1, 2, 0, 0.0, 0.0, kGapC);
    const int gap = net_add_switch(1, 2, 3, 1.0 / kGapRon, 1.0 / kGapRoff, false);
    net_add_rlc(1, 3, 0, 0.0, kGapL, 0.0);
    standin_network().sources.push_back({.ss = 1, .branch = src, .kv = [](double) { return kGapE; }});
    standin_network().dsdyn_extra = [gap] { SPARKGAP(1, gap, kGapRon, kGapRoff, kGapLevel); };
    watch.branch = gap;
    a = 2;
    b = gap;
  } else if (name == "brk" || name == "chop") {
    const double phase = std::atan2(kW60 * kBrkL, kBrkR + kBrkRon), chop = name == "chop" ? kChop : 0.0;
    auto e = [phase](double t) { return kBrkEm * std::sin(kW60 * t + phase); };
    net_setup({.nodes = 2, .branches = 4, .storage = 8, .delt = dt});
    GSHORT(1) = 1.0e8;
    const int src = net_add_ideal_source(1, 0, 1, e(0.0));
    const int rl = net_add_rlc(1, 1, 2, kBrkR, kBrkL, 0.0);
    net_add_rlc(1, 2, 0, 0.0, 0.0, brk_c_uf());
    const int brk = net_add_switch(1, 2, 0, 1.0 / kBrkRon, 1.0 / kRoff, true);
    standin_network().sources.push_back({.ss = 1, .branch = src, .kv = e});
    // Ordered open from the step that starts at the trip.
    standin_network().dsdyn_extra = [brk, chop] {
      const int cmd = TIME - DELT >= kBrkTrip - 1e-9 * DELT ? 0 : 1;
      BREAKER(1, brk, kBrkRon, kRoff, chop, 0, cmd);
    };
    watch.branch = brk;
    a = 2;
    b = rl;
  } else {
    auto e = [](double t) { return kPeEm * std::sin(kW60 * t - kPi / 6.0); };
    net_setup({.nodes = 2, .branches = 3, .storage = 64, .delt = dt});
    GSHORT(1) = 1.0e8;
    const int src = net_add_ideal_source(1, 0, 1, e(0.0));
    const int sw = net_add_switch(1, 1, 2, 1.0 / kPeRon, 1.0 / kRoff, false);
    const int load = net_add_rlc(1, 2, 0, kPeR, kPeL, 0.0);
    standin_network().sources.push_back({.ss = 1, .branch = src, .kv = e});
    const bool gated = name == "thy";
    standin_network().dsdyn_extra = [sw, gated] {
      // A thyristor's gate: on for 30 degrees from ALPHA after each rise of
      // the source through zero, with the time since an edge that lies
      // inside the step.
      static int kind;
      if (TIMEZERO) kind = gated ? pesw::THYRISTOR : pesw::DIODE;
      int gate = 0;
      double tg = 0.0;
      const double period = 1.0 / 60.0, first = (kAlpha + 30.0) / 360.0 * period;
      const double on = first + std::floor((TIME - first) / period) * period;
      if (gated && TIME >= on && TIME < on + period / 12.0) gate = 1;
      if (gated && TIME - DELT < on && on <= TIME) tg = TIME - on;
      PESWITCH(1, sw, kPeRon, kRoff, gate, tg, kind, 0, 1.0e3, 1.0e3, kVf, 0.0);
    };
    watch.branch = sw;
    a = 2;
    b = load;
  }
  INTERP(1) = true;
  watch.log.clear();
  install_standin_network(steps);
  testing::internal::CaptureStdout();  // the ideal source's notice
  drive_run(steps);
  testing::internal::GetCapturedStdout();
  Runs run;
  run.events = watch.log;
  watch.branch = 0;
  const StandinRecord& r = standin_record();
  for (int k = 0; k < r.steps(); ++k) run.rows.push_back({r.v(k, a), r.i(k, b)});
  return run;
}

// What a run makes of one network at one step, against the exact solution.
struct Measured {
  std::vector<double> instant;  // each switching's error, in steps (later positive)
  double current = 0.0;         // the largest current error over the run, of its peak
  // brk, chop: the largest error of the node's recovery voltage over 3 ms
  // after the opening, of its peak there.
  double trv = 0.0;
  // gap: the capacitor's error at the first step end after each extinction (kV).
  std::vector<double> after_extinction;
  // thy, diode: the largest load voltage error at a step end after a
  // turn-off, of the source's peak, and the step ends it exceeds 1 % at.
  double spike = 0.0;
  int spiked = 0;
};

Measured measure(const std::vector<Reference>& refs, const std::string& name, double dt) {
  const Reference& ref = reference(refs, name, dt);
  const Runs run = run_network(name, dt);
  Measured m;
  EXPECT_EQ(run.events.size(), ref.events.size()) << name << " at " << dt;
  EXPECT_EQ(run.rows.size(), ref.rows.size()) << name << " at " << dt;
  if (run.events.size() != ref.events.size() || run.rows.size() != ref.rows.size()) return m;
  for (std::size_t e = 0; e < ref.events.size(); ++e) {
    EXPECT_EQ(run.events[e].closed, ref.events[e].closed) << name << " at " << dt << ", switching " << e;
    m.instant.push_back((run.events[e].t - ref.events[e].t) / dt);
  }
  const int n = static_cast<int>(ref.rows.size());
  auto err = [&](int k, int c) { return std::fabs(run.rows[k][c] - ref.rows[k][c]); };
  double ipeak = 0.0;
  for (int k = 0; k < n; ++k) ipeak = std::fmax(ipeak, std::fabs(ref.rows[k][1]));
  for (int k = 0; k < n; ++k) m.current = std::fmax(m.current, err(k, 1) / ipeak);
  // The first step end after switching e.
  auto after = [&](std::size_t e) { return static_cast<int>(std::floor(ref.events[e].t / dt)) + 1; };
  for (std::size_t e = 0; e < ref.events.size(); ++e) {
    if (ref.events[e].closed) continue;
    if (name == "gap") m.after_extinction.push_back(err(after(e), 0));
    if (name == "brk" || name == "chop") {
      const int k1 = std::min(n - 1, static_cast<int>(std::floor((ref.events[e].t + kWindow) / dt)));
      double peak = 0.0, worst = 0.0;
      for (int k = after(e); k <= k1; ++k) {
        peak = std::fmax(peak, std::fabs(ref.rows[k][0]));
        worst = std::fmax(worst, err(k, 0));
      }
      m.trv = std::fmax(m.trv, worst / peak);
    }
    if (name == "thy" || name == "diode") {
      const int k1 = e + 1 < ref.events.size() ? after(e + 1) - 1 : n - 1;
      for (int k = after(e); k <= k1; ++k) {
        m.spike = std::fmax(m.spike, err(k, 0) / kPeEm);
        m.spiked += err(k, 0) > 0.01 * kPeEm;
      }
    }
  }
  return m;
}

double largest(const std::vector<double>& v) {
  double x = 0.0;
  for (double y : v) x = std::fmax(x, std::fabs(y));
  return x;
}

constexpr double kSteps[3] = {20.0e-6, 50.0e-6, 100.0e-6};
const char* const kDoc = "docs/accuracy.md";

// The order at which an error falls from 100 us to 20 us.
double order(double e20, double e100) { return std::log(e100 / e20) / std::log(5.0); }

// The accuracy notes' row of the breaker, which two tests read.
std::vector<DocFigure> breaker_row() {
  return doc_figures(
      kDoc,
      "| breaker (RON {} mohm) ordered open, at the current zero and at a chopping level of {} kA | {} "
      "Hz source of {} kV peak behind {} ohm and {} mH, {} uF at the breaker ({} Hz) | {} / {} / {} us | "
      "the opening within {} % of a step of its exact instant; the recovery voltage over {} ms after it "
      "{} to {} / {} to {} / {} to {} % of its peak off: {} % asks for {} us or less |");
}

// A thyristor fired by a gate edge and a diode, each into an R-L load, and
// a breaker opening at its current's zero and at a chopping level: every
// switching the solution places inside the step falls within a small
// share of a step of its exact instant, closer with the step's square; the
// currents follow; only the voltage of the node between a device that has
// just turned off and its inductor carries the rule's alternation, at one
// step end.
TEST(SwitchingLevels, DevicesAndBreakersSwitchAtTheirInstantsToTheSquareOfTheStep) {
  // The bounds: the devices' currents (% of their peak), the breakers'
  // openings (% of a step).
  constexpr double kCurrentWithin = 0.1, kOpeningWithin = 0.05;
  const auto refs = read_references();
  const auto devices =
      doc_figures(kDoc,
                  "| thyristor (gate edge {} degrees after the source's zero) and diode, RON {} mohm, "
                  "ROFF {} Mohm, VF {} | {} Hz source of {} kV peak, load of {} ohm and {} mH | {} / "
                  "{} / {} us | every turn-on and turn-off within {} / {} / {} % of a step of its exact "
                  "instant; the current within {} % of its peak; the load voltage at the one step end "
                  "after a turn-off past mid-step up to {} % of the source's peak off |");
  const auto breakers = breaker_row();
  const auto orders =
      doc_figures(kDoc,
                  "| every switching of the two rows above | | {} to {} us | observed order of the largest "
                  "instant error {} to {} |");
  ASSERT_EQ(devices.size(), 16U);
  ASSERT_EQ(breakers.size(), 21U);
  ASSERT_EQ(orders.size(), 4U);
  EXPECT_TRUE(holds(devices, 0,
                    {kAlpha, kPeRon * 1e3, kRoff * 1e-6, kVf, kHz, kPeEm, kPeR, kPeL * 1e3, kSteps[0] * 1e6,
                     kSteps[1] * 1e6, kSteps[2] * 1e6}));
  EXPECT_TRUE(holds(devices, 14, {kCurrentWithin}));
  EXPECT_TRUE(holds(breakers, 11, {kOpeningWithin}));
  EXPECT_TRUE(holds(orders, 0, {kSteps[0] * 1e6, kSteps[2] * 1e6}));
  double spike = 0.0, least_order = 10.0, most_order = 0.0;
  double instant[3] = {0.0, 0.0, 0.0};
  for (const char* name : {"thy", "diode", "brk", "chop"}) {
    SCOPED_TRACE(name);
    const bool device = name[0] == 't' || name[0] == 'd';
    double first = 0.0, last = 0.0;
    for (int h = 0; h < 3; ++h) {
      const Measured m = measure(refs, name, kSteps[h]);
      const double worst = largest(m.instant);
      std::cout << ffmt::free_record(name) << " at" << ffmt::F(kSteps[h] * 1e6, 5, 0)
                << " us: the largest instant error" << ffmt::E(worst, 10, 3) << " of a step, the current's"
                << ffmt::E(m.current, 10, 3) << " of its peak\n";
      if (device) {
        instant[h] = std::fmax(instant[h], 100.0 * worst);
        EXPECT_LT(100.0 * m.current, kCurrentWithin);
        spike = std::fmax(spike, 100.0 * m.spike);
        EXPECT_LE(m.spiked, 1) << "step ends after a turn-off more than 1 % of the peak off, at " << kSteps[h];
      } else {
        EXPECT_LT(100.0 * worst, kOpeningWithin) << kSteps[h];
      }
      if (h == 0) first = worst * kSteps[h];
      if (h == 2) last = worst * kSteps[h];
    }
    least_order = std::fmin(least_order, order(first, last));
    most_order = std::fmax(most_order, order(first, last));
  }
  for (int h = 0; h < 3; ++h) EXPECT_TRUE(quotes(devices[11 + h], instant[h])) << kSteps[h];
  EXPECT_TRUE(quotes(devices[15], spike));
  EXPECT_TRUE(quotes(orders[2], least_order));
  EXPECT_TRUE(quotes(orders[3], most_order));
}

// The breaker's opening leaves the node's capacitance ringing with the
// source's inductance at 980 Hz: the trapezoidal rule rings slower, so that
// over 3 ms the recovery voltage drifts off the exact one with the step's
// square.
TEST(SwitchingLevels, ARecoveryVoltageRingsOffTheExactSolutionWithTheStepsSquare) {
  // Within 2 % (of the peak) at 20 us and not at 50 us.
  constexpr double kWithin = 2.0, kAsks = 20.0e-6;
  const auto refs = read_references();
  const auto fig = breaker_row();
  ASSERT_EQ(fig.size(), 21U);
  EXPECT_TRUE(holds(fig, 0, {kBrkRon * 1e3, kChop, kHz, kBrkEm, kBrkR, kBrkL * 1e3}));
  EXPECT_TRUE(quotes(fig[6], brk_c_uf()));
  EXPECT_TRUE(holds(fig, 7, {kRing, kSteps[0] * 1e6, kSteps[1] * 1e6, kSteps[2] * 1e6}));
  EXPECT_TRUE(holds(fig, 12, {kWindow * 1e3}));
  EXPECT_TRUE(holds(fig, 19, {kWithin, kAsks * 1e6}));
  for (int h = 0; h < 3; ++h) {
    const double zero = 100.0 * measure(refs, "brk", kSteps[h]).trv;
    const double chop = 100.0 * measure(refs, "chop", kSteps[h]).trv;
    std::cout << "recovery voltage at" << ffmt::F(kSteps[h] * 1e6, 5, 0) << " us:" << ffmt::F(zero, 7, 2)
              << " % (at the zero)," << ffmt::F(chop, 7, 2) << " % (chopped)\n";
    EXPECT_TRUE(quotes(fig[13 + 2 * h], std::fmin(zero, chop))) << kSteps[h];
    EXPECT_TRUE(quotes(fig[14 + 2 * h], std::fmax(zero, chop))) << kSteps[h];
    if (kSteps[h] <= kAsks * (1.0 + 1e-9))
      EXPECT_LT(std::fmax(zero, chop), kWithin);
    else
      EXPECT_GT(std::fmin(zero, chop), kWithin);
  }
}

// The spark gap of a 1.6 kHz L-C ring: its first flashover, on the
// capacitor's smooth charge, falls where the exact one does to the step's
// square; the ring's extinction comes late, as the trapezoidal rule's own
// does even where it places each switching exactly, and the capacitor's
// charge trapped off its turn brings the next flashover early.
TEST(SwitchingLevels, ASparkGapsFlashoversAgainstTheExactSolutionAndTheRule) {
  const auto refs = read_references();
  const auto ours =
      doc_figures(kDoc,
                  "| spark gap ({} kV, RON {} ohm, ROFF {} ohm) in series with {} mH across {} uF | "
                  "charged from {} kV DC through {} kohm | {} / {} / {} us | first flashover {} / {} / {} "
                  "% of a step late; the extinction {} / {} / {} % of a step late and the next flashover "
                  "{} / {} / {} % early (the ring's slowness, and the capacitor's charge trapped off its "
                  "turn); the capacitor at the first step end after an extinction up to {} / {} / {} kV "
                  "off |");
  const auto rule = doc_figures(kDoc,
                                "| the same | | {} / {} / {} us | the trapezoidal rule placing each switching exactly "
                                "on its own solution: the extinction {} / {} / {} % of a step late, the next flashover "
                                "{} / {} / {} % late |");
  ASSERT_EQ(ours.size(), 22U);
  ASSERT_EQ(rule.size(), 9U);
  EXPECT_TRUE(holds(ours, 0,
                    {kGapLevel, kGapRon, kGapRoff, kGapL * 1e3, kGapC, kGapE, kGapR * 1e-3, kSteps[0] * 1e6,
                     kSteps[1] * 1e6, kSteps[2] * 1e6}));
  EXPECT_TRUE(holds(rule, 0, {kSteps[0] * 1e6, kSteps[1] * 1e6, kSteps[2] * 1e6}));
  for (int h = 0; h < 3; ++h) {
    SCOPED_TRACE(kSteps[h]);
    const Measured m = measure(refs, "gap", kSteps[h]);
    ASSERT_EQ(m.instant.size(), 4U);
    std::cout << "spark gap at" << ffmt::F(kSteps[h] * 1e6, 5, 0) << " us: switchings";
    for (double x : m.instant) std::cout << ffmt::F(100.0 * x, 8, 2) << " %";
    std::cout << " of a step; the capacitor after the extinctions";
    for (double x : m.after_extinction) std::cout << ffmt::F(x, 7, 3);
    std::cout << " kV off\n";
    EXPECT_TRUE(quotes(ours[10 + h], 100.0 * m.instant[0]));
    EXPECT_TRUE(quotes(ours[13 + h], 100.0 * m.instant[1]));
    EXPECT_TRUE(quotes(ours[16 + h], -100.0 * m.instant[2]));
    EXPECT_TRUE(quotes(ours[19 + h], largest(m.after_extinction)));
    const Reference& ref = reference(refs, "gap", kSteps[h]);
    ASSERT_EQ(ref.rule.size(), 4U);
    EXPECT_TRUE(quotes(rule[3 + h], 100.0 * (ref.rule[1][0] - ref.events[1].t) / kSteps[h]));
    EXPECT_TRUE(quotes(rule[6 + h], 100.0 * (ref.rule[2][0] - ref.events[2].t) / kSteps[h]));
  }
}

// A diode that turns off at its current's zero, in series with an
// inductor, stands at its forward voltage in the re-solution at that
// instant, and is not turned on again there by the rounding of that
// solution: at every step it turns on and off once a cycle.
TEST(SwitchingLevels, ADiodeTurnedOffAtItsCurrentsZeroStaysOff) {
  for (double us : {10.0, 20.0, 25.0, 40.0, 50.0, 80.0, 100.0}) {
    const Runs run = run_network("diode", us * 1e-6);
    ASSERT_EQ(run.events.size(), 5U) << us << " us";
    for (std::size_t e = 0; e < run.events.size(); ++e) EXPECT_EQ(run.events[e].closed, e % 2 == 0) << us << " us";
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
