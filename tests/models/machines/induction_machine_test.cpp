#include "models/machines/induction_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/machines/induction_machine_equations.h"
#include "tests/models/machines/induction_machine_data.h"
#include "tests/models/machines/machine_data_file.h"
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kWb = 314.1592653589793;

using induction_machine_data::ImData;

// Balanced positive-sequence voltage of peak sqrt 2 pu on nodes 1, 2, 3.
void rated_voltage(const ImData& d, double scale = 1.0) {
  for (int k = 0; k < 3; ++k)
    VNODE(k + 1, 1) = scale * d.vb() * std::sqrt(2.0) * std::cos(d.wb * TIME - k * kTwoPi / 3.0);
}

// The branch form's network: stator branches 1..3 and damping branches
// 4..6 from nodes 1, 2, 3 to ground.
struct BranchMachine {
  int ss = 1, s[3] = {}, dmp[3] = {}, r[3] = {}, rd[3] = {};
  void add() {
    for (int k = 0; k < 3; ++k) s[k] = net_add_rlc(1, k + 1, 0, 1.0, 0.0, 0.0);
    for (int k = 0; k < 3; ++k) dmp[k] = net_add_rlc(1, k + 1, 0, 1.0, 0.0, 0.0);
  }
  // With the damping branches as the case data would give them: 20 Zbase
  // (ohm) in series with DELT / (2C) = Zbase.
  void add_damped(double zb) {
    const double cs = 1.0e6 * DELT / (2.0 * zb);
    for (int k = 0; k < 3; ++k) s[k] = net_add_rlc(1, k + 1, 0, 1.0, 0.0, 0.0);
    for (int k = 0; k < 3; ++k) dmp[k] = net_add_rlc(1, k + 1, 0, 20.0 * zb, 0.0, cs);
  }
  void run(double speed, int mode, double tm) {
    INDUCMC_RUN(ss, s[0], s[1], s[2], dmp[0], dmp[1], dmp[2], r[0], r[1], r[2], rd[0], rd[1], rd[2], speed, mode, tm);
  }
};

constexpr Advance kSetup{.rtcf = 67, .rtci = 1};
constexpr Advance kBranchRun{.stor = 77, .rtcf = 67, .rtci = 1};
constexpr Advance kNodeRun{.stor = 140, .storf = 14};

struct TorqueRef {
  int n;
  double slip, te, current;
};

// The reference's rows: circuits, slip, torque, RMS current; then the free rotor's
// running point: circuits, load, damping, slip, torque.
std::vector<std::vector<double>> reference_rows() {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) /
                   "tests/fixtures/models/machines/induction_torque_slip.txt");
  EXPECT_TRUE(in.good());
  std::vector<std::vector<double>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::vector<double> row;
    for (double v = 0.0; s >> v;) row.push_back(v);
    out.push_back(row);
  }
  return out;
}

std::vector<TorqueRef> torque_reference() {
  std::vector<TorqueRef> out;
  for (const auto& r : reference_rows())
    if (r.size() == 4) out.push_back({static_cast<int>(r[0]), r[1], r[2], r[3]});
  return out;
}

// The branch form at an imposed speed on ideal rated voltage: the torque
// of the last step and the stator current over the last period against
// the equivalent circuit. With speed mode 1 the torque that holds the
// speed is the electrical torque less the damping. The locked rotor keeps
// a slowly decaying offset flux (the magnetising inductance over the
// parallel resistances, over a second) whose torque ripple beats at the
// supply frequency: its torque is the mean over the last period.
TEST(InductionMachineForms, TorqueAndCurrentAgainstSlipMatchTheEquivalentCircuit) {
  const auto ref = torque_reference();
  ASSERT_EQ(ref.size(), 10u);
  constexpr int kPer = 1000;  // steps of 20 us in a period of 50 Hz
  for (const TorqueRef& t : ref) {
    SCOPED_TRACE(testing::Message() << "circuits " << t.n << " slip " << t.slip);
    ImData d = t.n == 2 ? ImData::single() : ImData::double_cage();
    const int mode = t.slip == 0.1 ? 1 : 2;
    const bool locked = t.slip == 1.0;
    d.d = 0.05;
    ModelBench b({.nodes = 3, .branches = 6, .storage = 400, .delt = 20.0e-6});
    BranchMachine m;
    m.add();
    std::vector<double> ia, te;
    b.setup = [&] { d.setup(); };
    b.setup_advance = kSetup;
    b.dynamics_advance = kBranchRun;
    b.dynamics = [&] {
      rated_voltage(d);
      m.run(1.0 - t.slip, mode, 0.7);
      // Phase a's current (pu) at the time of the voltage: the machine's
      // history current less its companion term, without the ramp.
      ia.push_back((CCBR(m.s[0], 1) + RTCF(23) * VNODE(1, 1)) / d.ib());
      te.push_back(STOR(61));
    };
    b.solve = false;
    b.run(75 * kPer);
    ASSERT_FALSE(b.stopped());
    const double tmean = std::accumulate(te.end() - kPer, te.end(), 0.0) / kPer;
    if (locked) {
      EXPECT_NEAR(tmean, t.te, 1e-2 * t.te);
    } else {
      EXPECT_NEAR(te.back(), t.te, 1e-4 * std::fabs(t.te));
      EXPECT_NEAR(tmean, te.back(), 1e-7 * std::fabs(t.te)) << "a steady torque";
    }
    EXPECT_NEAR(std::abs(phasor_of(ia, kPer, 1)), std::sqrt(2.0) * t.current,
                (locked ? 1e-3 : 1e-4) * std::sqrt(2.0) * t.current);
    EXPECT_EQ(STOR(71), 1.0 - t.slip);
    EXPECT_NEAR(STOR(70), mode == 1 ? te.back() - d.d * (1.0 - t.slip) : 0.7, 1e-12);
  }
}

// A free rotor started from rest under a load torque and damping settles
// where the equivalent circuit's torque meets them.
TEST(InductionMachineForms, FreeRotorSettlesAtTheRunningPoint) {
  const auto rows = reference_rows();
  ASSERT_EQ(rows.back().size(), 5u);
  const double tm = rows.back()[1], damping = rows.back()[2], slip = rows.back()[3], te = rows.back()[4];
  ImData d;
  d.j = 0.05;
  d.d = damping;
  ModelBench b({.nodes = 3, .branches = 6, .storage = 400, .delt = 20.0e-6});
  BranchMachine m;
  m.add();
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetup;
  b.dynamics_advance = kBranchRun;
  b.dynamics = [&] {
    rated_voltage(d);
    m.run(0.0, 0, tm);
  };
  b.solve = false;
  b.run(100000);
  ASSERT_FALSE(b.stopped());
  EXPECT_NEAR(STOR(23), 1.0 - slip, 1e-5);
  EXPECT_NEAR(STOR(61), te, 1e-4 * te);
  EXPECT_NEAR(STOR(62), 0.0, 1e-6) << "no acceleration left";
  EXPECT_EQ(STOR(70), tm);
}

// Node and branch form side by side on the same ideal voltages, a free
// rotor starting from rest: the same torque, speed and currents.
TEST(InductionMachineForms, NodeAndBranchFormsAgree) {
  for (const bool wound : {false, true}) {
    SCOPED_TRACE(wound ? "wound rotor" : "cage");
    ScratchDir dir;
    ImData d = ImData::double_cage();
    d.n = 0.8;
    open_machine_data("im.dat", d.lines());
    ModelBench b({.nodes = 6, .branches = 12, .storage = 400, .delt = 20.0e-6});
    BranchMachine m;
    m.add();
    int rnode[3] = {};
    if (wound)
      for (int k = 0; k < 3; ++k) {
        rnode[k] = k + 4;
        m.r[k] = net_add_rlc(1, k + 4, 0, 1.0, 0.0, 0.0);
        m.rd[k] = net_add_rlc(1, k + 4, 0, 1.0, 0.0, 0.0);
      }
    b.setup = [&] { d.setup(); };
    b.setup_advance = kSetup;
    b.dynamics_advance = kBranchRun + kNodeRun;
    int checked = 0;
    b.dynamics = [&] {
      rated_voltage(d);
      for (int k = 0; k < 3; ++k)
        VNODE(k + 4, 1) = wound ? 0.05 * d.vb() * std::cos(0.05 * d.wb * TIME + k * kTwoPi / 3.0) : 0.0;
      m.run(1.0, 0, 0.5);
      INDUCMC(1, 1, 2, 3, 0, rnode[0], rnode[1], rnode[2], 1.0, 0, 0.5, d.m);
      // Branch block slots 1..77, node block 78..: state 21.. of it.
      for (int k = 1; k <= 35; ++k) ASSERT_NEAR(STOR(77 + 20 + k), STOR(k), 1e-10) << "state slot " << k;
      EXPECT_NEAR(STOR(77 + 81), STOR(61), 1e-10);
      EXPECT_NEAR(STOR(77 + 137), STOR(71), 1e-10);
      ++checked;
    };
    b.solve = false;
    b.run(10000);
    EXPECT_FALSE(b.stopped()) << b.stop_name();
    EXPECT_EQ(checked, 10001);
    EXPECT_GT(STOR(71), 0.05) << "the rotor has started";
    // The damping branches are the same: 20 Zbase and DELT / (2C) = Zbase.
    EXPECT_NEAR(GEQ(m.dmp[0], 1), STORF(1), 1e-12 * STORF(1));
    EXPECT_NEAR(STORF(1), 1.0 / (21.0 * d.zb()), 1e-12 * STORF(1));
    if (wound) {
      EXPECT_NEAR(GEQ(m.rd[1], 1), STORF(7), 1e-12 * STORF(7));
      EXPECT_NEAR(STORF(7), d.n * d.n / (21.0 * d.zb()), 1e-12 * STORF(7));
    }
    close_machine_data();
  }
}

// Both forms in a solved network, fed from a stiff source (1e-5 Zbase per
// phase): the node form through its Norton injections and damping stamps,
// the branch form through its branches; the same torque, close to the
// equivalent circuit's.
TEST(InductionMachineForms, BothFormsInASolvedNetwork) {
  const auto ref = torque_reference();
  ASSERT_EQ(ref[1].slip, 0.1);
  double te[2] = {}, ia[2] = {};
  for (const bool node : {false, true}) {
    SCOPED_TRACE(node ? "node form" : "branch form");
    ScratchDir dir;
    ImData d;
    open_machine_data("im.dat", d.lines());
    ModelBench b({.nodes = 3, .branches = 9, .storage = 400, .delt = 20.0e-6});
    int src[3];
    for (int k = 0; k < 3; ++k) src[k] = net_add_rlc(1, 0, k + 1, 1.0e-5 * d.zb(), 0.0, 0.0, 1.0);
    BranchMachine m;
    if (!node) {
      m.add_damped(d.zb());
      b.setup = [&] { d.setup(); };
      b.setup_advance = kSetup;
    }
    b.dynamics_advance = node ? kNodeRun : kBranchRun;
    b.dynamics = [&] {
      for (int k = 0; k < 3; ++k) EBR(src[k], 1) = d.vb() * std::sqrt(2.0) * std::cos(d.wb * TIME - k * kTwoPi / 3.0);
      if (node)
        INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 0.9, 2, 0.0, d.m);
      else
        m.run(0.9, 2, 0.0);
    };
    b.run(50000);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    te[node] = STOR(node ? 81 : 61);
    ia[node] = CBR(src[0], 1);
  }
  EXPECT_NEAR(te[1], te[0], 1e-8 * te[0]);
  EXPECT_NEAR(ia[1], ia[0], 1e-8 * std::fabs(ia[0]));
  EXPECT_NEAR(te[0], ref[1].te, 5e-4 * ref[1].te);
}

// Both forms at slip 0.02 behind 0.01 + j0.12 pu, with their damping
// branches (20 Zbase in series with DELT / (2C) = Zbase): the source
// current of the fourth second against the steady state of the equivalent
// circuit in that network, its inductance and capacitances taken as the
// trapezoidal rule sees them at the step. The machine's step converges
// with the square of the step; it went with the step itself when the
// machine held its start voltage to the step's end and turned its
// currents back at the angle of the step's start. The physical circuit
// differs from that reference by the damping branches' draw, which grows
// with the step.
TEST(InductionMachineForms, SteadyCurrentConvergesWithTheSquareOfTheStep) {
  using cplx = std::complex<double>;
  ImData d;
  const double zb = d.zb(), slip = 0.02, w = d.wb;
  constexpr double kSteps[3] = {25e-6, 50e-6, 100e-6};
  // The source impedance (pu); the bounds on the distance from the
  // reference with the damping branches, and on the fall with each halving
  // of the step; the bound on that from the physical circuit, at a step of
  // kPhysicalAt and in proportion to the step.
  constexpr double kSourceR = 0.01, kSourceX = 0.12;
  constexpr double kWithin = 4e-7, kFalling = 3.5, kPhysical = 7.5e-3, kPhysicalAt = 50e-6;
  for (const bool node : {false, true}) {
    SCOPED_TRACE(node ? "node form" : "branch form");
    double err[3] = {}, phys[3] = {};
    for (int c = 0; c < 3; ++c) {
      const double dt = kSteps[c];
      // The reference: the trapezoidal rule's reactances at the step.
      const double warp = std::tan(0.5 * w * dt) / (0.5 * w * dt);
      const cplx zs = cplx(kSourceR, kSourceX * warp) * zb;
      const cplx zd = cplx(20.0, -2.0 / (w * dt * warp)) * zb;
      const cplx zm = (cplx(d.r[0], d.x[1]) + 1.0 / (1.0 / cplx(0.0, d.x[0]) + 1.0 / cplx(d.r[1] / slip, d.x[2]))) * zb;
      const cplx e = d.vb() * std::sqrt(2.0);
      const cplx iref = e / (zs + 1.0 / (1.0 / zm + 1.0 / zd));

      ScratchDir dir;
      open_machine_data("im.dat", d.lines());
      ModelBench b({.nodes = 3, .branches = 9, .storage = 400, .delt = dt});
      int src[3];
      for (int k = 0; k < 3; ++k) src[k] = net_add_rlc(1, 0, k + 1, kSourceR * zb, kSourceX * zb / w, 0.0, 1.0);
      BranchMachine m;
      if (!node) {
        m.add_damped(zb);
        b.setup = [&] { d.setup(); };
        b.setup_advance = kSetup;
      }
      b.dynamics_advance = node ? kNodeRun : kBranchRun;
      b.dynamics = [&] {
        for (int k = 0; k < 3; ++k) EBR(src[k], 1) = std::real(e) * std::cos(w * TIME - k * kTwoPi / 3.0);
        if (node)
          INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 1.0 - slip, 2, 0.0, d.m);
        else
          m.run(1.0 - slip, 2, 0.0);
      };
      // The phasor of the last period, y = Re(P e^{j w t}).
      const double t0 = 4.0 - 0.02;
      cplx p = 0.0;
      int samples = 0;
      b.output = [&] {
        if (TIME < t0 + 0.5 * dt || TIME > 4.0 + 0.5 * dt) return;
        p += CBR(src[0], 1) * std::exp(cplx(0.0, -w * TIME));
        ++samples;
      };
      b.run(static_cast<int>(std::lround(4.0 / dt)) + 1);
      ASSERT_FALSE(b.stopped()) << b.stop_name();
      close_machine_data();
      ASSERT_EQ(samples, static_cast<int>(std::lround(0.02 / dt)));
      err[c] = std::abs(2.0 * p / static_cast<double>(samples) - iref) / std::abs(iref);
      const cplx iphys = e / (cplx(kSourceR, kSourceX) * zb + zm);
      phys[c] = std::abs(2.0 * p / static_cast<double>(samples) - iphys) / std::abs(iphys);
    }
    // Measured 9.2e-9, 3.7e-8 and 1.5e-7 (1.1 %, 2.1 % and 4.2 % before).
    for (int c = 0; c < 3; ++c) EXPECT_LT(err[c], kWithin) << kSteps[c];
    for (int c = 0; c < 2; ++c) EXPECT_GT(err[c + 1] / err[c], kFalling) << kSteps[c + 1];
    // Against the physical circuit, without the damping branches, what
    // they draw shows, first order: 3.56e-3, 7.05e-3 and 1.36e-2.
    for (int c = 0; c < 3; ++c) EXPECT_LT(phys[c], kPhysical * kSteps[c] / kPhysicalAt) << kSteps[c];
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(phys[c + 1] / phys[c], 2.0, 0.1) << kSteps[c + 1];
  }
  const auto doc =
      doc_figures("docs/accuracy.md",
                  "| induction machine, both forms, slip {} | behind {} + j{} pu, with its damping branches | "
                  "{}, {}, {} us | source current within {}, falling more than {} times with each halving "
                  "of the step |");
  EXPECT_TRUE(
      holds(doc, 0, {slip, kSourceR, kSourceX, kSteps[0] * 1e6, kSteps[1] * 1e6, kSteps[2] * 1e6, kWithin, kFalling}));
  const auto physical =
      doc_figures("docs/accuracy.md",
                  "| the same | the same | {}, {}, {} us | within {} at {} us, in proportion to the step "
                  "(first order: what the damping branches draw) | the physical circuit, without the "
                  "damping branches | `InductionMachineForms.SteadyCurrentConvergesWithTheSquareOfTheStep` |");
  EXPECT_TRUE(holds(physical, 0, {kSteps[0] * 1e6, kSteps[1] * 1e6, kSteps[2] * 1e6, kPhysical, kPhysicalAt * 1e6}));
}

// A measured figure for the test's record, to three decimals.
std::string scientific(double v) {
  std::ostringstream o;
  o.precision(3);
  o << std::scientific << v;
  return o.str();
}

// The machine's own stator current, phase a, at an imposed slip on an
// ideal balanced bus (phase a at sqrt 2 Vb cos(wb t)) for `seconds` at the
// step dt: its phasor P (pu peak, y = Re(P e^{j wb t})) over the last
// period. The branch form's is its stator branch's. The node form has no
// branch of its own: its current is the bus current less that of its
// damping branch, 20 Zbase in series with a capacitance of DELT / (2
// Zbase), whose trapezoidal admittance at wb is exactly 1 / (Zbase (20 - j
// cot(wb DELT / 2))): the rule's capacitor is DELT / 2C (1 + 1/z) / (1 -
// 1/z) = -j DELT / 2C cot(wb DELT / 2) on z = e^{j wb DELT}.
std::complex<double> own_current_on_ideal_bus(ImData d, bool node, double slip, double dt, double seconds) {
  using cplx = std::complex<double>;
  ScratchDir dir;
  open_machine_data("im.dat", d.lines());
  ModelBench b({.nodes = 3, .branches = 9, .storage = 400, .delt = dt});
  const double zb = d.zb(), w = d.wb, vpk = std::sqrt(2.0) * d.vb();
  int src[3];
  for (int k = 0; k < 3; ++k) src[k] = net_add_ideal_source(1, 0, k + 1, 0.0);
  BranchMachine m;
  if (!node) {
    m.add_damped(zb);
    b.setup = [&] { d.setup(); };
    b.setup_advance = kSetup;
  }
  b.dynamics_advance = node ? kNodeRun : kBranchRun;
  b.dynamics = [&] {
    for (int k = 0; k < 3; ++k) EBR(src[k], 1) = vpk * std::cos(w * TIME - k * kTwoPi / 3.0);
    if (node)
      INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 1.0 - slip, 2, 0.0, d.m);
    else
      m.run(1.0 - slip, 2, 0.0);
  };
  std::vector<double> ia;
  b.output = [&] { ia.push_back(CBR(node ? src[0] : m.s[0], 1) / d.ib()); };
  b.run(static_cast<int>(std::lround(seconds / dt)));
  EXPECT_FALSE(b.stopped()) << b.stop_name();
  close_machine_data();
  const cplx p = phasor_of(ia, static_cast<int>(std::lround(kTwoPi / (w * dt))), 1);
  return node ? p - std::sqrt(2.0) / cplx(20.0, -1.0 / std::tan(0.5 * w * dt)) : p;
}

// Both forms, a single and a double cage, at slips of 0.02 and -0.02 on an
// ideal bus: the machine's own stator current, magnitude and phase against
// the bus voltage, over the last period of 1.5 s (the double cage's start
// dies away more slowly: 3 s), against the equivalent circuit's phasor
// (the same circuit as tests/reference/induction_machine_reference.py,
// whose current it reproduces), with no damping branch in it. Half a step
// of offset in the angle the machine reads its voltages or places its
// current at is a phase error of about wb DELT / 2, 1.5e-3 to 1.6e-3 at
// 10 us, a whole step twice that, both first order. Measured, relative, at
// 10, 50 and 100 us: 1.56e-9, 3.99e-8 and 1.64e-7 (slip 0.02), 1.58e-9,
// 3.86e-8 and 1.50e-7 (slip -0.02), the same in both forms; observed orders
// 2.01 and 2.04, 1.99 and 1.96; the double cage 1.49e-9, 3.77e-8 and
// 1.53e-7, 1.52e-9, 3.78e-8 and 1.49e-7. While the stator's companion
// conductance took the double cage's rotor circuits each with the mutual
// leakage they share in parallel, 6 % off its subtransient reactance, the
// double cage's current stood 9.6e-5, 4.9e-4 and 1.0e-3 rad off in phase
// (first order).
TEST(InductionMachineForms, OwnCurrentOnAnIdealBusConvergesToTheEquivalentCircuitWithTheSquareOfTheStep) {
  using cplx = std::complex<double>;
  constexpr double kSteps[3] = {10e-6, 50e-6, 100e-6};
  // The slips, and the bound at a step of kScale, with the square of the
  // step.
  constexpr double kSlip = 0.02, kAtScale = 3e-7, kScale = 100e-6;
  // The smallest and the largest distance of every case, by step.
  double lo[3] = {1.0, 1.0, 1.0}, hi[3] = {};
  int cases = 0;
  for (const TorqueRef& t : torque_reference()) {
    if (std::fabs(t.slip) != kSlip) continue;
    ++cases;
    const bool cage2 = t.n == 3;
    const ImData d = cage2 ? ImData::double_cage() : ImData::single();
    // The rotor: one cage, or two sharing the mutual leakage X(7).
    const cplx r1(d.r[1] / t.slip, d.x[2]), r2(d.r[2] / t.slip, d.x[3]);
    const cplx zr = cage2 ? cplx(0.0, d.x[6]) + r1 * r2 / (r1 + r2) : r1, zm(0.0, d.x[0]);
    const cplx iref = std::sqrt(2.0) / (cplx(d.r[0], d.x[1]) + zm * zr / (zm + zr));
    ASSERT_NEAR(std::abs(iref), std::sqrt(2.0) * t.current, 1e-12 * std::abs(iref));
    for (const bool node : {false, true}) {
      SCOPED_TRACE(testing::Message() << (node ? "node form" : "branch form") << ", slip " << t.slip
                                      << (cage2 ? ", double cage" : ""));
      const std::string key = std::string(node ? "node" : "branch") + (t.slip > 0.0 ? "_motor" : "_generator") +
                              (cage2 ? "_double_cage" : "");
      double err[3] = {};
      for (int c = 0; c < 3; ++c) {
        err[c] =
            std::abs(own_current_on_ideal_bus(d, node, t.slip, kSteps[c], cage2 ? 3.0 : 1.5) - iref) / std::abs(iref);
        RecordProperty(key + "_error_" + std::to_string(std::lround(kSteps[c] * 1e6)) + "us", scientific(err[c]));
        const double h = kSteps[c] / kScale;
        EXPECT_LT(err[c], kAtScale * h * h) << kSteps[c];
        lo[c] = std::min(lo[c], err[c]);
        hi[c] = std::max(hi[c], err[c]);
      }
      const double p1 = std::log(err[1] / err[0]) / std::log(5.0), p2 = std::log(err[2] / err[1]) / std::log(2.0);
      RecordProperty(key + "_order_10_50us", scientific(p1));
      RecordProperty(key + "_order_50_100us", scientific(p2));
      EXPECT_GT(p1, 1.8);
      EXPECT_LT(p1, 2.2);
      EXPECT_GT(p2, 1.8);
      EXPECT_LT(p2, 2.2);
    }
  }
  EXPECT_EQ(cases, 4);
  const auto doc =
      doc_figures("docs/accuracy.md",
                  "| induction machine, both forms, single and double cage, slip ±{} | infinite bus | {}, {}, "
                  "{} us | own stator current within {} (DELT / {} us)², second order (measured {} to {}, "
                  "{} to {}, {} to {}) |");
  ASSERT_EQ(doc.size(), 12u);
  EXPECT_TRUE(holds(doc, 0, {kSlip, kSteps[0] * 1e6, kSteps[1] * 1e6, kSteps[2] * 1e6, kAtScale, kScale * 1e6}));
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(quotes(doc[6 + 2 * c], lo[c])) << "the smallest at " << kSteps[c];
    EXPECT_TRUE(quotes(doc[7 + 2 * c], hi[c])) << "the largest at " << kSteps[c];
  }
}

// The wound rotor's network: sources on nodes 1, 2, 3 behind rs (ohm) and
// ls (H) each, the stator branches and their damping branches as the case
// data would give them (20 Zbase with DELT / (2C) = Zbase), the rotor
// branches on nodes 4, 5, 6, each with the damping branch rotor_damping
// adds and a ring resistance of rext (pu) to ground.
struct WoundRotorNetwork {
  int src[3] = {};
  BranchMachine m;
};

template <class F>
WoundRotorNetwork wound_rotor_network(const ImData& d, double rs, double ls, double rext, F rotor_damping) {
  WoundRotorNetwork w;
  for (int k = 0; k < 3; ++k) w.src[k] = net_add_rlc(1, 0, k + 1, rs, ls, 0.0, 1.0);
  w.m.add_damped(d.zb());
  for (int k = 0; k < 3; ++k) {
    w.m.r[k] = net_add_rlc(1, k + 4, 0, 1.0, 0.0, 0.0);
    w.m.rd[k] = rotor_damping(k + 4);
    net_add_rlc(1, k + 4, 0, rext * d.zb(), 0.0, 0.0);
  }
  return w;
}

// The branch form as a wound rotor of ratio 1, its slip rings closed
// through 0.02 Zbase per phase, at slip 0.1 in a solved network: the torque
// of the equivalent circuit with that resistance added to the rotor's
// (tests/reference/induction_machine_reference.py), within 1e-3, whatever
// the page gives the rotor's damping branches, which the machine sets
// itself: the values it sets, a 1 ohm placeholder, or 1 ohm and 10 mH. A
// placeholder the stored matrix kept would stand across the rings.
TEST(InductionMachineForms, WoundRotorOnRingResistanceWhateverThePageGivesItsDampingBranches) {
  std::ifstream f(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines/induction_wound_rotor.txt");
  std::string line;
  while (std::getline(f, line) && line[0] == '#') {
  }
  std::istringstream row(line);
  double rext = 0.0, slip = 0.0, te_ref = 0.0;
  ASSERT_TRUE(row >> rext >> slip >> te_ref);
  struct Damping {
    const char* what;
    double r, l, c_uf;  // ohm, H, uF; r 0 for the machine's own values
  };
  const Damping pages[] = {
      {"the machine's values", 0.0, 0.0, 0.0}, {"1 ohm", 1.0, 0.0, 0.0}, {"1 ohm and 10 mH", 1.0, 0.01, 0.0}};
  std::vector<double> te;
  for (const Damping& p : pages) {
    SCOPED_TRACE(p.what);
    ScratchDir dir;
    ImData d;
    open_machine_data("im.dat", d.lines());
    ModelBench b({.nodes = 6, .branches = 18, .storage = 400, .delt = 20.0e-6});
    const double cs = 1.0e6 * DELT / (2.0 * d.zb());
    WoundRotorNetwork w = wound_rotor_network(d, 1.0e-5 * d.zb(), 0.0, rext, [&](int node) {
      return p.r == 0.0 ? net_add_rlc(1, node, 0, 20.0 * d.zb(), 0.0, cs) : net_add_rlc(1, node, 0, p.r, p.l, 0.0);
    });
    const int(&src)[3] = w.src;
    BranchMachine& m = w.m;
    b.setup = [&] { d.setup(); };
    b.setup_advance = kSetup;
    b.dynamics_advance = kBranchRun;
    b.dynamics = [&] {
      for (int k = 0; k < 3; ++k) EBR(src[k], 1) = d.vb() * std::sqrt(2.0) * std::cos(d.wb * TIME - k * kTwoPi / 3.0);
      m.run(1.0 - slip, 2, 0.0);
    };
    b.run(50000);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    te.push_back(STOR(61));
    EXPECT_NEAR(te.back(), te_ref, 1e-3 * te_ref);
    close_machine_data();
  }
  for (std::size_t k = 1; k < te.size(); ++k) EXPECT_NEAR(te[k], te[0], 1e-9 * te[0]) << pages[k].what;
}

// The same wound rotor fed through a source impedance of 0.08 and 0.11
// of its base impedance, which the machine's current pulls its terminal
// voltage down through: the torque, the source current and the terminal
// voltage of the equivalent circuit with that impedance and the damping
// branches of stator and rings (tests/reference/
// induction_machine_reference.py), within 1e-3. The machine reads the
// voltages of the last solution, a step behind; behind an impedance that
// shows in the torque, by 1.8e-3 at 20 us and 4.5e-4 at the 5 us of the
// reference.
TEST(InductionMachineForms, WoundRotorBehindASourceImpedanceMatchesTheEquivalentCircuit) {
  std::ifstream f(std::filesystem::path(KAVEL_SOURCE_DIR) /
                  "tests/fixtures/models/machines/induction_wound_rotor_network.txt");
  std::string line;
  double rext = 0.0, dt = 0.0;
  while (std::getline(f, line) && line[0] == '#') {
    // The header names them: "external rotor resistance 0.02, time step 5e-06 s".
    rext = std::stod(line.substr(line.find("external rotor resistance") + 25));
    dt = std::stod(line.substr(line.find("time step") + 9));
  }
  struct Row {
    double rs, xs, slip, te, is, vt;
  };
  std::vector<Row> rows;
  do {
    std::istringstream r(line);
    Row w{};
    if (r >> w.rs >> w.xs >> w.slip >> w.te >> w.is >> w.vt) rows.push_back(w);
  } while (std::getline(f, line));
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(dt, 5.0e-6);
  constexpr int kPer = 4000;  // steps of 5 us in a period of 50 Hz
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "source " << r.rs << " + j" << r.xs);
    ImData d;
    ModelBench b({.nodes = 6, .branches = 18, .storage = 400, .delt = dt});
    const double cs = 1.0e6 * DELT / (2.0 * d.zb());
    WoundRotorNetwork w = wound_rotor_network(d, r.rs * d.zb(), r.xs * d.zb() / d.wb, rext, [&](int node) {
      return net_add_rlc(1, node, 0, 20.0 * d.zb(), 0.0, cs);
    });
    std::vector<double> is, vt;
    b.setup = [&] { d.setup(); };
    b.setup_advance = kSetup;
    b.dynamics_advance = kBranchRun;
    b.dynamics = [&] {
      for (int k = 0; k < 3; ++k) EBR(w.src[k], 1) = d.vb() * std::sqrt(2.0) * std::cos(d.wb * TIME - k * kTwoPi / 3.0);
      w.m.run(1.0 - r.slip, 2, 0.0);
    };
    b.output = [&] {
      is.push_back(CBR(w.src[0], 1) / d.ib());
      vt.push_back(VNODE(1, 1) / d.vb());
    };
    b.run(25 * kPer);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    EXPECT_NEAR(STOR(61), r.te, 1e-3 * r.te);
    EXPECT_NEAR(std::abs(phasor_of(is, kPer, 1)), std::sqrt(2.0) * r.is, 1e-3 * std::sqrt(2.0) * r.is);
    EXPECT_NEAR(std::abs(phasor_of(vt, kPer, 1)), std::sqrt(2.0) * r.vt, 1e-3 * std::sqrt(2.0) * r.vt);
    EXPECT_LT(r.vt, 0.95) << "the source impedance matters";
  }
}

// The pointers move by the same amounts for every circuit count; the
// registry takes the entries of the terminals present.
TEST(InductionMachineForms, PointersAndRegistry) {
  for (const int mm : {0, 3}) {
    SCOPED_TRACE(mm);
    ScratchDir dir;
    ImData d;
    d.m = mm;
    d.x[3] = d.x[4] = d.x[5] = 0.1;
    d.r[2] = d.r[3] = d.r[4] = 0.03;
    open_machine_data("im.dat", d.lines());
    ModelBench b({.nodes = 7, .branches = 12, .storage = 400});
    BranchMachine m;
    m.add();
    m.r[0] = net_add_rlc(1, 5, 0, 1.0, 0.0, 0.0);
    m.r[2] = net_add_rlc(1, 7, 0, 1.0, 0.0, 0.0);
    for (int k = 0; k < 3; ++k) m.rd[k] = net_add_rlc(1, 5 + k, 0, 1.0, 0.0, 0.0);
    b.setup = [&] { d.setup(); };
    b.setup_advance = kSetup;
    b.dynamics_advance = kBranchRun + kNodeRun;
    int nharmBranch = 0;
    b.dynamics = [&] {
      m.run(1.0, 2, 0.0);
      if (TIMEZERO) nharmBranch = NHARM;
      INDUCMC(1, 1, 2, 3, 4, 5, 0, 7, 1.0, 2, 0.0, d.m);
    };
    b.solve = false;
    b.run(3);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    // Branch form: a pair per stator branch and per rotor branch present,
    // one per damping branch from the variable-branch set-up.
    ASSERT_EQ(nharmBranch, 2 * 3 + 3 + 2 * 2 + 3);
    const double g = RTCF(23);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(HARM_KIND(2 * k + 1), 9);
      EXPECT_EQ(HARM_BR(2 * k + 1), m.s[k]);
      EXPECT_EQ(HARM_KIND(2 * k + 2), 1);
      EXPECT_EQ(HARM_BR(2 * k + 2), k + 1);
      EXPECT_EQ(HARM_I2(2 * k + 2), 0);
      EXPECT_DOUBLE_EQ(HARM_R1(2 * k + 2), DELT / (2.0 * g));
      EXPECT_TRUE(DEFRDBR(m.s[k], 1));
      EXPECT_EQ(GEQ(m.s[k], 1), g);
    }
    EXPECT_EQ(HARM_KIND(7), 9);
    EXPECT_EQ(HARM_BR(7), m.r[0]);
    EXPECT_EQ(HARM_BR(8), 5);
    EXPECT_NEAR(HARM_R1(8), d.x[2] * d.zb() / d.wb, 1e-12);
    EXPECT_EQ(HARM_BR(9), m.r[2]);
    for (int k = 11; k <= 16; ++k) EXPECT_EQ(HARM_KIND(k), 9) << "variable branch " << k;
    // The rotor damping branch without its rotor branch is left to the
    // model without conductance; the others are R-C branches.
    EXPECT_TRUE(DEFRDBR(m.rd[1], 1));
    EXPECT_EQ(GEQ(m.rd[1], 1), 0.0);
    EXPECT_GT(GEQ(m.rd[2], 1), 0.0);
    EXPECT_EQ(GEQ(m.r[0], 1), RTCF(65));
    // Node form: three stator nodes, two rotor nodes, the neutral.
    ASSERT_EQ(NHARM, nharmBranch + 6);
    const int e = nharmBranch;
    for (int k = 1; k <= 5; ++k) {
      EXPECT_EQ(HARM_KIND(e + k), 1);
      EXPECT_EQ(HARM_SS(e + k), 1);
    }
    EXPECT_EQ(HARM_BR(e + 4), 5);
    EXPECT_EQ(HARM_BR(e + 5), 7);
    EXPECT_NEAR(HARM_R1(e + 4), d.x[2] * d.zb() / d.wb, 1e-12);
    EXPECT_NEAR(HARM_R1(e + 1), DELT / (2.0 * STOR(77 + 85)), 1e-12);
    EXPECT_EQ(HARM_KIND(e + 6), 0);
    EXPECT_EQ(HARM_BR(e + 6), 4);
    EXPECT_NEAR(HARM_R1(e + 6), d.zb(), 1e-12);
    for (int k : {1, 2, 3, 4, 5, 7}) EXPECT_TRUE(NORTONFLAG(k, 1)) << k;
    EXPECT_FALSE(NORTONFLAG(6, 1));
    close_machine_data();
  }
}

// The damping branches in the subsystem matrix, as the solution sees it
// after the time-zero diagonal sums.
TEST(InductionMachineForms, DampingBranchesInTheMatrix) {
  for (const bool neutral : {false, true}) {
    SCOPED_TRACE(neutral ? "neutral" : "no neutral");
    ScratchDir dir;
    ImData d;
    d.n = 2.0;
    open_machine_data("im.dat", d.lines());
    ModelBench b({.nodes = 8, .branches = 2, .storage = 400});
    net_add_rlc(1, 8, 0, 1.0e9, 0.0, 0.0);
    b.dynamics = [&] { INDUCMC(1, 1, 2, 3, neutral ? 4 : 0, 5, 6, 0, 1.0, 2, 0.0, d.m); };
    b.dynamics_advance = kNodeRun;
    b.solve = false;
    b.run(0);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    net_time_zero_diagonal();
    const auto g = SSMAT_G(1);
    const auto pat = SSMAT_GPAT(1);
    const double g0 = 1.0 / (21.0 * d.zb()), g0r = d.n * d.n / (21.0 * d.zb());
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(g(k, k), g0, 1e-15) << k;
      if (neutral) {
        EXPECT_NEAR(g(k, 4), g0, 1e-15);
        EXPECT_NEAR(g(4, k), g0, 1e-15);
        EXPECT_TRUE(pat(k, 4) && pat(4, k));
      } else {
        EXPECT_TRUE(pat(k, k));
      }
    }
    EXPECT_NEAR(g(4, 4), neutral ? 3.0 * g0 : 0.0, 1e-15);
    EXPECT_NEAR(g(5, 5), g0r, 1e-15);
    EXPECT_NEAR(g(6, 6), g0r, 1e-15);
    EXPECT_EQ(g(7, 7), 0.0);
    EXPECT_EQ(g(1, 2), 0.0);
    close_machine_data();
  }
}

// While TIME is 0 the stator injections carry no machine current, the
// rotor ones do; the branch form's stator histories likewise.
TEST(InductionMachineForms, StatorCurrentIsRampedInFromTimeZero) {
  ScratchDir dir;
  ImData d;
  open_machine_data("im.dat", d.lines());
  ModelBench b({.nodes = 6, .branches = 7, .storage = 400});
  BranchMachine m;
  m.add();
  net_add_rlc(1, 6, 0, 1.0e9, 0.0, 0.0);
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetup;
  b.dynamics_advance = kBranchRun + kNodeRun;
  std::vector<double> cn, cb;
  b.dynamics = [&] {
    rated_voltage(d);
    m.run(0.9, 2, 0.0);
    INDUCMC(1, 1, 2, 3, 0, 4, 5, 6, 0.9, 2, 0.0, d.m);
    const double v = VNODE(1, 1), g = STOR(77 + 85);
    // Node form: G V - i r Ib - h, h = kappa h - G1 V.
    cn.push_back(CNORTON(1, 1) - (g * v - STORF(4)));
    cb.push_back(CCBR(m.s[0], 1) + RTCF(23) * v);
    if (TIMEZERO) {
      EXPECT_NE(CNORTON(4, 1), 0.0) << "rotor current at once";
      EXPECT_NE(STOR(77 + 32), 0.0) << "a stator current exists";
    }
  };
  b.solve = false;
  b.run(2);
  ASSERT_FALSE(b.stopped());
  EXPECT_EQ(cn[0], 0.0);
  EXPECT_EQ(cb[0], 0.0);
  EXPECT_NE(cn[1], 0.0);
  EXPECT_NE(cb[1], 0.0);
  close_machine_data();
}

// Mode 1 takes the speed argument as the initial speed, mode 2 does not:
// the first step's angle is the full or the half increment.
TEST(InductionMachineForms, InitialSpeedAndAngleWraps) {
  struct Case {
    int mode;
    double theta0, theta1;
  } const cases[] = {
      {1, 0.0, 0.8 * kWb * 50.0e-6},
      {2, 0.0, 0.4 * kWb * 50.0e-6},
  };
  for (const Case& c : cases) {
    ModelBench b({.nodes = 3, .branches = 6, .storage = 400});
    BranchMachine m;
    m.add();
    ImData d;
    b.setup = [&] { d.setup(); };
    b.setup_advance = kSetup;
    b.dynamics_advance = kBranchRun;
    b.dynamics = [&] { m.run(0.8, c.mode, 0.3); };
    b.solve = false;
    b.run(0);
    EXPECT_DOUBLE_EQ(STOR(24), c.theta1) << c.mode;
    EXPECT_EQ(STOR(62), 0.0) << "the acceleration is left";
    EXPECT_EQ(STOR(70), c.mode == 2 ? 0.3 : STOR(70));
  }
  // At standstill the angle stands; 2 pi and -2 pi become 0.
  const double wraps[][2] = {{kTwoPi, 0.0}, {-kTwoPi, 0.0}, {6.28, 6.28}, {-6.28, -6.28}};
  for (const auto& w : wraps) {
    ModelBench b({.nodes = 3, .branches = 6, .storage = 400});
    BranchMachine m;
    m.add();
    ImData d;
    b.setup = [&] {
      d.setup();
      STOR(24) = w[0];
    };
    b.setup_advance = kSetup;
    b.dynamics_advance = kBranchRun;
    b.dynamics = [&] { m.run(0.0, 2, 0.0); };
    b.solve = false;
    b.run(0);
    EXPECT_EQ(STOR(24), w[1]) << w[0];
  }
}

// Only a positive ed(2..n) above 1e10 stops: R(2) = 0.5 and id(2) =
// -2e10 give exactly 1e10.
TEST(InductionMachineForms, IntegrationCheck) {
  struct Case {
    int slot;  // id(k) in the branch block
    double id;
    bool stops;
  } const cases[] = {
      {13, -2.0e10, false},
      {13, -4.0e10, true},
      {13, 4.0e10, false},
      {12, -4.0e10, false},
  };
  for (const Case& c : cases) {
    for (const bool node : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.slot << " " << c.id << (node ? " node" : " branch"));
      ScratchDir dir;
      ImData d;
      d.r[1] = 0.5;
      d.r[0] = 0.5;
      open_machine_data("im.dat", d.lines());
      ModelBench b({.nodes = 3, .branches = 6, .storage = 400});
      BranchMachine m;
      m.add();
      b.setup = [&] { d.setup(); };
      b.setup_advance = kSetup;
      b.dynamics = [&] {
        SETCOMPID(2, 9);
        if (node) {
          if (!TIMEZERO) STOR(20 + c.slot) = c.id;
          INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 1.0, 2, 0.0, d.m);
        } else {
          if (!TIMEZERO) STOR(c.slot) = c.id;
          m.run(1.0, 2, 0.0);
        }
      };
      b.dynamics_advance = node ? kNodeRun : kBranchRun;
      b.solve = false;
      b.run(1);
      EXPECT_EQ(b.stopped(), c.stops);
      if (c.stops) {
        EXPECT_EQ(b.stop_name(), "INDUCMC");
        if (node) {
          const auto& l = b.console();
          const auto at = std::find(l.begin(), l.end(), " Integration Error:");
          ASSERT_NE(at, l.end());
          ASSERT_NE(at + 1, l.end());
          EXPECT_EQ(*(at + 1), " The values of winding parameters are:   R - too large, L - too small.");
        } else {
          EXPECT_TRUE(stopped_with_message(b, "INDUCMC", "Integration Error", 2, 9));
        }
      }
      close_machine_data();
    }
  }
}

// Set-up refusals of both forms, each a message of the component and the
// stop.
TEST(InductionMachineForms, BadDataAndTerminalsStop) {
  struct Case {
    const char* text;
    int m;
    double v;
    int ss, node0, branch0, rotorBranch;
    double x2 = 0.08;  // stator leakage reactance X(2)
  } const cases[] = {
      {"Unrealistic rated voltage", 0, 0.0005, 1, 1, 1, 0},
      {"Unrealistic stator leakage reactance: X(2) must be greater than 0", 0, 6.6, 1, 1, 1, 0, 0.0},
      {"Unrealistic stator leakage reactance: X(2) must be greater than 0", 1, 6.6, 1, 1, 1, 0, -0.01},
      {"Invalid number of rotor circuits", 4, 6.6, 1, 1, 1, 0},
      {"Invalid number of rotor circuits", -1, 6.6, 1, 1, 1, 0},
      {"Machine terminal node or branch number out of range", 0, 6.6, 2, 1, 1, 0},
      {"Machine terminal node or branch number out of range", 0, 6.6, 1, 4, 0, 0},
      {"Machine terminal node or branch number out of range", 0, 6.6, 1, -1, 7, 0},
      {"Machine terminal node or branch number out of range", 0, 6.6, 1, 1, 1, 7},
      {nullptr, 0, 0.001, 1, 1, 1, 3},
  };
  for (const Case& c : cases) {
    for (const bool node : {false, true}) {
      SCOPED_TRACE(testing::Message() << (c.text ? c.text : "passes") << " m " << c.m << " v " << c.v << " ss " << c.ss
                                      << " " << c.node0 << " " << c.branch0 << " " << c.rotorBranch
                                      << (node ? " node" : " branch"));
      ScratchDir dir;
      ImData d;
      d.m = c.m;
      d.v = c.v;
      d.x[1] = c.x2;
      open_machine_data("im.dat", d.lines());
      ModelBench b({.nodes = 3, .branches = 6, .storage = 400});
      BranchMachine m;
      m.add();
      m.s[0] = c.branch0;
      m.r[0] = c.rotorBranch;
      m.ss = c.ss;
      if (!node) {
        b.setup = [&] {
          SETCOMPID(2, 8);
          d.setup();
        };
        b.setup_advance = kSetup;
      }
      b.dynamics_advance = node ? kNodeRun : kBranchRun;
      b.dynamics = [&] {
        SETCOMPID(2, 8);
        if (node)
          INDUCMC(c.ss, c.node0, 2, 3, 0, c.rotorBranch, 0, 0, 1.0, 2, 0.0, c.m);
        else
          m.run(1.0, 2, 0.0);
      };
      b.solve = false;
      b.run(1);
      if (c.text == nullptr) {
        EXPECT_FALSE(b.stopped()) << b.stop_name();
      } else {
        EXPECT_TRUE(stopped_with_message(b, "INDUCMC", c.text, 2, 8));
      }
      close_machine_data();
    }
  }
}

TEST(InductionMachineForms, FreeRotorNeedsInertia) {
  ModelBench b({.nodes = 3, .branches = 6, .storage = 400});
  BranchMachine m;
  m.add();
  ImData d;
  d.j = 0.0;
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetup;
  b.dynamics = [&] { m.run(0.0, 0, 0.0); };
  b.solve = false;
  b.run(1);
  EXPECT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "INDUCMC");
  EXPECT_TRUE(b.printed("ERROR: Unrealistic inertia in Induction Machine"));
}

// A saturating magnetising curve lowers the magnetising reactance once
// the current is ramped in: the factor is stored, the inverse rebuilt.
TEST(InductionMachineForms, SaturationRebuildsTheInverse) {
  ModelBench b({.nodes = 3, .branches = 6, .storage = 400, .delt = 20.0e-6});
  BranchMachine m;
  m.add();
  ImData d;
  const double mx[10] = {0.0, 0.2, 0.5, 2.0, -1.0}, my[10] = {0.0, 0.2, 0.35, 0.6, -1.0};
  std::copy(mx, mx + 10, d.mx);
  std::copy(my, my + 10, d.my);
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetup;
  b.dynamics_advance = kBranchRun;
  std::vector<double> km, g11;
  b.dynamics = [&] {
    rated_voltage(d);
    m.run(0.98, 2, 0.0);
    km.push_back(STOR(63));
    g11.push_back(STOR(36));
  };
  b.solve = false;
  b.run(20000);
  ASSERT_FALSE(b.stopped());
  EXPECT_EQ(km[0], 1.0);
  EXPECT_EQ(STOR(67), 1.0) << "the leakage curve is linear";
  EXPECT_LT(km.back(), 0.99);
  EXPECT_GT(km.back(), 0.3);
  // The stored inverse is that of the scaled magnetising reactance.
  InducMat L{}, G{};
  double x[12];
  std::copy(d.x, d.x + 12, x);
  x[0] *= km.back();
  INDUCMC_LMAT(x, d.wb, L, 2);
  INDUCMC_INV(L, G, 2);
  EXPECT_NEAR(STOR(36), G[0][0], 1e-12 * std::fabs(G[0][0]));
  EXPECT_NE(g11.back(), g11.front());
}

// The stator leakage saturated by its curve, (0, 0), (0.2, 0.2), (0.4,
// 0.3), (0.8, 0.6), whose chord ratio is 0.75 beyond 0.4, where the
// current measure stays once the machine runs: the factor settles and
// moves no more. A zero-sequence voltage beside the balanced one drives
// the zero-sequence circuit, the stator resistance and the leakage; its
// current, the stator current and the torque are those of the equivalent
// circuit with the saturated leakage (tests/reference/
// induction_machine_reference.py) on every step, not only on those that
// rebuild the inverse.
TEST(InductionMachineForms, SaturatedLeakageCarriesTheZeroSequenceAsItDoesThePositiveSequence) {
  std::ifstream f(std::filesystem::path(KAVEL_SOURCE_DIR) /
                  "tests/fixtures/models/machines/induction_saturated_leakage.txt");
  std::string line;
  while (std::getline(f, line) && line[0] == '#') {
  }
  std::istringstream row(line);
  double kl = 0.0, slip = 0.0, v0 = 0.0, te_ref = 0.0, i_ref = 0.0, i0_ref = 0.0;
  ASSERT_TRUE(row >> kl >> slip >> v0 >> te_ref >> i_ref >> i0_ref);
  constexpr int kPer = 1000;  // steps of 20 us in a period of 50 Hz
  ImData d;
  const double lx[10] = {0.0, 0.2, 0.4, 0.8, -1.0}, ly[10] = {0.0, 0.2, 0.3, 0.6, -1.0};
  std::copy(lx, lx + 10, d.lx);
  std::copy(ly, ly + 10, d.ly);
  // The node form runs beside the branch form on the same voltages.
  ScratchDir dir;
  open_machine_data("im.dat", d.lines());
  ModelBench b({.nodes = 3, .branches = 6, .storage = 400, .delt = 20.0e-6});
  BranchMachine m;
  m.add();
  std::vector<double> i1, i0;
  b.setup = [&] { d.setup(); };
  b.setup_advance = kSetup;
  b.dynamics_advance = kBranchRun + kNodeRun;
  b.dynamics = [&] {
    rated_voltage(d);
    for (int k = 0; k < 3; ++k) VNODE(k + 1, 1) += d.vb() * std::sqrt(2.0) * v0 * std::cos(d.wb * TIME + 0.3);
    m.run(1.0 - slip, 2, 0.0);
    INDUCMC(1, 1, 2, 3, 0, 0, 0, 0, 1.0 - slip, 2, 0.0, d.m);
    // The phase currents (pu) without their companion terms.
    double i[3];
    for (int k = 0; k < 3; ++k) i[k] = (CCBR(m.s[k], 1) + RTCF(23) * VNODE(k + 1, 1)) / d.ib();
    const double z = (i[0] + i[1] + i[2]) / 3.0;
    i0.push_back(z);
    i1.push_back(i[0] - z);
  };
  b.solve = false;
  b.run(75 * kPer);
  ASSERT_FALSE(b.stopped());
  EXPECT_NEAR(STOR(67), kl, 1e-12) << "the leakage factor settled";
  EXPECT_EQ(STOR(63), 1.0) << "the magnetising curve is linear";
  EXPECT_NEAR(STOR(61), te_ref, 1e-4 * te_ref);
  EXPECT_NEAR(std::abs(phasor_of(i1, kPer, 1)), std::sqrt(2.0) * i_ref, 1e-4 * std::sqrt(2.0) * i_ref);
  // The zero sequence's flux takes the change of voltage the step ended
  // with, as the positive sequence's does (the current measured is the one
  // of the step's start voltage held): 1.4e-5 off, 5.4e-5 for the positive
  // sequence.
  EXPECT_NEAR(std::abs(phasor_of(i0, kPer, 1)), std::sqrt(2.0) * i0_ref, 2e-5 * std::sqrt(2.0) * i0_ref);
  // The stored zero-sequence current is the stored flux through the
  // saturated leakage.
  EXPECT_NEAR(STOR(22), d.wb * STOR(11) / (kl * d.x[1]), 1e-12 * std::sqrt(2.0) * i0_ref);
  // The node form's block from slot 78, its state from slot 21 of it; the
  // zero sequence's flux, current and rate (11, 22, 35) apart: the branch
  // form's network takes its zero sequence at its own conductance, and its
  // flux takes the step end's change, while the node form's neutral node
  // carries it.
  EXPECT_NEAR(STOR(77 + 130), STOR(67), 1e-12);
  for (int k = 1; k <= 35; ++k) {
    if (k == 11 || k == 22 || k == 35) continue;
    EXPECT_NEAR(STOR(77 + 20 + k), STOR(k), 1e-10) << "state slot " << k;
  }
  close_machine_data();
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
