#include "models/machines/pm_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/variable_branches.h"
#include "tests/models/machines/machine_data_file.h"
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The argument form's data, for tests to vary.
struct PmData {
  double v = 10.0, s = 10.0, f = 50.0;
  double xd = 1.0, xq = 0.6, xkd = 1.05, xkq = 0.65, xl = 0.1;
  double ra = 0.01, rkd = 0.02, rkq = 0.03, psi = 1.0;
  double rph = 0.0, rrc = 100.0, trc = 5.0;
  void setup() { PM_MACHINE_SETUP(v, s, f, xd, xq, xkd, xkq, xl, ra, rkd, rkq, psi, rph, rrc, trc); }
  double vb() const { return v / std::sqrt(3.0); }
  double ib() const { return s / (std::sqrt(3.0) * v); }
};

// The machine's branches: phases from nodes 1, 2, 3 to ground, then the
// three R-C branches on the same nodes.
struct PmBranches {
  int ss = 1, a = 0, b = 0, c = 0, rc1 = 0, rc2 = 0, rc3 = 0;
  void add() {
    a = net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    b = net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0);
    c = net_add_rlc(1, 3, 0, 1.0, 0.0, 0.0);
    rc1 = net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    rc2 = net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0);
    rc3 = net_add_rlc(1, 3, 0, 1.0, 0.0, 0.0);
  }
  void run(double speed, double& te) { PM_MACHINE_RUN(ss, a, b, c, rc1, rc2, rc3, speed, te); }
};

constexpr Advance kSetupAdvance{.rtcf = 37};
constexpr Advance kRunAdvance{.storf = 10, .rtcf = 37};

TEST(PmMachineSetup, DataChecksStopWithTheirMessages) {
  // xd = xq = 1 and xl = 1 - 2^-20: magnetising reactances of 2^-20, whose
  // squares 2^-40 make the determinants xk - 2^-40 exact.
  const double xl = 1.0 - std::ldexp(1.0, -20);
  const double edge = 1.0e-10 + std::ldexp(1.0, -40);
  ASSERT_EQ(edge - std::ldexp(1.0, -40), 1.0e-10);
  struct Case {
    const char* text;
    bool console;  // a plain console line, not a component message
    double xd, xq, xkd, xkq, xl;
    int rtcfWritten;  // slots written before the stop
  } const cases[] = {
      {"Xd must be greater than leakage reactance", false, 0.1, 0.6, 1.05, 0.65, 0.1, 0},
      {"Xq must be greater than leakage reactance", false, 1.0, 0.05, 1.05, 0.65, 0.1, 0},
      {"Unrealistic D axis data", true, 1.0, 1.0, edge, 1.0, xl, 8},
      {"Unrealistic Q axis data", true, 1.0, 1.0, 1.0, edge, xl, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ModelBench b({.nodes = 3, .branches = 6, .storage = 64});
    PmData d;
    d.xd = c.xd, d.xq = c.xq, d.xkd = c.xkd, d.xkq = c.xkq, d.xl = c.xl;
    b.setup = [&] {
      for (int k = 1; k <= 37; ++k) RTCF(k) = -7.0;
      SETCOMPID(2, 41);
      d.setup();
    };
    b.run(0);
    if (c.console) {
      EXPECT_TRUE(b.stopped());
      EXPECT_EQ(b.stop_name(), "PM_MACHINE");
      EXPECT_TRUE(b.printed(c.text));
      EXPECT_TRUE(b.nonstd().empty());
    } else {
      EXPECT_TRUE(stopped_with_message(b, "PM_MACHINE", c.text, 2, 41));
    }
    for (int k = 1; k <= 37; ++k) EXPECT_EQ(RTCF(k) != -7.0, k <= c.rtcfWritten) << "slot " << k;
  }
  // Only a determinant above 1e-10 passes.
  ModelBench b({.nodes = 3, .branches = 6, .storage = 64});
  PmData d;
  d.xd = d.xq = d.xkq = 1.0;
  d.xl = xl;
  d.xkd = std::nextafter(edge, 1.0);
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetupAdvance;
  b.run(0);
  EXPECT_FALSE(b.stopped());
}

// Time zero enters the six branches and their registry entries: two for
// each phase branch (VARR_SET enters none of its own), one that VARR_INIT
// enters for each R-C branch.
TEST(PmMachineRun, TimeZeroSetsTheBranchesAndRegistersThem) {
  ModelBench b({.nodes = 3, .branches = 6, .storage = 64});
  PmBranches br;
  br.add();
  PmData d;
  d.rph = 50.0;
  double te = 0.0;
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetupAdvance;
  b.dynamics = [&] { br.run(1.0, te); };
  b.dynamics_advance = kRunAdvance;
  b.solve = false;
  b.run(2);
  ASSERT_FALSE(b.stopped());
  EXPECT_EQ(NHARM, 9);
  int kind1 = 0;
  for (int e = 1; e <= NHARM; ++e)
    if (HARM_KIND(e) == 1) {
      ++kind1;
      EXPECT_NEAR(HARM_R1(e), std::sqrt(3.0) * d.xd * d.vb() / (d.ib() * kTwoPi * d.f), 1e-12);
    }
  EXPECT_EQ(kind1, 3);
  // The phase branches run from the terminals to ground, so the network
  // takes the machine's own response there: they hold its mean, the
  // trapezoidal companion of each axis (its damper behind its magnetising
  // reactance, s = 2 / wb DELT) averaged over d, q and the leakage's zero
  // sequence; not the 50 ohm the data give, which only a machine whose
  // current lags the solution needs.
  const double s = 2.0 / (kTwoPi * d.f * DELT), zb = d.vb() / d.ib();
  const double xmd = d.xd - d.xl, xmq = d.xq - d.xl;
  const double yd = 1.0 / (d.ra + s * d.xd - s * xmd * s * xmd / (d.rkd + s * d.xkd));
  const double yq = 1.0 / (d.ra + s * d.xq - s * xmq * s * xmq / (d.rkq + s * d.xkq));
  const double y0 = 1.0 / (d.ra + s * d.xl);
  for (int ph : {br.a, br.b, br.c}) EXPECT_NEAR(GEQ(ph, 1) * zb, (yd + yq + y0) / 3.0, 1e-4 * y0) << "branch " << ph;
  // R-C branches of Rs = Vb Rrc / Ib ohms and Rs Cs = Trc DELT.
  const double rs = d.vb() * d.rrc / d.ib();
  const double cs = 5.0 * DELT / rs;
  EXPECT_NEAR(GEQ(br.rc1, 1), 1.0 / (rs + DELT / (2.0 * cs)), 1e-12);
}

std::vector<std::vector<double>> phasor_reference() {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines/pm_phasor.txt");
  EXPECT_TRUE(in.good()) << "reference pm_phasor.txt not found";
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    double a, b, c;
    s >> a >> b >> c;
    rows.push_back({a, b, c});
  }
  return rows;
}

// The machine at speed 1 on ideal balanced terminal voltages (phase A at
// sqrt 2 psi sin(wb t + delta) pu), its current that of its phase branches
// at the voltages it read; its steady state over the last period.
struct SteadyState {
  double ipk = 0.0, te = 0.0, power = 0.0;
};

SteadyState run_on_ideal_sources(double delta, double delt, double seconds) {
  PmData d;
  ModelBench b({.nodes = 3, .branches = 6, .storage = 64, .delt = delt});
  PmBranches br;
  br.add();
  const int per = static_cast<int>(std::lround(1.0 / (d.f * delt)));
  const int n = per * static_cast<int>(std::lround(seconds * d.f));
  const double wb = kTwoPi * d.f, vpk = std::sqrt(2.0) * d.psi;
  std::vector<double> ia, te, p;
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetupAdvance;
  b.dynamics_advance = kRunAdvance;
  b.dynamics = [&] {
    // The machine reads the voltages of the last solution, at the step
    // before; its current is that of the present instant.
    double v[3];
    for (int k = 0; k < 3; ++k) {
      VNODE(k + 1, 1) = vpk * std::sin(wb * (TIME - DELT) + delta - k * kTwoPi / 3.0) * d.vb();
      v[k] = vpk * std::sin(wb * TIME + delta - k * kTwoPi / 3.0);
    }
    double t = 0.0;
    br.run(1.0, t);
    double s = 0.0, loss = 0.0;
    const int bs[3] = {br.a, br.b, br.c};
    for (int k = 0; k < 3; ++k) {
      const double i = (CCBR(bs[k], 1) + GEQ(bs[k], 1) * VNODE(k + 1, 1)) / d.ib();
      s += v[k] * i;
      loss += i * i;
      if (k == 0) ia.push_back(i);
    }
    te.push_back(t);
    p.push_back(s / 3.0 - d.ra * loss / 3.0);
  };
  b.solve = false;
  b.run(n);
  EXPECT_FALSE(b.stopped());
  SteadyState r;
  r.ipk = std::abs(phasor_of(ia, per, 1));
  r.te = std::accumulate(te.end() - per, te.end(), 0.0) / per;
  r.power = std::accumulate(p.end() - per, p.end(), 0.0) / per;
  return r;
}

TEST(PmMachineRun, SteadyStateOnIdealSourcesMatchesThePhasorSolution) {
  for (const auto& row : phasor_reference()) {
    const double delta = row[0], ipk = row[1], te = row[2];
    SCOPED_TRACE(testing::Message() << "delta " << delta);
    const SteadyState s = run_on_ideal_sources(delta, 20.0e-6, 1.0);
    if (delta == 0.0) {
      // On its own EMF the machine carries next to nothing.
      EXPECT_LT(s.ipk, 0.02);
      EXPECT_LT(std::fabs(s.te), 0.01);
      continue;
    }
    EXPECT_NEAR(s.ipk, ipk, 0.05 * ipk);
    EXPECT_NEAR(s.te, te, 0.05 * std::fabs(te));
    EXPECT_GT(s.te * delta, 0.0) << "a leading voltage motors, a lagging one generates";
    EXPECT_NEAR(s.te, s.power, 0.05 * std::fabs(te)) << "torque against terminal power less loss";
  }
}

// The machine at speed 1 in a solved network, its terminals held by ideal
// sources at phase A = sqrt 2 psi sin(wb t + delta) pu, its phase and R-C
// branches from them to ground as the data give them, for `seconds` at the
// step delt: over the last period, the phasor P of its own current, phase
// A (its phase branch's, pu peak, y = Re(P e^{j wb t})), and its mean
// torque.
struct OnIdealBus {
  std::complex<double> i;
  double te = 0.0;
  // The largest share of the current, over the run, by which the ideal
  // source's current at phase A's terminal misses the phase and R-C
  // branches' it feeds.
  double balance = 0.0;
};

OnIdealBus run_on_ideal_bus(double delta, double delt, double seconds) {
  PmData d;
  ModelBench b({.nodes = 3, .branches = 9, .storage = 64, .delt = delt});
  int src[3];
  for (int k = 0; k < 3; ++k) src[k] = net_add_ideal_source(1, 0, k + 1, 0.0);
  PmBranches br;
  br.add();
  const int per = static_cast<int>(std::lround(1.0 / (d.f * delt)));
  const double wb = kTwoPi * d.f, vpk = std::sqrt(2.0) * d.psi * d.vb();
  std::vector<double> ia, te;
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetupAdvance;
  b.dynamics_advance = kRunAdvance;
  b.dynamics = [&] {
    for (int k = 0; k < 3; ++k) EBR(src[k], 1) = vpk * std::sin(wb * TIME + delta - k * kTwoPi / 3.0);
    double t = 0.0;
    br.run(1.0, t);
    te.push_back(t);
  };
  double balance = 0.0;
  b.output = [&] {
    ia.push_back(CBR(br.a, 1) / d.ib());
    balance = std::max(balance, std::fabs(CBR(src[0], 1) - CBR(br.a, 1) - CBR(br.rc1, 1)) / d.ib());
  };
  b.run(static_cast<int>(std::lround(seconds / delt)));
  EXPECT_FALSE(b.stopped()) << b.stop_name();
  return {phasor_of(ia, per, 1), std::accumulate(te.end() - per, te.end(), 0.0) / per, balance};
}

// A measured figure for the test's record, to three decimals.
std::string scientific(double v) {
  std::ostringstream o;
  o.precision(3);
  o << std::scientific << v;
  return o.str();
}

// On an ideal bus, as a motor and as a generator, at 10, 50 and 100 us,
// over the last period of 1.5 s: the machine's own current, magnitude and
// phase against the bus voltage, and its torque against the two-reaction
// phasor solution. The solution is taken here as a phasor (q axis on the
// real axis, the d axis a quarter period behind; the sine of phase A is
// the phasor's imaginary part, so P = -j sqrt 2 I); its magnitude and
// torque are those of tests/reference/pm_machine_phasor.py. At synchronous
// speed the machine's d-q state is constant, which the trapezoidal rule
// holds exactly: the current is within 2.5e-10 of the solution at every
// step (what is left of the start), where half a step of offset in the
// rotor angle, in the angle it reads its voltages at or in that it places
// its current at is a phase error of 1.5e-3 or more at 10 us, a whole step
// twice that. The torque the step returns falls with the
// square of the step; measured, relative, at 10, 50 and 100 us: 5.54e-6,
// 1.24e-4 and 4.23e-4 (delta 0.3), 5.87e-6, 1.61e-4 and 7.16e-4 (delta
// -0.3); observed orders 1.93 and 1.77, 2.06 and 2.15.
TEST(PmMachineRun, CurrentAndTorqueOnAnIdealBusAgainstThePhasorSolution) {
  using cplx = std::complex<double>;
  constexpr double kSteps[3] = {10e-6, 50e-6, 100e-6};
  // The bounds: the current's at every step, the torque's at a step of
  // kScale, with the square of the step.
  constexpr double kCurrent = 1e-9, kTorque = 1e-3, kScale = 100e-6;
  // The smallest and largest distances of the two cases: the current's
  // over the steps, the torque's at each step.
  double current[2] = {1.0, 0.0}, torque_lo[3] = {1.0, 1.0, 1.0}, torque_hi[3] = {};
  const PmData d;
  int cases = 0;
  for (const auto& row : phasor_reference()) {
    const double delta = row[0];
    if (std::fabs(delta) != 0.3) continue;
    ++cases;
    SCOPED_TRACE(testing::Message() << "delta " << delta);
    // V = E + Ra I + j Xd Id + j Xq Iq, E = psi; I = Iq - j Id (RMS).
    const cplx v = d.psi * std::exp(cplx(0.0, delta));
    const double det = -d.ra * d.ra - d.xd * d.xq;
    const double iq = (-d.ra * (v.real() - d.psi) - d.xd * v.imag()) / det;
    const double id = (d.ra * v.imag() - d.xq * (v.real() - d.psi)) / det;
    const cplx irms(iq, -id);
    const cplx iref = cplx(0.0, -std::sqrt(2.0)) * irms;
    const double teref = std::real(v * std::conj(irms)) - d.ra * std::norm(irms);
    ASSERT_NEAR(std::abs(iref), row[1], 1e-12 * row[1]);
    ASSERT_NEAR(teref, row[2], 1e-12 * std::fabs(row[2]));
    const std::string key = delta > 0.0 ? "motor" : "generator";
    double ei[3] = {}, et[3] = {};
    for (int c = 0; c < 3; ++c) {
      const OnIdealBus r = run_on_ideal_bus(delta, kSteps[c], 1.5);
      ei[c] = std::abs(r.i - iref) / std::abs(iref);
      et[c] = std::fabs(r.te / teref - 1.0);
      const std::string us = std::to_string(std::lround(kSteps[c] * 1e6)) + "us";
      RecordProperty(key + "_current_error_" + us, scientific(ei[c]));
      RecordProperty(key + "_torque_error_" + us, scientific(et[c]));
      const double h = kSteps[c] / kScale;
      EXPECT_LT(ei[c], kCurrent) << kSteps[c];
      EXPECT_LT(et[c], kTorque * h * h) << kSteps[c];
      current[0] = std::min(current[0], ei[c]), current[1] = std::max(current[1], ei[c]);
      torque_lo[c] = std::min(torque_lo[c], et[c]), torque_hi[c] = std::max(torque_hi[c], et[c]);
      // The source carries the machine's extra current too (it missed it
      // by up to 1.3e-3, 6.8e-3 and 1.4e-2 pu at 10, 50 and 100 us).
      EXPECT_LT(r.balance, 1e-12) << kSteps[c];
    }
    // The torque's error falls by 3.2 to 5 times per halving of the step.
    const double p1 = std::log(et[1] / et[0]) / std::log(5.0), p2 = std::log(et[2] / et[1]) / std::log(2.0);
    RecordProperty(key + "_torque_order_10_50us", scientific(p1));
    RecordProperty(key + "_torque_order_50_100us", scientific(p2));
    for (const double p : {p1, p2}) {
      EXPECT_GT(std::pow(2.0, p), 3.2);
      EXPECT_LT(std::pow(2.0, p), 5.0);
    }
  }
  EXPECT_EQ(cases, 2);
  const auto doc =
      doc_figures("docs/accuracy.md",
                  "| permanent-magnet machine, motor and generator | infinite bus | {}, {}, {} us | current "
                  "within {} (measured {} to {}); torque within {} (DELT / {} us)² (measured {} to {}, {} to "
                  "{}, {} to {}) |");
  ASSERT_EQ(doc.size(), 14u);
  EXPECT_TRUE(holds(doc, 0, {kSteps[0] * 1e6, kSteps[1] * 1e6, kSteps[2] * 1e6, kCurrent}));
  EXPECT_TRUE(quotes(doc[4], current[0]));
  EXPECT_TRUE(quotes(doc[5], current[1]));
  EXPECT_TRUE(holds(doc, 6, {kTorque, kScale * 1e6}));
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(quotes(doc[8 + 2 * c], torque_lo[c])) << "the torque's smallest at " << kSteps[c];
    EXPECT_TRUE(quotes(doc[9 + 2 * c], torque_hi[c])) << "the torque's largest at " << kSteps[c];
  }
}

// The machine's R-C branches and the source impedance of the network
// reference: their data in its header.
struct NetworkReference {
  double es = 0.0, rrc = 0.0, trc = 0.0, dt = 0.0;
  struct Case {
    double delta, rs, xs, te, isrc, vt;
  };
  std::vector<Case> cases;
};

NetworkReference network_reference() {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines/pm_network.txt");
  EXPECT_TRUE(in.good()) << "reference pm_network.txt not found";
  NetworkReference r;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      for (auto [key, v] : {std::pair{"ES=", &r.es}, {"RRC=", &r.rrc}, {"TRC=", &r.trc}, {"DT=", &r.dt}})
        if (const auto at = line.find(key); at != std::string::npos) *v = std::stod(line.substr(at + std::strlen(key)));
      continue;
    }
    std::istringstream s(line);
    NetworkReference::Case c{};
    s >> c.delta >> c.rs >> c.xs >> c.te >> c.isrc >> c.vt;
    r.cases.push_back(c);
  }
  return r;
}

// The machine in a solved network, its terminals fed from a source behind
// an impedance of 0.08 to 0.11 of its base impedance, each with its phase
// branch (of 100 times the base impedance) and its R-C branch: the steady
// state over the last period, as a motor and as a generator, against the
// phasor solution of the same network (tests/reference/pm_machine_phasor.py)
// within 1e-3.
TEST(PmMachineRun, SteadyStateBehindASourceImpedanceMatchesThePhasorSolutionOfTheNetwork) {
  const NetworkReference ref = network_reference();
  ASSERT_EQ(ref.cases.size(), 2u);
  for (const auto& c : ref.cases) {
    SCOPED_TRACE(testing::Message() << "delta " << c.delta << " source " << c.rs << " + j" << c.xs);
    PmData d;
    // Faster dampers settle the start within the run.
    d.rkd = d.rkq = 0.05;
    d.rrc = ref.rrc;
    d.trc = ref.trc;
    const double zb = d.vb() / d.ib(), wb = kTwoPi * d.f;
    d.rph = 100.0 * zb;
    ModelBench b({.nodes = 3, .branches = 9, .storage = 64, .delt = ref.dt});
    int src[3];
    for (int k = 0; k < 3; ++k) src[k] = net_add_rlc(1, 0, k + 1, c.rs * zb, c.xs * zb / wb, 0.0, 1.0);
    PmBranches br;
    br.add();
    const int per = static_cast<int>(std::lround(1.0 / (d.f * ref.dt)));
    std::vector<double> is, vt, te;
    b.setup = [&] { d.setup(); };
    b.setup_advance = kSetupAdvance;
    b.dynamics_advance = kRunAdvance;
    b.dynamics = [&] {
      for (int k = 0; k < 3; ++k)
        EBR(src[k], 1) = d.vb() * std::sqrt(2.0) * ref.es * std::sin(wb * TIME + c.delta - k * kTwoPi / 3.0);
      double t = 0.0;
      br.run(1.0, t);
      te.push_back(t);
    };
    b.output = [&] {
      is.push_back(CBR(src[0], 1) / d.ib());
      vt.push_back(VNODE(1, 1) / d.vb());
    };
    b.run(30 * per);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    const double tmean = std::accumulate(te.end() - per, te.end(), 0.0) / per;
    EXPECT_NEAR(tmean, c.te, 1e-3 * std::fabs(c.te));
    EXPECT_NEAR(std::abs(phasor_of(is, per, 1)), c.isrc, 1e-3 * c.isrc);
    EXPECT_NEAR(std::abs(phasor_of(vt, per, 1)), c.vt, 1e-3 * c.vt);
    EXPECT_GT(std::abs(phasor_of(is, per, 1)) * std::hypot(c.rs, c.xs), 0.05 * std::sqrt(2.0) * ref.es)
        << "the source impedance matters";
  }
}

// The machine at speed 1 behind a source of 1 pu at angle delta through
// rs + j xs (pu), its phase branches of rph and R-C branches of rrc (pu)
// and trc steps, for `seconds` at the step delt: the largest terminal
// voltage (pu peak) over the run, the mean torque and the peak terminal
// voltage and source current of the last period, and whether it stopped.
struct BehindSource {
  double vmax = 0.0, te = 0.0, vt = 0.0, is = 0.0;
  bool stopped = false;
  std::vector<NonstdMessage> said;
};
BehindSource run_behind_source(double delt, double rph, double rrc, double trc, double delta, double rs, double xs,
                               double seconds, PmData d = {}, bool idle_injection = false) {
  d.rrc = rrc;
  d.trc = trc;
  const double zb = d.vb() / d.ib(), wb = kTwoPi * d.f;
  d.rph = rph * zb;
  ModelBench b({.nodes = 4, .branches = 10, .storage = 64, .delt = delt});
  int src[3];
  for (int k = 0; k < 3; ++k) src[k] = net_add_rlc(1, 0, k + 1, rs * zb, xs * zb / wb, 0.0, 1.0);
  if (idle_injection) {
    net_add_rlc(1, 4, 0, 1.0e3 * zb, 0.0, 0.0);
    net_add_norton(1, 4, 0.0, 0.0);
  }
  PmBranches br;
  br.add();
  const int per = static_cast<int>(std::lround(1.0 / (d.f * delt)));
  std::vector<double> is, vt, te;
  BehindSource r;
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetupAdvance;
  b.dynamics_advance = kRunAdvance;
  b.dynamics = [&] {
    for (int k = 0; k < 3; ++k)
      EBR(src[k], 1) = d.vb() * std::sqrt(2.0) * std::sin(wb * TIME + delta - k * kTwoPi / 3.0);
    double t = 0.0;
    br.run(1.0, t);
    te.push_back(t);
  };
  b.output = [&] {
    is.push_back(CBR(src[0], 1) / d.ib());
    vt.push_back(VNODE(1, 1) / d.vb());
    r.vmax = std::fmax(r.vmax, std::fabs(vt.back()));
    if (!std::isfinite(vt.back())) r.vmax = INFINITY;
  };
  b.run(static_cast<int>(std::lround(seconds / delt)));
  r.stopped = b.stopped();
  r.said = b.nonstd();
  if (te.size() >= static_cast<std::size_t>(per) && vt.size() >= static_cast<std::size_t>(per)) {
    r.te = std::accumulate(te.end() - per, te.end(), 0.0) / per;
    r.vt = std::abs(phasor_of(vt, per, 1));
    r.is = std::abs(phasor_of(is, per, 1));
  }
  return r;
}

// The conductance the one-step interface needs, pu, from the spectral
// radius of the zero sequence's step with the terminals open
// (tests/reference/pm_machine_interface_bound.py): by machine ("drive" or
// "small"), step, R-C branch (Rrc pu, 0 for none; Trc steps); and, without
// phase-branch conductance, the step from which R-C branches of 2 pu and
// Trc steps let the drive run away, with the spectral radius at 0.97 and
// 1.03 of it and the conductance needed at 1.03 of it.
struct InterfaceBound {
  struct Need {
    std::string machine;
    double dt, rrc, trc, g, y;  // y: the machine's companion conductance
  };
  struct Edge {
    double trc, dtstar, r97, r103, g103;
  };
  std::vector<Need> needs;
  std::vector<Edge> edges;
  const Need& at(const std::string& machine, double dt, double rrc, double trc) const {
    for (const Need& n : needs)
      if (n.machine == machine && n.dt == dt && n.rrc == rrc && n.trc == trc) return n;
    ADD_FAILURE() << "no reference for " << machine << " at " << dt << " s, R-C " << rrc << " pu, " << trc;
    static const Need none{};
    return none;
  }
  double need(const std::string& machine, double dt, double rrc, double trc) const {
    return at(machine, dt, rrc, trc).g;
  }
  // Where phase branches are held: four fifths of the deficit the R-C
  // branches make up, y - g, are left to spare.
  double held(const std::string& machine, double dt, double rrc, double trc) const {
    const Need& n = at(machine, dt, rrc, trc);
    return n.y - 0.2 * (n.y - n.g);
  }
};

const InterfaceBound& interface_bound() {
  static const InterfaceBound b = [] {
    std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines/pm_interface_bound.txt");
    EXPECT_TRUE(in.good()) << "reference pm_interface_bound.txt not found";
    InterfaceBound r;
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string kind, machine;
      f >> kind >> machine;
      if (kind == "G") {
        InterfaceBound::Need n{machine, 0.0, 0.0, 0.0, 0.0, 0.0};
        f >> n.dt >> n.rrc >> n.trc >> n.g >> n.y;
        r.needs.push_back(n);
      } else if (kind == "T") {
        InterfaceBound::Edge e{};
        double rrc = 0.0;
        f >> rrc >> e.trc >> e.dtstar >> e.r97 >> e.r103 >> e.g103;
        r.edges.push_back(e);
      }
    }
    return r;
  }();
  return b;
}

// The network of the test above at 10, 50 and 100 us, with the machine's
// own test data (R-C branches of 20 pu and 1000 steps, phase branches of
// 100 base impedances, near no load behind 0.05 + j0.2 too) and with fast
// R-C branches of 100 pu and 5 steps behind phase branches of one base
// impedance, those also beside an idle node with a model's injection
// (which keeps the subsystem's step end from being solved again with
// every state held, so that chatter is cut at half an interval): every run
// stays bounded and settles at the phasor solution of its network
// (tests/reference/pm_machine_phasor.py, the R-C branch's capacitance
// following the step), with nothing said. The phase branches run from the
// terminals to ground, where the network takes the machine's own
// response: its current follows the solved voltages at once, so the
// difference is of the order of the step squared whatever resistance the
// data give them (at most 5.0e-4 at 100 us, the torque). Before, the
// machine's current lagged the solution by a step: phase branches above
// what the interface needed were brought down to it with a warning, and
// those of one base impedance acted as a shunt capacitance of DELT over
// it, first order (4.9e-3 at 100 us). The phase branches hold the
// machine's own mean conductance, not the data's: with one base impedance
// in the matrix, ten to twenty times the machine's own (100 and 50 us),
// the cuts (whose half step the machine does not follow) missed most of
// its current, and the fast R-C runs beside the injection left the
// numbers at 50 and 100 us.
TEST(PmMachineRun, BoundedAtEveryStepAndAtThePhasorSolution) {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines/pm_network_steps.txt");
  ASSERT_TRUE(in.good());
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    double dt = 0.0, delta = 0.0, rs = 0.0, xs = 0.0, rrc = 0.0, trc = 0.0, te = 0.0, isrc = 0.0, vt = 0.0;
    f >> dt >> delta >> rs >> xs >> rrc >> trc >> te >> isrc >> vt;
    ++rows;
    const double rph = rrc == 20.0 ? 100.0 : 1.0;  // pu
    SCOPED_TRACE(testing::Message() << "DELT " << dt << ", delta " << delta << ", Rph " << rph << " pu, Rrc " << rrc);
    PmData d;
    d.rkd = d.rkq = 0.05;  // a start that settles within the run
    for (const bool idle : {false, true}) {
      if (idle && rrc == 20.0) continue;
      SCOPED_TRACE(idle ? "beside an idle injection" : "");
      const BehindSource r = run_behind_source(dt, rph, rrc, trc, delta, rs, xs, 0.6, d, idle);
      ASSERT_FALSE(r.stopped);
      EXPECT_LT(r.vmax, 2.0) << "pu";
      EXPECT_TRUE(r.said.empty());
      const double x = dt / 1.0e-4;
      const double tol = 1.0e-5 + 1.0e-3 * x * x;
      EXPECT_NEAR(r.te, te, tol);
      EXPECT_NEAR(r.is, isrc, tol);
      EXPECT_NEAR(r.vt, vt, tol * vt);
    }
  }
  EXPECT_EQ(rows, 15);
}

// A 4.16 kV, 2 MVA, 60 Hz machine behind a source impedance: the data of
// tests/reference/pm_machine_network_transient.py, which integrates the
// same network to a tolerance far below the step's errors.
struct DriveData : PmData {
  DriveData() {
    v = 4.16, s = 2.0, f = 60.0;
    xd = 0.45, xq = 0.75, xkd = 0.47, xkq = 0.78, xl = 0.08;
    ra = 0.015, rkd = 0.03, rkq = 0.04, psi = 0.95;
  }
};

// Half a cosine from 0 to 1 over x in [0, 1].
double half_cosine(double x) { return x <= 0.0 ? 0.0 : x >= 1.0 ? 1.0 : 0.5 * (1.0 - std::cos(std::numbers::pi * x)); }

// The drive behind 0.01 + j0.12 pu, phase branches of 100 pu, R-C
// branches of 20 pu and 10 ms to ground, from zero currents; the source's
// angle swings from -0.4 to -0.7 rad over 20 ms at 0.3 s (the machine's
// load rising), its amplitude sags to 0.3 at 0.35 s and comes back at
// 0.4 s, each over 10 ms. Every millisecond from 0.3 s to 0.45 s: the
// terminal voltage and source current of phase A and the torque (pu).
struct Transient {
  std::vector<double> v, te, is;
  bool stopped = false;
};
Transient run_transient(double delt) {
  DriveData d;
  const double zb = d.vb() / d.ib(), wb = kTwoPi * d.f;
  d.rph = 100.0 * zb;
  d.rrc = 20.0;
  d.trc = 0.01 / delt;
  ModelBench b({.nodes = 3, .branches = 9, .storage = 64, .delt = delt});
  int src[3];
  for (int k = 0; k < 3; ++k) src[k] = net_add_rlc(1, 0, k + 1, 0.01 * zb, 0.12 * zb / wb, 0.0, 1.0);
  PmBranches br;
  br.add();
  const int every = static_cast<int>(std::lround(1.0e-3 / delt)), first = static_cast<int>(std::lround(0.3 / delt));
  Transient r;
  double te = 0.0;
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetupAdvance;
  b.dynamics_advance = kRunAdvance;
  b.dynamics = [&] {
    const double delta = -0.4 - 0.3 * half_cosine((TIME - 0.3) / 0.02);
    const double a = 1.0 - 0.7 * half_cosine((TIME - 0.35) / 0.01) + 0.7 * half_cosine((TIME - 0.4) / 0.01);
    for (int k = 0; k < 3; ++k)
      EBR(src[k], 1) = a * d.vb() * std::sqrt(2.0) * std::sin(wb * TIME + delta - k * kTwoPi / 3.0);
    br.run(1.0, te);
  };
  b.output = [&] {
    if (ISTEP < first || (ISTEP - first) % every != 0) return;
    r.v.push_back(VNODE(1, 1) / d.vb());
    r.te.push_back(te);
    r.is.push_back(CBR(src[0], 1) / d.ib());
  };
  b.run(static_cast<int>(std::lround(0.45 / delt)));
  r.stopped = b.stopped();
  return r;
}

// The drive through its swing and sag at 10, 50, 100 and 200 us against
// the stiff solution: the largest difference of the terminal voltage,
// torque and source current falls with the square of the step, 4.1 to 4.5
// times from each step to the next twice as long (it fell only in
// proportion to the step while the machine's rotor stood a step ahead of
// the instant and its terminal voltages were turned on by a step's
// rotation: 1.2e-2 in the source current at 10 us, 0.22 at 200 us).
TEST(PmMachineRun, ThroughASwingAndASagTheDifferenceFallsWithTheSquareOfTheStep) {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines/pm_network_transient.txt");
  ASSERT_TRUE(in.good());
  std::vector<double> ref[3];
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    double t, v, te, is;
    f >> t >> v >> te >> is;
    ref[0].push_back(v), ref[1].push_back(te), ref[2].push_back(is);
  }
  ASSERT_EQ(ref[0].size(), 151u);
  // Per quantity: a floor and the difference at 100 us; measured at most
  // 9.1e-7 + 6.0e-4 x^2, 9.0e-6 + 1.6e-3 x^2 and 1.1e-5 + 5.1e-3 x^2 (the
  // phase branches held with four fifths of what the R-C branches make up
  // to spare; 4.8e-4, 1.3e-3 and 4.2e-3 with a hundredth).
  const struct {
    const char* name;
    double floor, at100us;
  } bound[3] = {{"terminal voltage", 5e-6, 6e-4}, {"torque", 1e-5, 2e-3}, {"source current", 2e-5, 6e-3}};
  constexpr double kSteps[4] = {10.0e-6, 50.0e-6, 100.0e-6, 200.0e-6};
  constexpr double kFalling = 3.5;
  double last[3] = {};
  for (const double delt : kSteps) {
    SCOPED_TRACE(testing::Message() << "DELT " << delt);
    const Transient r = run_transient(delt);
    ASSERT_FALSE(r.stopped);
    const std::vector<double>* run[3] = {&r.v, &r.te, &r.is};
    const double x = delt / 100.0e-6;
    for (int q = 0; q < 3; ++q) {
      ASSERT_EQ(run[q]->size(), ref[q].size());
      double e = 0.0;
      for (std::size_t k = 0; k < ref[q].size(); ++k) e = std::fmax(e, std::fabs((*run[q])[k] - ref[q][k]));
      EXPECT_LT(e, bound[q].floor + bound[q].at100us * x * x) << bound[q].name;
      if (delt > 50.0e-6) {
        EXPECT_GT(e / last[q], kFalling) << bound[q].name << " against half the step";
      }
      last[q] = e;
    }
  }
  const auto doc =
      doc_figures("docs/accuracy.md",
                  "| permanent-magnet machine ({} kV, {} MVA, {} Hz) | behind 0.01 + j0.12 pu, the source's "
                  "angle swinging and its voltage sagging to 0.3 | {}, {}, {}, {} us | largest difference "
                  "within {} + {} x² (terminal voltage), {} + {} x² (torque), {} + {} x² (source current), x "
                  "= DELT / {} us, falling more than {} times with each halving of the step |");
  const DriveData d;
  EXPECT_TRUE(
      holds(doc, 0,
            {d.v, d.s, d.f, kSteps[0] * 1e6, kSteps[1] * 1e6, kSteps[2] * 1e6, kSteps[3] * 1e6, bound[0].floor,
             bound[0].at100us, bound[1].floor, bound[1].at100us, bound[2].floor, bound[2].at100us, 100.0, kFalling}));
}

// A machine of the load-step test and its branches: the drive's, or
// another of its own rating, leakage and branches, with the fixture of its
// stiff solutions and the bounds the largest difference over where the
// load closes keeps, per 100 us of the step.
struct LoadStepMachine {
  const char* name;
  double v, s, xl;
  double rph, rrc;        // pu
  double trc, trc_steps;  // the R-C branches' time constant: s, or (where trc is 0) steps
  const char* fixture;
  double lo, hi;
  // Its R-C branches slow against every step: the trapezoidal rule's own
  // orders hold for them.
  bool slow() const { return trc > 0.0; }
};
const LoadStepMachine kLoadStepMachines[] = {
    {"the drive (4.16 kV, 2 MVA, Xl 0.08; phase branches 100 pu, R-C 20 pu and 10 ms)", 4.16, 2.0, 0.08, 100.0, 20.0,
     0.01, 0.0, "pm_network_load_step.txt", 2.5e-2, 3.5e-2},
    {"20 kV, 120 MVA, Xl 0.15; phase branches 40 pu, R-C 1.5 pu and 0.4 steps", 20.0, 120.0, 0.15, 40.0, 1.5, 0.0, 0.4,
     "pm_network_load_step_b.txt", 1.3e-2, 2.2e-2},
    {"11 kV, 15 MVA, Xl 0.08; phase branches 100 pu, R-C 5 pu and 3 ms", 11.0, 15.0, 0.08, 100.0, 5.0, 3.0e-3, 0.0,
     "pm_network_load_step_c.txt", 2.5e-2, 3.5e-2},
    {"0.69 kV, 3 MVA, Xl 0.08; phase branches 100 pu, R-C 30 pu and 20 ms", 0.69, 3.0, 0.08, 100.0, 30.0, 0.02, 0.0,
     "pm_network_load_step_d.txt", 2.5e-2, 3.5e-2},
};

// The instants the load-step runs are sampled at: every millisecond from
// 0.19 to 0.3 s, and every 0.2 ms of the 10 ms after the load closes at
// 0.2 s (its first sample after the switching at every step).
constexpr double kLoadStepSample = 0.2e-3;
constexpr int kLoadStepEvery = 5;                    // samples of 0.2 ms a millisecond
constexpr std::size_t kLoadStepFine[2] = {51, 101};  // 0.2002 .. 0.21 s
double load_step_time(std::size_t k) { return 0.19 + static_cast<double>(k) * kLoadStepSample; }

// The drive of the test above on the source held at -0.4 rad and 1 pu,
// from zero currents, with a load of 1 pu from each terminal to ground
// closed at `at` (s) by a switch that the solution throws inside the step:
// the source current of phase A every 0.2 ms from 0.19 to 0.3 s (pu).
std::vector<double> run_load_step(double delt, double at, const LoadStepMachine& m = kLoadStepMachines[0]) {
  DriveData d;
  d.v = m.v, d.s = m.s, d.xl = m.xl;
  const double zb = d.vb() / d.ib(), wb = kTwoPi * d.f;
  d.rph = m.rph * zb, d.rrc = m.rrc, d.trc = m.trc > 0.0 ? m.trc / delt : m.trc_steps;
  ModelBench b({.nodes = 6, .branches = 15, .storage = 64, .delt = delt});
  int src[3], ph[3], rc[3], sw[3];
  for (int k = 0; k < 3; ++k) src[k] = net_add_rlc(1, 0, k + 1, 0.01 * zb, 0.12 * zb / wb, 0.0, 1.0);
  for (int k = 0; k < 3; ++k) ph[k] = net_add_rlc(1, k + 1, 0, 1.0, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) rc[k] = net_add_rlc(1, k + 1, 0, 1.0, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) sw[k] = net_add_switch(1, k + 1, k + 4, 1.0e6, 1.0e-9, false);
  for (int k = 0; k < 3; ++k) net_add_rlc(1, k + 4, 0, zb, 0.0, 0.0);
  INTERP(1) = true;
  std::vector<double> is;
  const int every = static_cast<int>(std::lround(kLoadStepSample / delt)),
            first = static_cast<int>(std::lround(0.19 / delt));
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetupAdvance;
  b.dynamics_advance = kRunAdvance;
  b.dynamics = [&] {
    for (int k = 0; k < 3; ++k) EBR(src[k], 1) = d.vb() * std::sqrt(2.0) * std::sin(wb * TIME - 0.4 - k * kTwoPi / 3.0);
    if (TIME - DELT < at && at <= TIME)
      for (int s : sw) IORV(s, 1) = swkind::TIMED, SWTHR(s, 1) = at;
    int ss = 1;
    double w = 1.0, te = 0.0;
    PM_MACHINE_RUN(ss, ph[0], ph[1], ph[2], rc[0], rc[1], rc[2], w, te);
  };
  b.output = [&] {
    if (ISTEP >= first && (ISTEP - first) % every == 0) is.push_back(CBR(src[0], 1) / d.ib());
  };
  b.run(static_cast<int>(std::lround(0.3 / delt)));
  EXPECT_FALSE(b.stopped()) << b.stop_name();
  return is;
}

// The stiff solutions of a load-step fixture: the source current every
// millisecond by the step and where in it the load closes; and those of
// the load closed at mid-step, every 0.2 ms of the 10 ms after, by the
// machine's fixture and the step.
using LoadStepReference = std::map<std::pair<double, double>, std::vector<double>>;
LoadStepReference load_step_reference(const std::string& fixture) {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines" / fixture);
  EXPECT_TRUE(in.good()) << fixture;
  LoadStepReference ref;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    double dt = 0.0, at = 0.0, t = 0.0, is = 0.0;
    f >> dt >> at >> t >> is;
    ref[{dt, at}].push_back(is);
  }
  return ref;
}
std::map<std::pair<std::string, double>, std::vector<double>> mid_step_reference() {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) /
                   "tests/fixtures/models/machines/pm_network_load_step_mid.txt");
  EXPECT_TRUE(in.good());
  std::map<std::pair<std::string, double>, std::vector<double>> ref;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string machine;
    double dt = 0.0, t = 0.0, is = 0.0;
    f >> machine >> dt >> t >> is;
    ref[{machine, dt}].push_back(is);
  }
  return ref;
}

// Widens the range [lo, hi] to take v in.
void take_in(double (&range)[2], double v) {
  range[0] = std::min(range[0], v);
  range[1] = std::max(range[1], v);
}

// After a load step the machine is first order in the step: it takes the
// network's voltages at the ends of its step only and integrates as if
// they moved linearly over it, where the network's branches start again at
// the switching, so that across a jump J of its terminal voltage at the
// fraction f of the step its flux misses about (1 / 2 - f) J DELT. The
// largest difference of the source current from the stiff solution
// (tests/reference/pm_machine_network_transient.py) over the 0.1 s after
// the load closes, sampled every millisecond, at f = 0.01 to 0.99 of a
// step, for four machines: the drive; one with R-C branches faster than the
// step; two with the drive's reactances and R-C branches of 5 pu and 3 ms,
// and of 30 pu and 20 ms:
//                          10 us     50 us     100 us    200 us
//   the drive, largest     3.09e-3  1.57e-2   3.09e-2   5.66e-2  (f 0.99)
//     at f = 0.01          2.97e-3  1.32e-2   2.30e-2   3.53e-2
//     at mid-step          8.6e-5   5.2e-5    1.61e-4   5.86e-4
//     every 0.2 ms         1.48e-4  6.22e-4   3.54e-3   2.23e-2
//   the fast R-C, largest  1.88e-3  8.66e-3   1.56e-2   3.00e-2  (f 0.01; 0.99 at 200 us)
//     at mid-step          1.62e-4  1.34e-4   3.18e-4   1.73e-3
//     every 0.2 ms         1.62e-4  9.15e-4   4.72e-3   1.01e-2
//   R-C 5 pu, 3 ms         2.78e-3  1.41e-2   2.77e-2   5.14e-2
//     at mid-step          6.8e-5   6.6e-5    2.15e-4   7.81e-4
//     every 0.2 ms         1.27e-4  6.17e-4   3.30e-3   1.92e-2
//   R-C 30 pu, 20 ms       3.12e-3  1.58e-2   3.12e-2   5.71e-2
//     at mid-step          8.9e-5   5.0e-5    1.54e-4   5.61e-4
//     every 0.2 ms         1.51e-4  6.21e-4   3.56e-3   2.26e-2
// The largest over f is first order for each, 1.5e-2 to 3.2e-2 pu per
// 100 us. At mid-step, where the flux's miss vanishes, the difference
// sampled every millisecond (from a millisecond after the switching) is a
// few per cent of the largest (at most 8.6 %): of the order of the step
// squared above a floor of 5e-5 to 9e-5 where the R-C branches are slow,
// of no single order where they settle within the step. Right after the
// switching it is much larger: sampled every 0.2 ms it is largest within a
// millisecond of the switching, a third of the largest and more at 200 us,
// and where the branches are slow it falls five to six and a half times
// with each halving of the step from 200 to 50 us. Before the network took
// the machine's own response at its terminals, its current lagged the
// solution by a step and the differences were 1.37e-2, 2.6e-2 and 5.1e-2
// (at 0.01 of a step) and 1.1e-3, 4.8e-3 and 2.0e-2 (at half a step) at 50,
// 100 and 200 us.
TEST(PmMachineRun, AfterALoadStepTheDifferenceIsFirstOrderUnlessTheSwitchingFallsMidStep) {
  const auto fine_ref = mid_step_reference();
  // The mid-step difference over the largest, sampled every millisecond,
  // of all four machines; and its shares of the 0.2 ms grid's at 10 and
  // 50 us, at 100 and 200 us; how much it falls with each halving of the
  // step from 200 to 50 us where the branches are slow.
  constexpr double kNone[2] = {std::numeric_limits<double>::infinity(), 0.0};
  double coarse_share[2] = {kNone[0], kNone[1]}, fine_share[2][2] = {{kNone[0], kNone[1]}, {kNone[0], kNone[1]}},
         falls[2] = {kNone[0], kNone[1]};
  for (const LoadStepMachine& m : kLoadStepMachines) {
    SCOPED_TRACE(m.name);
    const LoadStepReference ref = load_step_reference(m.fixture);
    ASSERT_EQ(ref.size(), 24u);
    std::map<double, double> largest, mid, fine;
    std::map<std::pair<double, double>, double> err;  // by step and where in it the load closes
    std::vector<double> steps, fractions;
    for (const auto& [key, want] : ref) {
      const auto [dt, at] = key;
      if (steps.empty() || steps.back() != dt) steps.push_back(dt);
      if (steps.size() == 1) fractions.push_back(at);
      const std::vector<double> is = run_load_step(dt, 0.2 + at * dt, m);
      ASSERT_EQ(is.size(), (want.size() - 1) * kLoadStepEvery + 1) << "DELT " << dt << ", closed at " << at;
      double e = 0.0;
      for (std::size_t k = 10; k < want.size(); ++k) e = std::fmax(e, std::fabs(is[k * kLoadStepEvery] - want[k]));
      RecordProperty(std::string(m.fixture) + " DELT " + std::to_string(dt) + " f " + std::to_string(at),
                     std::to_string(e));
      largest[dt] = std::fmax(largest[dt], e);
      err[key] = e;
      if (at != 0.5) continue;
      mid[dt] = e;
      const auto f = fine_ref.find({m.fixture, dt});
      ASSERT_NE(f, fine_ref.end()) << "DELT " << dt;
      ASSERT_EQ(f->second.size(), kLoadStepFine[1] - kLoadStepFine[0]);
      std::size_t at_most = 0;
      for (std::size_t k = kLoadStepFine[0]; k < kLoadStepFine[1]; ++k) {
        const double d = std::fabs(is[k] - f->second[k - kLoadStepFine[0]]);
        if (d > fine[dt]) fine[dt] = d, at_most = k;
      }
      EXPECT_LT(load_step_time(at_most), 0.202 + 1e-9) << "DELT " << dt << ": largest every 0.2 ms";
    }
    // The largest over where the switching falls, first order: per 100 us
    // of the step, and from one step to the next twice as long. At
    // mid-step, sampled every millisecond, a tenth of it at most.
    for (const auto& [dt, e] : largest) {
      const double x = dt / 100.0e-6;
      EXPECT_GT(e, m.lo * x) << "DELT " << dt;
      EXPECT_LT(e, m.hi * x) << "DELT " << dt;
      EXPECT_LT(mid[dt], 0.1 * e) << "DELT " << dt << " at mid-step";
      if (&m == &kLoadStepMachines[0]) {
        EXPECT_LT(mid[dt], 1e-4 + 1.5e-4 * x * x) << "DELT " << dt << " at mid-step";
      }
      take_in(coarse_share, mid[dt] / e);
      take_in(fine_share[dt > 50.0e-6 ? 1 : 0], fine[dt] / e);
    }
    const double first = largest[100.0e-6] / largest[50.0e-6];
    EXPECT_GT(first, 1.6) << "first order";
    EXPECT_LT(first, 2.4) << "first order";
    if (m.slow()) {
      EXPECT_GT(mid[200.0e-6] / mid[100.0e-6], 3.5) << "second order at mid-step";
      for (const double dt : {50.0e-6, 100.0e-6}) take_in(falls, fine[2.0 * dt] / fine[dt]);
    }
    // The largest over where the load closes as docs/accuracy.md gives it:
    // the drive's where it closes near the step's end, and near its start,
    // and at mid-step; the other machines'.
    ASSERT_EQ(steps.size(), 4u);
    ASSERT_EQ(fractions.size(), 6u);
    const bool drive = &m == &kLoadStepMachines[0];
    std::vector<DocFigure> doc, at_mid;
    if (drive) {
      doc = doc_figures(
          "docs/accuracy.md",
          "| the same | the same network, a load of 1 pu closed by a switch anywhere in a step (at {}, {}, "
          "{}, {}, {} and {} of it) | {}, {}, {}, {} us | the largest over where the switch closes, first "
          "order: source current between {} x and {} x pu off (measured {}, {}, {}, {}, at {} of a step; at "
          "{} of a step {}, {}, {}, {}) |");
      ASSERT_EQ(doc.size(), 22u);
      EXPECT_TRUE(holds(doc, 0, {fractions[0], fractions[1], fractions[2], fractions[3], fractions[4], fractions[5]}));
      for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_TRUE(quotes(doc[12 + c], err[{steps[c], doc[16].value}])) << "DELT " << steps[c];
        EXPECT_TRUE(quotes(doc[18 + c], err[{steps[c], doc[17].value}])) << "DELT " << steps[c];
      }
      at_mid = doc_figures("docs/accuracy.md",
                           "| the same | the load closed at mid-step | {}, {}, {}, {} us | sampled every millisecond, "
                           "within {} + {} x² pu and a tenth of the largest, second order above a floor (measured {}, "
                           "{}, {}, {}); sampled every 0.2 ms, {}, {}, {}, {} |");
      ASSERT_EQ(at_mid.size(), 14u);
      EXPECT_TRUE(holds(at_mid, 0, {steps[0] * 1e6, steps[1] * 1e6, steps[2] * 1e6, steps[3] * 1e6, 1e-4, 1.5e-4}));
      at_mid.erase(at_mid.begin(), at_mid.begin() + 6);
    } else {
      // The machine's rating, which the rows of the same form tell apart
      // by, written as the row writes it.
      std::ostringstream rating;
      rating << m.v << " kV, " << m.s << " MVA";
      doc = doc_figures("docs/accuracy.md",
                        "| permanent-magnet machine (" + rating.str() +
                            ", Xl {}), phase branches of {} pu, R-C branches of {} pu and {} " +
                            (m.slow() ? "ms" : "steps") +
                            " | the same load step, anywhere in a step | {}, {}, {}, {} us | the largest between {} x "
                            "and {} x pu, first order (measured {}, {}, {}, {}); at mid-step, sampled every "
                            "millisecond, within a tenth of it, " +
                            (m.slow() ? "second order above a floor" : "of no single order") +
                            " (measured {}, {}, {}, {}); sampled every 0.2 ms, {}, {}, {}, {} |");
      ASSERT_EQ(doc.size(), 22u);
      EXPECT_TRUE(holds(doc, 0, {m.xl, m.rph, m.rrc, m.slow() ? m.trc * 1e3 : m.trc_steps}));
      at_mid.assign(doc.begin() + 14, doc.end());
    }
    // In every row the steps stand after the circuit's data (the seventh
    // figure of the drive's, the fifth of the others'), then the bounds and
    // the largest measured at each step.
    const std::size_t s0 = drive ? 6 : 4;
    EXPECT_TRUE(holds(doc, s0, {steps[0] * 1e6, steps[1] * 1e6, steps[2] * 1e6, steps[3] * 1e6, m.lo, m.hi}));
    for (std::size_t c = 0; c < 4; ++c) {
      EXPECT_TRUE(quotes(doc[s0 + 6 + c], largest[steps[c]])) << "DELT " << steps[c];
      EXPECT_TRUE(quotes(at_mid[c], mid[steps[c]])) << "DELT " << steps[c] << " at mid-step";
      EXPECT_TRUE(quotes(at_mid[4 + c], fine[steps[c]])) << "DELT " << steps[c] << " at mid-step, every 0.2 ms";
    }
  }
  const auto said = doc_figures(
      "docs/accuracy.md",
      "Sampled every millisecond from a millisecond after the switching, as the rows below are, it is {} to {} % of "
      "the largest on their four machines at every step, of the order of the step squared above a floor where the "
      "machine's branches are slow against the step and of no single order where they settle within it. Right after "
      "the switching it is larger: sampled every 0.2 ms over the 10 ms after it, it is largest within 2 ms of the "
      "switching, {} to {} % of the largest at 10 and 50 us and {} to {} % at 100 and 200 us, falling {} to {} "
      "times with each halving of the step from 200 to 50 us where the machine's branches are slow.");
  ASSERT_EQ(said.size(), 8u);
  const double* ranges[4] = {coarse_share, fine_share[0], fine_share[1], falls};
  for (int k = 0; k < 8; ++k) {
    EXPECT_TRUE(quotes(said[k], (k < 6 ? 100.0 : 1.0) * ranges[k / 2][k % 2])) << "figure " << k + 1;
  }
}

// The drive behind 0.01 + j0.12 pu, an inductive network, or with its
// terminals open (no network but its own branches), at the step delt for
// `seconds`: phase branches of rph pu, its R-C branches of rrc pu and trc
// steps beside them (from each terminal to ground) or between the phases
// (A-B, B-C, C-A). Its zero sequence, which a balanced network leaves to the
// rounding, starts at 1e-3 pu. With `given` the phase branches are set back
// to rph after time zero, as the data asked. With `neutral` the phase
// branches (and R-C branches beside them) end at a neutral node grounded
// through 1e-6 base impedances instead of at ground: the machine's current
// then lags the solution by a step, which its branches must make up. The
// largest terminal voltage (pu; infinite once off the numbers), whether
// the solution stopped, the messages and the phase branches' conductance
// of the first step (pu).
struct Interface {
  double vmax = 0.0, g = 0.0;
  bool stopped = false;
  std::vector<NonstdMessage> said;
  bool runs_away() const { return stopped || !(vmax < 100.0); }
};
struct InterfaceRun {
  double rph = 0.0, rrc = 0.0, trc = 0.0;
  bool between = false, given = false, open = false, neutral = true;
  double seconds = 0.1;
};
Interface run_interface(double delt, const InterfaceRun& c) {
  DriveData d;
  const double zb = d.vb() / d.ib(), wb = kTwoPi * d.f;
  d.rph = c.rph * zb, d.rrc = c.rrc, d.trc = c.trc;
  ModelBench b({.nodes = 4, .branches = 10, .storage = 64, .delt = delt});
  int src[3] = {}, ph[3], rc[3];
  const int n0 = c.neutral ? 4 : 0;
  if (!c.open)
    for (int k = 0; k < 3; ++k) src[k] = net_add_rlc(1, 0, k + 1, 0.01 * zb, 0.12 * zb / wb, 0.0, 1.0);
  for (int k = 0; k < 3; ++k) ph[k] = net_add_rlc(1, k + 1, n0, 1.0, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) rc[k] = net_add_rlc(1, k + 1, c.between ? (k + 1) % 3 + 1 : n0, 1.0, 0.0, 0.0);
  net_add_rlc(1, 4, 0, 1.0e-6 * zb, 0.0, 0.0);
  Interface r;
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetupAdvance;
  b.dynamics_advance = kRunAdvance;
  b.dynamics = [&] {
    if (ISTEP == 0) STORF(1 + 6) = 1.0e-3;
    if (ISTEP == 1) {
      r.g = GEQ(ph[0], 1) * zb;
      if (c.given)
        for (int p : ph) VARR_SET(1, p, d.rph);
    }
    if (!c.open)
      for (int k = 0; k < 3; ++k)
        EBR(src[k], 1) = d.vb() * std::sqrt(2.0) * std::sin(wb * TIME - 0.4 - k * kTwoPi / 3.0);
    int ss = 1;
    double w = 1.0, te = 0.0;
    PM_MACHINE_RUN(ss, ph[0], ph[1], ph[2], rc[0], rc[1], rc[2], w, te);
  };
  b.output = [&] { r.vmax = std::fmax(r.vmax, std::fabs(VNODE(1, 1) / d.vb())); };
  b.start(static_cast<int>(std::lround(c.seconds / delt)));
  while (b.step() && !r.runs_away()) {
  }
  r.stopped = b.stopped();
  r.said = b.nonstd();
  return r;
}

// The warning of phase branches given rph pu (0: none) of the drive at the
// step delt, where the interface needs the conductance gneed (pu) and is
// held at gheld.
std::string interface_warning(double rph, double delt, double gneed, double gheld) {
  const double zb = DriveData().vb() / DriveData().ib();
  std::string want;
  ffmt::put_printf(want, "PM_MACHINE: Rph = %.6g ohm", rph * zb);
  ffmt::put_printf(want, " at the step %.6g s ", delt);
  if (rph > 0.0) {
    ffmt::put_printf(want, "is held at %.6g ohm: the machine's current follows the solved voltages a step late,",
                     zb / gheld);
    ffmt::put_printf(want, " and above %.6g ohm its R-C branches do not make up the lag", zb / gneed);
    return want +
           ", which then grows without bound where the network leaves its terminals open or meets them through"
           " large inductances only";
  }
  want +=
      "leaves the phase branches without conductance: the machine's current follows the solved voltages a step"
      " late, and its R-C branches do not make up the lag, which grows without bound where the network leaves its"
      " terminals open or meets them through large inductances only; left so (Rph";
  ffmt::put_printf(want, " <= %.6g ohm makes it up on every network)", zb / gneed);
  return want;
}

// Where its phase branches end at a neutral node, not at ground, the
// machine's current follows the solved voltages a step late; its
// phase branches and its R-C branches beside them must make up its
// companion conductance, wb DELT / 2 Xl and a little less for its
// resistance in the zero sequence (the leakage Xl 0.08 is its smallest
// reactance). Then the machine feeds no energy into any network; otherwise
// it feeds the network without bound where that leaves its terminals open
// or meets them through large inductances only (a network of small
// inductances leaves that only at the step's alternation). What the
// interface needs comes from the spectral radius of the zero sequence's
// step (tests/reference/pm_machine_interface_bound.py): an R-C branch of
// Rrc pu and a time constant of about a third of a step or more makes up
// 1 / 2 Rrc, the capacitor short at the step's alternation; a faster one
// makes up less. On the model's ordinary data (phase branches of 100 pu)
// behind an inductive source at 10, 50, 100 and 200 us: R-C branches of
// 1 pu and 2 steps make up the lag at every step, and nothing is said or
// changed; R-C branches of 20 pu and 1000 steps make it up at 10 us only,
// so that from 50 us on the phase branches given run away and are held,
// with the warning; R-C branches between the phases make up nothing in the
// zero sequence; R-C branches of 2 pu and 0.3 steps make it up up to 50 us,
// and of 0.1 steps not even at 10 us. Without phase-branch conductance
// (Rph 0) the machine is left so, with the warning, where its R-C branches
// do not make up the lag. Held, the run stays bounded; as given, it runs
// away with its terminals open. The same machine on phase branches to
// ground, where the network takes its own response, has no lag: nothing
// is said in any of these cases, and every run stays bounded, with its
// terminals open too.
TEST(PmMachineRun, TheInterfaceIsHeldAndWarnedOfOnlyWhereItsRcBranchesLeaveTheLag) {
  const struct {
    double rph, rrc, trc;
    bool between;
  } cases[] = {{100.0, 1.0, 2.0, false},   {100.0, 20.0, 1000.0, false}, {100.0, 1.0, 2.0, true},
               {0.0, 20.0, 1000.0, false}, {100.0, 2.0, 0.3, false},     {100.0, 2.0, 0.1, false}};
  for (const auto& c : cases) {
    for (const double delt : {10.0e-6, 50.0e-6, 100.0e-6, 200.0e-6}) {
      SCOPED_TRACE(testing::Message() << "Rph " << c.rph << " pu, R-C " << c.rrc << " pu, " << c.trc << " steps"
                                      << (c.between ? " between the phases" : "") << ", DELT " << delt);
      const double rrc = c.between ? 0.0 : c.rrc, trc = c.between ? 0.0 : c.trc;
      const double gneed = interface_bound().need("drive", delt, rrc, trc);
      const bool short_of = gneed > (c.rph > 0.0 ? 1.0 / c.rph : 0.0);
      const InterfaceRun run{.rph = c.rph, .rrc = c.rrc, .trc = c.trc, .between = c.between};
      // On phase branches to ground the network takes the machine's own
      // response: nothing lags, nothing is said, and the run stays bounded
      // with the terminals open too.
      InterfaceRun grounded = run;
      grounded.neutral = false;
      const Interface own = run_interface(delt, grounded);
      EXPECT_TRUE(own.said.empty()) << own.said.front().text();
      EXPECT_FALSE(own.runs_away()) << own.vmax;
      grounded.open = true;
      grounded.seconds = 0.3;
      EXPECT_FALSE(run_interface(delt, grounded).runs_away()) << "own response, terminals open";
      const Interface r = run_interface(delt, run);
      if (!short_of) {
        EXPECT_TRUE(r.said.empty());
        EXPECT_NEAR(r.g, c.rph > 0.0 ? 1.0 / c.rph : 0.0, 1e-12);
        EXPECT_FALSE(r.runs_away()) << r.vmax;
        continue;
      }
      ASSERT_EQ(r.said.size(), 1u);
      const double gheld = interface_bound().held("drive", delt, rrc, trc);
      EXPECT_EQ(r.said[0].text(), interface_warning(c.rph, delt, gneed, gheld));
      if (c.rph > 0.0) {
        EXPECT_NEAR(r.g, gheld, 1e-9 * gheld);
        EXPECT_FALSE(r.runs_away()) << r.vmax;
        InterfaceRun open = run;
        open.open = true;
        open.seconds = 0.3;
        EXPECT_FALSE(run_interface(delt, open).runs_away()) << "held, terminals open";
        open.given = true;
        EXPECT_TRUE(run_interface(delt, open).runs_away()) << "as given, terminals open";
      } else {
        EXPECT_EQ(r.g, 0.0);
        EXPECT_TRUE(r.runs_away());
      }
    }
  }
}

// Without phase-branch conductance, R-C branches of 2 pu beside the drive's
// phases (to a neutral node), from 0.1 to 0.4 steps and of 2 steps, with
// its terminals open:
// at 0.97 of the step from which the reference's spectral radius passes 1
// (4.9, 24, 74 and 107 us for 0.1, 0.2, 0.3 and 0.4 steps, 107 us for 2
// steps) nothing is said and the run stays bounded for 0.2 s; at 1.03 of
// it the warning comes, naming the largest phase-branch resistance that
// would make up the lag, and the run runs away. Before, an R-C branch
// faster than half a step was taken to make up min(1/2, 2 Trc^2) / Rrc, a
// third of what a branch of 0.3 steps does (its warning came from 38 us).
// On phase branches to ground, its own response taken, nothing is said
// and the run stays bounded at every one of these steps.
TEST(PmMachineRun, WithoutPhaseConductanceItIsWarnedOfExactlyWhereItsFastRcBranchesLetItRunAway) {
  const auto& edges = interface_bound().edges;
  ASSERT_EQ(edges.size(), 5u);
  constexpr double kRrc = 2.0, kBelow = 0.97, kAbove = 1.03;
  for (const auto& e : edges) {
    for (const double f : {kBelow, kAbove}) {
      const double delt = f * e.dtstar;
      SCOPED_TRACE(testing::Message() << "R-C of " << e.trc << " steps, DELT " << delt << " (" << f << " of "
                                      << e.dtstar << ")");
      const Interface r = run_interface(delt, {.rrc = kRrc, .trc = e.trc, .open = true, .seconds = 0.2});
      const Interface own =
          run_interface(delt, {.rrc = kRrc, .trc = e.trc, .open = true, .neutral = false, .seconds = 0.2});
      EXPECT_TRUE(own.said.empty()) << "phase branches to ground";
      EXPECT_FALSE(own.runs_away()) << "phase branches to ground: " << own.vmax;
      // The reference's zero sequence dies away, or grows from the 1e-3 pu
      // it starts at by far more than the 1e5 to the run's limit.
      if (f < 1.0) {
        EXPECT_LT(e.r97, 1.0);
      } else {
        EXPECT_GT(std::pow(e.r103, 0.2 / delt), 1e8);
      }
      if (f < 1.0) {
        EXPECT_TRUE(r.said.empty()) << r.said.front().text();
        EXPECT_FALSE(r.runs_away()) << r.vmax;
        continue;
      }
      ASSERT_EQ(r.said.size(), 1u);
      EXPECT_EQ(r.said[0].text(), interface_warning(0.0, delt, e.g103, 0.0));
      EXPECT_TRUE(r.runs_away()) << r.vmax;
    }
  }
  const auto doc =
      doc_figures("docs/accuracy.md",
                  "| the same | terminals open, no phase-branch conductance, R-C branches of {} pu and {} "
                  "to {} steps to a neutral node | at {} and {} of the step where the machine runs away ({} "
                  "us for {} steps) |");
  ASSERT_EQ(doc.size(), 7u);
  const auto [fastest, slowest] =
      std::minmax_element(edges.begin(), edges.end(), [](const auto& a, const auto& b) { return a.trc < b.trc; });
  EXPECT_TRUE(holds(doc, 0, {kRrc, fastest->trc, slowest->trc, kBelow, kAbove}));
  const auto quoted = std::find_if(edges.begin(), edges.end(), [&](const auto& e) { return e.trc == doc[6].value; });
  ASSERT_NE(quoted, edges.end()) << "no R-C branch of " << doc[6].text << " steps";
  EXPECT_TRUE(quotes(doc[5], quoted->dtstar * 1e6));
}

TEST(PmMachineRun, AtZeroSpeedTheAngleAndVoltagesStand) {
  ModelBench b({.nodes = 3, .branches = 6, .storage = 64});
  PmBranches br;
  br.add();
  PmData d;
  double te = 0.0;
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetupAdvance;
  b.dynamics_advance = kRunAdvance;
  b.dynamics = [&] {
    VNODE(1, 1) = 1.0, VNODE(2, 1) = -0.5, VNODE(3, 1) = -0.5;
    br.run(0.0, te);
  };
  b.solve = false;
  b.run(50);
  ASSERT_FALSE(b.stopped());
  EXPECT_EQ(STORF(1), 0.0);
  // A d.c. voltage on the d axis (transform angle -pi/2) drives the d axis
  // alone: the q-axis currents stay zero.
  EXPECT_GT(std::fabs(STORF(5)), 0.01);
  EXPECT_NEAR(STORF(6), 0.0, 1e-12);
  EXPECT_NEAR(STORF(9), 0.0, 1e-12);
}

// The data lines of the one-routine form equivalent to PmData: the base
// current and frequency themselves, the magnetising reactances, and the
// magnet flux with the factor sqrt 2 the argument form applies. The first
// line runs on into the next, as a list read does without a slash.
std::string file_lines(const PmData& d, double rn = 2000.0) {
  std::ostringstream o;
  o.precision(17);
  o << "! permanent-magnet machine\n"
    << d.v << ' ' << d.ib() << "\n"
    << kTwoPi * d.f << "\n"
    << d.xd << ' ' << d.xq << ' ' << d.xd - d.xl << ' ' << d.xq - d.xl << ' ' << d.xkd << ' ' << d.xkq << ' ' << d.xl
    << "\n"
    << d.ra << ' ' << d.rkd << ' ' << d.rkq << "\n"
    << std::sqrt(2.0) * d.psi << "\n"
    << rn << "\n"
    << d.rrc << ' ' << d.trc << "\n";
  return o.str();
}

void open_data(const std::string& text) { open_machine_data("pm.dat", text); }
void close_data() { close_machine_data(); }

// Both forms side by side on the same ideal balanced voltages: the same
// torque and d-q currents; on zero voltage (a terminal short circuit) the
// node form's Norton current is the branch form's history current turned
// into an injection.
TEST(PmMachineFile, MatchesTheArgumentFormOnTheSameVoltages) {
  ScratchDir dir;
  PmData d;
  // One entry for each of the two runs: each time-zero step reads the next.
  open_data(file_lines(d) + file_lines(d));
  for (const double vpk : {std::sqrt(2.0) * 1.1, 0.0}) {
    SCOPED_TRACE(testing::Message() << "voltage " << vpk);
    ModelBench b({.nodes = 3, .branches = 9, .storage = 64});
    PmBranches br;
    br.add();
    int node[3] = {1, 2, 3};
    int rc[3] = {net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0), net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0),
                 net_add_rlc(1, 3, 0, 1.0, 0.0, 0.0)};
    const double wb = kTwoPi * d.f;
    int checked = 0;
    b.setup = [&] { d.setup(); };
    b.setup_advance = kSetupAdvance;
    b.dynamics_advance = kRunAdvance + Advance{.storf = 30};
    b.dynamics = [&] {
      for (int k = 0; k < 3; ++k) VNODE(k + 1, 1) = d.vb() * vpk * std::sin(wb * TIME + 0.4 - k * kTwoPi / 3.0);
      double te1 = 0.0, te2 = 0.0, w = 0.98;
      br.run(w, te1);
      double c0[3];
      for (int k = 0; k < 3; ++k) c0[k] = CNORTON(k + 1, 1);
      PM_MACHINE(br.ss, node, rc[0], rc[1], rc[2], w, te2);
      EXPECT_NEAR(te2, te1, 1e-9);
      for (int k = 0; k < 5; ++k) EXPECT_NEAR(STORF(11 + 21 + k), STORF(1 + 4 + k), 1e-9) << "current " << k;
      if (vpk == 0.0) {
        const int bs[3] = {br.a, br.b, br.c};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(CNORTON(k + 1, 1) - c0[k], -CCBR(bs[k], 1), 1e-9);
      }
      ++checked;
    };
    b.solve = false;
    b.run(400);
    EXPECT_FALSE(b.stopped()) << b.stop_name();
    EXPECT_EQ(checked, 401);
    EXPECT_GT(std::fabs(STORF(11 + 21)), 0.01);
    if (vpk != 0.0) {
      // Only the node form's three R-C branches and terminal entries.
      EXPECT_EQ(NHARM, 9 + 6);
      EXPECT_TRUE(NORTONFLAG(2, 1));
    }
  }
  close_data();
}

TEST(PmMachineFile, BadDataAndTerminalsStop) {
  ScratchDir dir;
  PmData d;
  const double xl = 1.0 - std::ldexp(1.0, -20);
  const double edge = 1.0e-10 + std::ldexp(1.0, -40);
  const double m = 1.0 - xl;
  auto lines = [&](double xkd, double xkq, double rn) {
    std::ostringstream o;
    o.precision(17);
    o << "10 0.57735 314.159\n1 1 " << m << ' ' << m << ' ' << xkd << ' ' << xkq << ' ' << xl
      << "\n0.01 0.02 0.03\n1.4\n"
      << rn << "\n100 5\n";
    return o.str();
  };
  struct Case {
    const char* text;
    bool console;
    double xkd, xkq, rn;
    int ss, node0;
  } const cases[] = {
      {"Unrealistic D axis data", true, edge, 1.0, 10.0, 1, 1},
      {"Unrealistic Q axis data", true, 1.0, edge, 10.0, 1, 1},
      {"Unrealistic Norton resistance", true, 1.0, 1.0, 0.0, 1, 1},
      {"Machine terminal node or branch number out of range", false, 1.0, 1.0, 10.0, 1, 4},
      {"Machine terminal node or branch number out of range", false, 1.0, 1.0, 10.0, 1, -1},
      {"Machine terminal node or branch number out of range", false, 1.0, 1.0, 10.0, 0, 1},
      {"Machine terminal node or branch number out of range", false, 1.0, 1.0, 10.0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " ss " << c.ss << " node " << c.node0);
    open_data(lines(c.xkd, c.xkq, c.rn));
    ModelBench b({.nodes = 3, .branches = 3, .storage = 64});
    const int rc = net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    int ss = c.ss, node[3] = {c.node0, 2, 3}, r = rc;
    b.dynamics = [&] {
      SETCOMPID(2, 42);
      double w = 1.0, te = 0.0;
      PM_MACHINE(ss, node, r, r, r, w, te);
    };
    b.solve = false;
    b.run(1);
    if (c.console) {
      EXPECT_TRUE(b.stopped());
      EXPECT_EQ(b.stop_name(), "PM_MACHINE");
      EXPECT_TRUE(b.printed(c.text));
    } else {
      EXPECT_TRUE(stopped_with_message(b, "PM_MACHINE", c.text, 2, 42));
    }
    close_data();
  }
}

// A step of 2^-14 s at a base frequency of 2^15 rad/s makes h exactly 1,
// and Ra = -Xl then zeroes the zero-sequence row of I - M1.
TEST(PmMachineFile, ASingularStepMatrixStops) {
  ScratchDir dir;
  open_data("10 0.5 32768\n1 0.6 0.9 0.5 1.05 0.65 1\n-1 0.02 0.03\n1.4\n2000\n100 5\n");
  ModelBench b({.nodes = 3, .branches = 3, .storage = 64, .delt = std::ldexp(1.0, -14)});
  int rc[3] = {net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0), net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0),
               net_add_rlc(1, 3, 0, 1.0, 0.0, 0.0)};
  int ss = 1, node[3] = {1, 2, 3};
  b.dynamics = [&] {
    double w = 1.0, te = 0.0;
    PM_MACHINE(ss, node, rc[0], rc[1], rc[2], w, te);
  };
  b.solve = false;
  b.run(1);
  EXPECT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "PM_MACHINE");
  EXPECT_TRUE(b.printed("Singular matrix."));
  close_data();
}

// A phase on node 0 reads zero voltage and gets neither an injection nor
// a registry entry; the others work as usual.
TEST(PmMachineFile, AnUnconnectedPhaseIsLeftOut) {
  ScratchDir dir;
  PmData d;
  open_data(file_lines(d));
  ModelBench b({.nodes = 3, .branches = 3, .storage = 64});
  int rc[3] = {net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0), net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0),
               net_add_rlc(1, 3, 0, 1.0, 0.0, 0.0)};
  int ss = 1, node[3] = {1, 0, 3};
  b.dynamics = [&] {
    double w = 1.0, te = 0.0;
    for (int k = 1; k <= 3; ++k) CNORTON(k, 1) = GNORTON(k, 1) = 0.0;
    VNODE(1, 1) = 3.0;
    VNODE(2, 1) = 99.0;  // not read
    VNODE(3, 1) = -3.0;
    PM_MACHINE(ss, node, rc[0], rc[1], rc[2], w, te);
    EXPECT_EQ(GNORTON(2, 1), 0.0);
    EXPECT_EQ(CNORTON(2, 1), 0.0);
    // Rn 2000 ohm is above what the interface needs at 50 us: the
    // conductance is the companion one of the machine's zero sequence less
    // 0.99 of the 1 / 2 Rrc its R-C branches to ground make up, as the
    // reference gives it, over the base impedance.
    const double gheld = interface_bound().held("small", 50.0e-6, d.rrc, d.trc);
    EXPECT_NEAR(GNORTON(1, 1), gheld / (d.vb() / d.ib()), 1e-12 * GNORTON(1, 1));
  };
  b.dynamics_advance = {.storf = 30};
  b.solve = false;
  b.run(20);
  EXPECT_FALSE(b.stopped());
  EXPECT_EQ(NHARM, 3 + 2);
  EXPECT_FALSE(NORTONFLAG(2, 1));
  EXPECT_NE(STORF(22), 0.0);
  close_data();
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
