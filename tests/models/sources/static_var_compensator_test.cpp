// The static var compensator, argument form: its transformer matrices
// against the short-circuit reactances they must give, its reactive power
// at a stiff bus against the phasor values of its capacitor and reactor
// states, its reactors' fundamental current against the textbook relation
// of the firing angle, a voltage control closed around it behind a source
// impedance, the sub-steps' stability limits against the eigenvalues of its
// state equations, the phase-locked loop's lock, the core saturation
// against hand integration, the group charges at a stage switch, the
// per-step logic of requests and thyristors, the checks and messages, and
// the admittance helpers.
#include "models/sources/static_var_compensator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <numbers>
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
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using cplx = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr int kPerCycle = 320;
constexpr double kDelt = 1.0 / (60.0 * kPerCycle);

struct Ratings {
  double smva = 100.0, v1 = 230.0, v2 = 20.0, im1 = 0.01, im2 = 0.01, im3 = 0.01, freq = 60.0;
  double x1y = 0.1, x1d = 0.1, xyd = 0.05, ql = 100.0, qc = 100.0, qmin = 10.0;
  double rsn = 1000.0, csn = 0.1, ron = 1.0e-3, roff = 1.0e6, rdis = 1.0e5;
  int ncap = 4, nc0 = 4;
  double kp = 50.0, ki = 2000.0;
  int nsub = 10, nref = 4;
  double xsat = 0.2, psik = 3.0, gloss = 0.0, tdec = 0.1, kmul = 1.0;
};

struct Controls {
  double alpha = 2.0;
  int nreq = 0, enab = 1, nswip = 0, nstage = 0, extfir = 0;
};

// Where the compensator stands: a 60 Hz three-phase source of V1, sampled
// per_cycle times a cycle, directly at its terminals or behind a series
// R-L per phase.
struct Bus {
  int per_cycle = kPerCycle;
  double rs = 0.0, ls = 0.0;  // ohm, H
};

// A compensator at nodes 1-3: the terminal branches from ground and the
// damping branches to ground; ideal sources at the terminals (a stiff bus)
// or at nodes 4-6 behind the bus's impedance.
struct SvcBench {
  ModelBench b;
  Ratings r;
  Controls c;
  Bus bus;
  std::array<int, 3> src{}, term{}, damp{};
  double peak = 0.0;
  // Pulse slots held at this value every step when >= 0 (with EXTFIR 1).
  double hold_pulses = -1.0;
  std::vector<std::array<double, 3>> v, i;  // node voltages, device currents

  explicit SvcBench(const Ratings& rr, const Bus& bb = {})
      : b({.nodes = 6, .branches = 12, .storage = 600, .delt = 1.0 / (60.0 * bb.per_cycle)}), r(rr), bus(bb) {
    const double delt = 1.0 / (60.0 * bus.per_cycle);
    const double zb = r.v1 * r.v1 / r.smva, rd = 7.0 * zb;
    const bool stiff = bus.rs == 0.0 && bus.ls == 0.0;
    for (int p = 0; p < 3; ++p) src[p] = net_add_ideal_source(1, 0, stiff ? p + 1 : p + 4, 0.0);
    if (!stiff)
      for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 4, p + 1, bus.rs, bus.ls, 0.0);
    for (int p = 0; p < 3; ++p) term[p] = net_add_rlc(1, 0, p + 1, 1.0e6, 0.0, 0.0);
    for (int p = 0; p < 3; ++p) damp[p] = net_add_rlc(1, p + 1, 0, rd, 0.0, delt * 1.0e7 / rd);
    peak = r.v1 * std::sqrt(2.0 / 3.0);
    b.setup = [this] {
      SETCOMPID(3, 77);
      SVC(1, term[0], term[1], term[2], damp[0], damp[1], damp[2], r.smva, r.v1, r.v2, r.im1, r.im2, r.im3, r.freq,
          r.x1y, r.x1d, r.xyd, r.ql, r.qc, r.qmin, r.rsn, r.csn, r.ron, r.roff, r.rdis, r.ncap, r.nc0, r.kp, r.ki,
          r.nsub, r.nref, r.xsat, r.psik, r.gloss, r.tdec, r.kmul);
    };
    b.dynamics = [this] {
      const double w = 2.0 * kPi * 60.0;
      for (int p = 0; p < 3; ++p) EBR(src[p], 1) = peak * std::sin(w * TIME - p * 2.0 * kPi / 3.0);
      if (hold_pulses >= 0.0)
        for (int s : {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36}) slot(s) = hold_pulses;
      SVC_RUN(1, term[0], term[1], term[2], c.alpha, c.nreq, c.enab, c.nswip, c.nstage, c.extfir);
    };
    b.output = [this] {
      v.push_back({VNODE(1, 1), VNODE(2, 1), VNODE(3, 1)});
      i.push_back({-CBR(term[0], 1), -CBR(term[1], 1), -CBR(term[2], 1)});
    };
    b.setup_advance = {.rtcf = 131, .rtci = 4};
    b.dynamics_advance = {.stor = 241, .rtcf = 131, .rtci = 4};
  }
  // Slot s of the block (after the phase advance's two slots); the
  // compensator is the only user of STOR here.
  static double& slot(int s) { return STOR(2 + s); }

  // Reactive power drawn over the last cycle, per unit of SMVA and KMUL.
  double q_pu() {
    double q = 0.0;
    for (int p = 0; p < 3; ++p) {
      std::vector<double> vp, ip;
      for (std::size_t k = 0; k < v.size(); ++k) {
        vp.push_back(v[k][p]);
        ip.push_back(i[k][p]);
      }
      q += 0.5 * (phasor_of(vp, bus.per_cycle, 1) * std::conj(phasor_of(ip, bus.per_cycle, 1))).imag();
    }
    return q / (r.smva * r.kmul);
  }
};

// ---------------------------------------------------------------------------
// Set-up

// A by Gauss-Jordan elimination with partial pivoting (n = 8), row-major.
void invert8(double (&m)[8][8]) {
  double a[8][16] = {};
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) a[i][j] = m[i][j];
    a[i][8 + i] = 1.0;
  }
  for (int c = 0; c < 8; ++c) {
    int p = c;
    for (int i = c + 1; i < 8; ++i)
      if (std::fabs(a[i][c]) > std::fabs(a[p][c])) p = i;
    for (int j = 0; j < 16; ++j) std::swap(a[c][j], a[p][j]);
    const double d = a[c][c];
    for (int j = 0; j < 16; ++j) a[c][j] /= d;
    for (int i = 0; i < 8; ++i) {
      if (i == c) continue;
      const double f = a[i][c];
      for (int j = 0; j < 16; ++j) a[i][j] -= f * a[c][j];
    }
  }
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) m[i][j] = a[i][8 + j];
}

// The transformer's inductances from the ratings, as its table defines them.
struct Inductances {
  double z1, z2, l1, ly, ld, m1y, m1d, myd;
};
Inductances inductances(const Ratings& r) {
  const double w = 2.0 * kPi * r.freq, s = r.smva / 3.0;
  Inductances k{};
  k.z1 = r.v1 * r.v1 / 3.0 / s;
  k.z2 = r.v2 * r.v2 / 3.0 / s;
  k.l1 = k.z1 / (w * 0.01 * r.im1);
  k.ly = k.z2 / (w * 0.01 * r.im2);
  k.ld = r.v2 * r.v2 / (w * 0.01 * r.im3 * s);
  k.m1y = std::sqrt(k.l1 * k.ly) * (1.0 - r.x1y * k.z1 / (2.0 * w * k.l1));
  k.m1d = std::sqrt(k.l1 * k.ld) * (1.0 - r.x1d * k.z1 / (2.0 * w * k.l1));
  k.myd = std::sqrt(k.ly * k.ld) * (1.0 - r.xyd * k.z2 / (2.0 * w * k.ly));
  return k;
}

// Gamma is the inverse of the reduced inductance matrix of the three
// transformers with an ungrounded star, built here by hand from the
// inductances; and Gamma, inverted back, gives the leakage reactances the
// ratings ask for (to the magnetising currents' share).
TEST(Svc, StateMatricesGiveTheShortCircuitReactances) {
  Ratings r;
  r.x1y = 0.12;
  r.x1d = 0.08;
  r.xyd = 0.05;
  // The inverse is checked where its rounding is small (the matrix's
  // condition grows as the magnetising currents shrink), the reactances where
  // the magnetising share is small.
  for (const double im : {10.0, 0.01}) {
    SCOPED_TRACE(im);
    r.im1 = r.im2 = r.im3 = im;
    SvcBench sb(r);
    sb.b.start(0);
    ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
    const double w = 2.0 * kPi * r.freq;
    const Inductances k = inductances(r);
    double G[8][8];
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) G[i][j] = RTCF(1 + 8 + 8 * i + j);
    if (im > 1.0) {
      // Line (k), delta (3+k) and star a, b (6, 7) currents, star c being
      // minus their sum; rows 6, 7 hold star a, b's flux less star c's.
      double A[8][8] = {};
      for (int p = 0; p < 3; ++p) {
        A[p][p] = k.l1;
        A[3 + p][3 + p] = k.ld;
        A[p][3 + p] = A[3 + p][p] = k.m1d;
      }
      for (int p = 0; p < 2; ++p) {
        A[p][6 + p] = A[6 + p][p] = k.m1y;
        A[3 + p][6 + p] = A[6 + p][3 + p] = k.myd;
        A[2][6 + p] = A[6 + p][2] = -k.m1y;
        A[5][6 + p] = A[6 + p][5] = -k.myd;
        A[6 + p][6 + p] = 2.0 * k.ly;
        A[6 + p][7 - p] = k.ly;
      }
      double worst = 0.0;
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
          double s2 = 0.0;
          for (int m = 0; m < 8; ++m) s2 += A[i][m] * G[m][j];
          worst = std::fmax(worst, std::fabs(s2 - (i == j ? 1.0 : 0.0)));
        }
      EXPECT_LT(worst, 1e-12);
      continue;
    }
    invert8(G);
    const double l1 = G[0][0], ld = G[3][3], ly = 0.5 * G[6][6];
    const double m1d = G[0][3], m1y = G[0][6], myd = G[3][6];
    EXPECT_NEAR(w * (l1 - m1y * m1y / ly) / (r.x1y * k.z1), 1.0, 1e-3);
    EXPECT_NEAR(w * (l1 - m1d * m1d / ld) / (r.x1d * k.z1), 1.0, 1e-3);
    EXPECT_NEAR(w * (ly - myd * myd / ld) / (r.xyd * k.z2), 1.0, 1e-3);
    // Registry: the damping branches, the device at its terminal nodes, the
    // terminal branches.
    EXPECT_EQ(NHARM, 7);
    EXPECT_EQ(HARM_KIND(4), 6);
    EXPECT_EQ(HARM_BR(4), 1);
    EXPECT_EQ(HARM_I3(4), 3);
    EXPECT_NEAR(HARM_R1(4), 2.0 * k.l1 * (1.0 - k.m1d / std::sqrt(k.l1 * k.ld)), 1e-9 * k.l1);
    for (int e = 5; e <= 7; ++e) EXPECT_EQ(HARM_BR(e), sb.term[static_cast<std::size_t>(e - 5)]);
    EXPECT_NEAR(GEQ(sb.term[0], 1), kDelt * 5.0 * w / (r.v1 * r.v1 / r.smva), 1e-18);
    EXPECT_TRUE(DEFRDBR(sb.term[2], 1));
    EXPECT_EQ(HARM_R2(4), 0.0) << "no loss conductance, nothing written";
  }
}

// ---------------------------------------------------------------------------
// The device at work

double phasor_q(bool inductive, int n) {
  Ratings r;
  r.xyd = 0.001;
  r.nc0 = n;
  SvcBench sb(r);
  sb.c.extfir = 1;
  sb.hold_pulses = inductive ? 1.0 : 0.0;
  sb.b.run(40 * kPerCycle);
  EXPECT_FALSE(sb.b.stopped()) << sb.b.stop_name();
  return sb.q_pu();
}

// Reactive power drawn at rated balanced voltage against the phasor values
// of the capacitor stages behind the leakage reactance, and of the full
// reactors in parallel with all stages.
TEST(SvcRun, ReactivePowerMatchesPhasorValues) {
  const Ratings r;
  const double xc = r.smva / r.qc + r.x1y, xl = r.smva / r.ql - r.x1y;
  struct Row {
    const char* what;
    bool inductive;
    int n;
    double want;
  } rows[] = {
      {"all stages", false, r.ncap, -1.0 / (xc - r.x1y)},
      {"one stage", false, 1, -1.0 / (r.ncap * xc - r.x1y)},
      {"reactors on", true, r.ncap, 1.0 / (r.x1y + 1.0 / (1.0 / xl - 1.0 / xc))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const double q = phasor_q(row.inductive, row.n);
    EXPECT_NEAR(q, row.want, 0.01 * std::fabs(row.want));
  }
}

// The core-flux decay time at 10, 50 and 100 us (a 60 Hz cycle in 1667,
// 333 and 167 steps): above half a step the device, never fired, draws
// the reactive power of its stages behind the leakage reactance (the
// phasor value) and says nothing; at half a step or less, where the flux's
// explicit update runs away, its set-up warns once, naming TDEC, the step
// and the bound, on the console and to the front end.
TEST(Svc, FluxDecayTimeIsBoundedOrWarnedAtEveryStep) {
  const Ratings rated;
  const double want = -1.0 / (rated.smva / rated.qc);
  for (const int per_cycle : {1667, 333, 167}) {
    const double delt = 1.0 / (60.0 * per_cycle);
    for (const double tdec : {0.1, 1.0e-3, 60.0e-6, 20.0e-6}) {
      SCOPED_TRACE(testing::Message() << "DELT " << delt << ", TDEC " << tdec);
      Ratings r;
      r.tdec = tdec;
      r.xyd = 0.001;
      SvcBench sb(r, {.per_cycle = per_cycle});
      sb.c.extfir = 1;
      sb.hold_pulses = 0.0;  // never fired
      if (tdec <= 0.5 * delt) {
        sb.b.run(0);
        ASSERT_FALSE(sb.b.stopped());
        ASSERT_EQ(sb.b.nonstd().size(), 1U);
        std::string text;
        ffmt::put_printf(text, "SVC: TDEC = %.6g", tdec);
        ffmt::put_printf(text, " at the step %.6g s is outside its stable range TDEC > ", delt);
        ffmt::put_printf(text,
                         "%.6g (half the step, the core flux's explicit update); left so, its state grows"
                         " without bound",
                         0.5 * delt);
        EXPECT_EQ(sb.b.nonstd()[0].text(), text);
        EXPECT_EQ(sb.b.nonstd()[0].module, 3);
        EXPECT_EQ(sb.b.nonstd()[0].id, 77);
        EXPECT_TRUE(sb.b.printed(text));
        continue;
      }
      sb.b.run(20 * per_cycle);
      ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
      EXPECT_TRUE(sb.b.nonstd().empty());
      // Within 3 %: at 10 us the device draws 2 % less than its phasor
      // value whatever its TDEC (the unsaturated core carries no current).
      EXPECT_NEAR(sb.q_pu(), want, 0.03 * std::fabs(want));
    }
  }
}

// With the firing left to the model and no firing angle to fire at, the
// phase-locked loop on a balanced 60 Hz set settles on 60 Hz with no error.
TEST(SvcRun, PhaseLockedLoopLocksOnABalancedSet) {
  SvcBench sb(Ratings{});
  sb.c.alpha = kPi;
  std::vector<double> th, integ;
  const auto dyn = sb.b.dynamics;
  sb.b.dynamics = [&] {
    dyn();
    th.push_back(SvcBench::slot(29));
    integ.push_back(SvcBench::slot(30));
  };
  sb.b.run(60 * kPerCycle);
  ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
  const std::size_t n = th.size() - 1;
  double dth = th[n] - th[n - 1];
  if (dth < 0.0) dth += 2.0 * kPi;
  EXPECT_NEAR(dth / kDelt / (2.0 * kPi * 60.0), 1.0, 1e-6);
  EXPECT_LT(std::fabs(integ[n] - integ[n - 1]) / kDelt, 1e-6);
  for (int s : {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36}) EXPECT_EQ(SvcBench::slot(s), 0.0);
}

// Nodes 1-3 as a disabled device sees them: the last solved voltages
// advanced by a 60 Hz step with the phase advance's small-angle
// coefficients (1 - theta^2 and theta / sqrt 3).
std::array<double, 3> advanced_nodes() {
  const double v[3] = {VNODE(1, 1), VNODE(2, 1), VNODE(3, 1)};
  const double th = 2.0 * kPi * 60.0 * kDelt, c = 1.0 - th * th, k = th * 0.577350269189626;
  return {v[0] * c + (v[2] - v[1]) * k, v[1] * c + (v[0] - v[2]) * k, v[2] * c + (v[1] - v[0]) * k};
}

// Disabled: no pulse, and the terminal history current is the companion
// term of the advanced voltage alone.
TEST(SvcRun, DisabledDeviceInjectsOnlyItsCompanionTerm) {
  SvcBench sb(Ratings{});
  sb.c.enab = 0;
  sb.c.alpha = 0.5;
  double worst = 0.0;
  int pulses = 0;
  const auto dyn = sb.b.dynamics;
  sb.b.dynamics = [&] {
    const std::array<double, 3> vp = advanced_nodes();
    dyn();
    const double gt = RTCF(1 + 123), kmul = RTCF(1 + 121);
    for (int p = 0; p < 3; ++p) worst = std::fmax(worst, std::fabs(CCBR(sb.term[p], 1) - kmul * gt * vp[p]));
    for (int s : {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36}) pulses += SvcBench::slot(s) != 0.0;
  };
  sb.b.run(2 * kPerCycle);
  ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
  EXPECT_EQ(worst, 0.0);
  EXPECT_EQ(pulses, 0);
}

// The six reactors' fundamental susceptances fired at alpha (radians) with
// per_cycle steps a cycle and nsub sub-steps, per unit of their
// susceptance in full conduction: TCR 1 on the delta winding, TCR 2 across
// the star winding's terminals.
std::array<double, 6> tcr_susceptances(double alpha, int per, int nsub) {
  constexpr int kIr[6] = {23, 24, 25, 50, 51, 52};
  Ratings r;
  r.nc0 = 0;  // the capacitors' fixed part alone
  r.nsub = nsub;
  SvcBench sb(r, {.per_cycle = per});
  sb.c.alpha = alpha;
  std::array<std::vector<double>, 6> ir, vb;
  const auto dyn = sb.b.dynamics;
  sb.b.dynamics = [&] {
    dyn();
    const double u[4] = {SvcBench::slot(26), SvcBench::slot(27), SvcBench::slot(53), SvcBench::slot(54)};
    const double v[6] = {u[0], u[1], -u[0] - u[1], u[2], u[3], -u[2] - u[3]};
    for (int j = 0; j < 6; ++j) {
      ir[j].push_back(SvcBench::slot(kIr[j]));
      vb[j].push_back(v[j]);
    }
  };
  sb.b.run(20 * per);
  EXPECT_FALSE(sb.b.stopped()) << sb.b.stop_name();
  const double wl = 2.0 * kPi * 60.0 * RTCF(1);
  std::array<double, 6> b{};
  for (int j = 0; j < 6; ++j) b[j] = std::abs(phasor_of(ir[j], per, 1)) * wl / std::abs(phasor_of(vb[j], per, 1));
  return b;
}

// The law a reactor fired at alpha follows, per unit of full conduction.
double tcr_law(double alpha) { return (2.0 * kPi - 2.0 * alpha + std::sin(2.0 * alpha)) / kPi; }

// The fundamental current of a thyristor-controlled reactor fired at alpha
// after its voltage's zero crossing, per unit of its current in full
// conduction: (2 pi - 2 alpha + sin 2 alpha) / pi, from 1 at pi/2 to 0 at
// pi. Fired 1 to 2 steps ahead of ALPHA (the pulses come from the loop's
// angle one step past the end of the step they open), the reactors
// conduct more than that by up to 3 % of their full current at 320 steps a
// cycle; at 1280 they stay within 1 %.
TEST(SvcRun, ReactorCurrentFollowsTheFiringAngle) {
  constexpr int kPer = 1280;
  for (int deg = 90; deg <= 180; deg += 10) {
    SCOPED_TRACE(deg);
    const double a = deg * kPi / 180.0;
    const auto got = tcr_susceptances(a, kPer, 2);
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(got[j], tcr_law(a), 0.01) << "branch " << j + 1;
  }
}

// The reactors' fundamental susceptance fired at alpha (radians) with
// per_cycle steps a cycle and nsub sub-steps, against the law, as its
// share above it (the mean over the six branches, and the largest).
struct TcrLaw {
  double mean = 0.0, most = 0.0;
};
TcrLaw tcr_off_the_law(double alpha, int per, int nsub) {
  const double want = tcr_law(alpha);
  TcrLaw t;
  for (const double got : tcr_susceptances(alpha, per, nsub)) {
    t.mean += (got / want - 1.0) / 6.0;
    t.most = std::fmax(t.most, got / want - 1.0);
  }
  return t;
}

// Its firing decided once a step, on the loop's angle a step past the end
// of the step a pulse opens, each reactor conducts about a step too long:
// its fundamental susceptance stands above the law by a share that grows
// with the step, the same with 2 sub-steps as with 10.
TEST(SvcRun, TheReactorsConductAboutAStepTooLong) {
  // Steps a cycle, the firing angle and its sweep at the middle step
  // (degrees), the sub-steps.
  constexpr int kPer[3] = {1280, 320, 160};
  constexpr double kAlpha = 120.0, kFrom = 100.0, kTo = 160.0, kBy = 10.0;
  constexpr int kSub = 10, kFewSub = 2;
  const Ratings r;
  const auto fig =
      doc_figures("docs/accuracy.md",
                  "| static var compensator ({} MVA, {} kV, its reactors alone, {} sub-steps) | stiff {} Hz "
                  "bus | {} / {} / {} us | the reactors' fundamental susceptance {} / {} / {} % above the "
                  "law (2 pi - 2 alpha + sin 2 alpha) / pi at {} degrees (with {} sub-steps {} / {} / {} "
                  "%); at {} us {} to {} % over {} to {} degrees:");
  ASSERT_EQ(fig.size(), 20U);
  EXPECT_TRUE(holds(fig, 0, {r.smva, r.v1, kSub, r.freq}));
  for (int h = 0; h < 3; ++h) EXPECT_TRUE(quotes(fig[4 + h], 1.0e6 / (r.freq * kPer[h])));
  EXPECT_TRUE(holds(fig, 10, {kAlpha, kFewSub}));
  EXPECT_TRUE(quotes(fig[15], 1.0e6 / (r.freq * kPer[1])));
  EXPECT_TRUE(holds(fig, 18, {kFrom, kTo}));
  for (int h = 0; h < 3; ++h) {
#if defined(KAVEL_SANITIZED)
    if (h != 2) continue;  // the finer steps take too long instrumented
#endif
    for (int nsub : {kSub, kFewSub}) {
      const TcrLaw t = tcr_off_the_law(kAlpha * kPi / 180.0, kPer[h], nsub);
      std::cout << kPer[h] << " steps a cycle, " << nsub << " sub-steps: " << ffmt::F(100.0 * t.mean, 6, 2)
                << " % above the law (at most" << ffmt::F(100.0 * t.most, 6, 2) << " %)\n";
      EXPECT_TRUE(quotes(fig[(nsub == kSub ? 7 : 12) + h], 100.0 * t.mean)) << kPer[h] << ", " << nsub;
    }
  }
#if defined(KAVEL_SANITIZED)
  GTEST_SKIP() << "the sweep over the firing angle runs in the Release tree";
#endif
  double least = 1.0e9, most = 0.0;
  for (double deg = kFrom; deg <= kTo + 1e-9; deg += kBy) {
    const TcrLaw t = tcr_off_the_law(deg * kPi / 180.0, kPer[1], kSub);
    least = std::fmin(least, 100.0 * t.mean);
    most = std::fmax(most, 100.0 * t.mean);
  }
  EXPECT_TRUE(quotes(fig[16], least));
  EXPECT_TRUE(quotes(fig[17], most));
}

// The bus's fundamental voltage over the last cycle of phase p, per unit of
// the source's.
double bus_pu(const SvcBench& sb, int p) {
  std::vector<double> v;
  for (const auto& x : sb.v) v.push_back(x[static_cast<std::size_t>(p)]);
  return std::abs(phasor_of(v, sb.bus.per_cycle, 1)) / sb.peak;
}

// Behind 1000 MVA of short circuit (X/R 20) with two of its four stages in,
// the compensator alone lifts its bus 5 % above the source; an integral
// control of the firing angle on the bus's smoothed space-vector magnitude
// brings it down to its set point and holds it there, the angle inside its
// range and at rest.
TEST(SvcRun, ClosedLoopHoldsTheBusAtItsSetPoint) {
  constexpr double kVref = 0.98, kKi = 100.0;  // rad per second and per unit
  Ratings r;
  r.nc0 = 2;
  const double xs = 230.0 * 230.0 / 1000.0;
  SvcBench sb(r, {.rs = xs / 20.0, .ls = xs / (2.0 * kPi * 60.0)});
  sb.c.alpha = kPi;
  double vm = 1.0;
  std::vector<double> alpha;
  const auto dyn = sb.b.dynamics;
  sb.b.dynamics = [&] {
    if (!TIMEZERO) {
      const double v1 = VNODE(1, 1), v2 = VNODE(2, 1), v3 = VNODE(3, 1);
      vm += (std::sqrt(2.0 / 3.0 * (v1 * v1 + v2 * v2 + v3 * v3)) / sb.peak - vm) * kDelt / 0.02;
      sb.c.alpha = std::clamp(sb.c.alpha - kKi * (vm - kVref) * kDelt, kPi / 2.0, kPi);
    }
    dyn();
    alpha.push_back(sb.c.alpha);
  };
  sb.b.start(40 * kPerCycle);
  const auto until = [&](int cycles) {
    while (sb.b.next_step() <= cycles * kPerCycle && sb.b.step()) {
    }
    ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
  };
  // The bus while the reactors have not yet taken over much.
  until(3);
  EXPECT_GT(bus_pu(sb, 0), 1.04);
  until(30);
  const double settled = alpha.back();
  for (int cycles = 31; cycles <= 40; ++cycles) {
    until(cycles);
    SCOPED_TRACE(cycles);
    for (int p = 0; p < 3; ++p) EXPECT_NEAR(bus_pu(sb, p), kVref, 2e-3 * kVref) << "phase " << p + 1;
  }
  EXPECT_GT(settled, 95.0 * kPi / 180.0);
  EXPECT_LT(settled, 175.0 * kPi / 180.0);
  EXPECT_NEAR(alpha.back(), settled, 0.1 * kPi / 180.0);
}

// The sub-steps' limits (tests/reference/svc_substep_stability.py): per
// case the ratings changed, the stages in service, whether the thyristors
// conduct, and the fewest sub-steps per step with which the three passes
// of each sub-step keep every mode of the device from growing.
struct SubStepLimit {
  std::string name;
  double xyd = 0.0, rsn = 0.0, csn = 0.0, ron = 0.0, lambda = 0.0, nsub = 0.0;
  int stages = 0, conducting = 0;
};
std::vector<SubStepLimit> substep_limits() {
  std::ifstream in(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/sources/svc_substep_limits.txt");
  std::vector<SubStepLimit> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    SubStepLimit l;
    f >> l.name >> l.xyd >> l.stages >> l.rsn >> l.csn >> l.ron >> l.conducting >> l.lambda >> l.nsub;
    rows.push_back(l);
  }
  return rows;
}

// Fewer sub-steps than their limit and the device's states run away: its
// terminal currents leave the numbers, the bus's voltages with them, and
// the network solution's guard stops the run; at the limit rounded up the
// device runs on, its currents bounded. The limits: the loops of leakage
// inductance and capacitors (star-delta leakage 0.001 pu: with all stages
// in, 2.5e4 rad/s, 1.02 sub-steps; with the fixed part alone, 1.5e5 rad/s,
// 6.2) and a snubber of 10 ohm and 0.15 uF behind a conducting thyristor
// (1.5 us, 25.7 sub-steps), at 52 us a step.
TEST(SvcRun, SubStepsBelowTheirLimitRunAwayAndTheGuardStopsTheRun) {
  const std::vector<SubStepLimit> limits = substep_limits();
  ASSERT_EQ(limits.size(), 4U);
  const double xs = 230.0 * 230.0 / 1000.0;
  for (const SubStepLimit& l : limits) {
    const int above = static_cast<int>(std::ceil(l.nsub));
    for (const int nsub : {above - 1, above}) {
      if (nsub < 1) continue;
      SCOPED_TRACE(testing::Message() << l.name << ", " << nsub << " sub-steps");
      Ratings r;
      r.xyd = l.xyd;
      r.nc0 = l.stages;
      r.rsn = l.rsn;
      r.csn = l.csn;
      r.ron = l.ron;
      r.nsub = nsub;
      // Every sub-step as long as NSUB makes it: a turn-off found in a
      // sub-step that grew would have it done again in shorter parts.
      if (l.conducting != 0) r.nref = 1;
      SvcBench sb(r, {.rs = xs / 20.0, .ls = xs / (2.0 * kPi * 60.0)});
      if (l.conducting != 0) {
        sb.c.extfir = 1;
        sb.hold_pulses = 1.0;
      } else {
        sb.c.alpha = kPi;  // never fired
      }
      sb.b.run(30 * kPerCycle);
      if (nsub < l.nsub) {
        ASSERT_TRUE(sb.b.stopped());
        EXPECT_EQ(sb.b.stop_name(), "NETSOLVE");
        EXPECT_TRUE(sb.b.printed("ERROR: The solution of subsystem           1  is not a number at"));
        EXPECT_TRUE(sb.b.printed("ERROR: Abnormal termination of KAVEL by NETSOLVE"));
      } else {
        ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
        double peak = 0.0;
        for (std::size_t k = sb.i.size() - kPerCycle; k < sb.i.size(); ++k)
          for (double x : sb.i[k]) peak = std::fmax(peak, std::fabs(x));
        EXPECT_LT(peak, 1.0) << "kA";
      }
    }
  }
}

// The core flux under a constant voltage, stepped by hand from its rate
// (the rate from the flux of the step before, then the trapezoid of the
// two rates), and the current beyond the knee on either side; the flux
// tends to the rate's balance 1.225 (v/V1) w TDEC.
TEST(SvcSatur, FluxAndCurrentFollowHandIntegration) {
  constexpr double xsat = 0.2, psik = 1.1, v1 = 230.0, ib = 2.5, f = 60.0, tdec = 0.02;
  for (const double v : {150.0, -150.0}) {
    SCOPED_TRACE(v);
    std::vector<double> psi;
    const std::vector<double> i = run_steps(8000, {.stor = 2},
                                            [&] {
                                              double p = 0.0;
                                              const double c = SVC_SATUR(v, xsat, psik, v1, ib, f, tdec, p);
                                              psi.push_back(p);
                                              return c;
                                            },
                                            {.nodes = 1, .branches = 1, .storage = 64, .delt = kDelt});
    double rate = 0.0, flux = 0.0;
    bool beyond = false;
    for (std::size_t k = 0; k < i.size(); ++k) {
      const double rn = 1.225 * (v / v1) * 2.0 * kPi * f - flux / tdec;
      flux += kDelt * 0.5 * (rate + rn);
      rate = rn;
      const double want =
          std::fabs(flux) > psik ? -(flux - std::copysign(psik, flux)) * (1.0 / xsat - 1.0e-3) * ib : 0.0;
      ASSERT_NEAR(psi[k], flux, 1e-12) << k;
      ASSERT_NEAR(i[k], want, 1e-12) << k;
      beyond = beyond || want != 0.0;
    }
    EXPECT_TRUE(beyond);
    EXPECT_NEAR(psi.back(), 1.225 * (v / v1) * 2.0 * kPi * f * tdec, 1e-6);
  }
}

// A delta group closing its loop after a stage's charge changed: the
// voltages sum to zero and every branch's charge moves by the same loop
// charge.
TEST(SvcStage, GroupChargesMoveByOneLoopCharge) {
  const double C[3] = {2.0e-4, 3.0e-5, 1.5e-4};
  const double q[3] = {3.1e-2, -7.0e-3, 1.2e-2};
  double v[3];
  SVC_GROUP_VOLTAGES(q, C, v);
  EXPECT_NEAR(v[0] + v[1] + v[2], 0.0, 1e-12);
  const double loop = C[0] * v[0] - q[0];
  for (int m = 1; m < 3; ++m) EXPECT_NEAR(C[m] * v[m] - q[m], loop, 1e-12 * std::fabs(q[0]));
}

// Requests: one stage at a time whatever the request's size, none while a
// switching is in progress, none beyond the stages there are; each branch
// takes its stage at its own instant.
void requests_take_one_stage_at_a_time() {
  Ratings r;
  r.nsub = 1;
  r.ncap = 3;
  r.nc0 = 2;
  SvcBench sb(r);
  sb.c.alpha = kPi;
  sb.b.start(20 * kPerCycle);
  for (int k = 0; k < kPerCycle; ++k) ASSERT_TRUE(sb.b.step());
  struct Row {
    const char* what;
    int nreq;
    int want_nreq, want_nstage, want_nswip;
  } rows[] = {
      {"a request of +5 is one stage", 5, 1, 3, 1},
      {"a request while switching is cleared", -1, 0, 3, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sb.c.nreq = row.nreq;
    ASSERT_TRUE(sb.b.step());
    EXPECT_EQ(sb.c.nreq, row.want_nreq);
    EXPECT_EQ(sb.c.nstage, row.want_nstage);
    EXPECT_EQ(sb.c.nswip, row.want_nswip);
  }
  // Every branch takes its stage within a cycle; then the switching ends.
  for (int k = 0; k < kPerCycle && sb.c.nswip != 0; ++k) ASSERT_TRUE(sb.b.step());
  EXPECT_EQ(sb.c.nswip, 0);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(SvcBench::slot(140 + j), 3.0);
  EXPECT_EQ(SvcBench::slot(134), 3.0 * RTCF(1 + 5));
  // All stages in: a further request is cleared.
  sb.c.nreq = 1;
  ASSERT_TRUE(sb.b.step());
  EXPECT_EQ(sb.c.nreq, 0);
  EXPECT_EQ(sb.c.nstage, 3);
}

// Removing the last stage leaves the fixed part C2 in every branch, each
// branch leaving at its current zero; with no fixed part (QMIN 0) the last
// stage stays in.
void last_stage_leaves_the_fixed_part() {
  for (const double qmin : {10.0, 0.0}) {
    SCOPED_TRACE(qmin);
    Ratings r;
    r.nsub = 1;
    r.nc0 = 1;
    r.qmin = qmin;
    SvcBench sb(r);
    sb.c.alpha = kPi;
    sb.b.start(20 * kPerCycle);
    for (int k = 0; k < kPerCycle; ++k) ASSERT_TRUE(sb.b.step());
    sb.c.nreq = -1;
    ASSERT_TRUE(sb.b.step());
    sb.c.nreq = 0;
    for (int k = 0; k < kPerCycle && sb.c.nswip != 0; ++k) ASSERT_TRUE(sb.b.step());
    EXPECT_EQ(sb.c.nswip, 0);
    const int want = qmin > 0.0 ? 0 : 1;
    EXPECT_EQ(sb.c.nstage, want);
    for (int j = 0; j < 6; ++j) {
      EXPECT_EQ(SvcBench::slot(140 + j), want);
      EXPECT_EQ(SvcBench::slot(134 + j), want == 0 ? RTCF(1 + 6) : RTCF(1 + 5));
    }
    if (qmin > 0.0) {
      EXPECT_GT(RTCF(1 + 6), 0.0);
    }
  }
}

// A thyristor whose resistance slot holds neither the ON nor the OFF value
// never switches, whatever its pulse and current.
void thyristor_of_neither_resistance_never_switches() {
  SvcBench sb(Ratings{});
  sb.c.extfir = 1;
  sb.hold_pulses = 1.0;
  sb.b.start(4 * kPerCycle);
  ASSERT_TRUE(sb.b.step());
  SvcBench::slot(8) = 5.0;
  int changed_other = 0;
  for (int k = 0; k < 2 * kPerCycle; ++k) {
    const double before = SvcBench::slot(11);
    ASSERT_TRUE(sb.b.step());
    EXPECT_EQ(SvcBench::slot(8), 5.0);
    changed_other += SvcBench::slot(11) != before;
  }
  EXPECT_GT(changed_other, 0) << "the reverse thyristor of the branch switches";
}

// A turn-off inside a sub-step: with NREF 1 it is found at the end of the
// sub-step and takes effect at the start of the next; with NREF 4 the
// sub-step is done again in four parts and the thyristor opens at the part
// after its current zero, so it is open by the end of the step (unless the
// zero falls in the last part).
void turn_off_is_refined_in_nref_parts() {
  std::vector<int> first_open;
  for (const int nref : {1, 4}) {
    Ratings r;
    r.nsub = 1;
    r.nref = nref;
    SvcBench sb(r);
    sb.c.extfir = 1;
    sb.hold_pulses = 1.0;
    sb.b.start(4 * kPerCycle);
    std::vector<double> rf;
    while (sb.b.step()) rf.push_back(SvcBench::slot(8));
    ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
    // Steps at which the forward thyristor of branch 1 was found open after
    // conducting.
    int opens = 0;
    for (std::size_t k = 1; k < rf.size(); ++k)
      if (rf[k] == r.roff && rf[k - 1] == r.ron) {
        if (opens++ == 2) first_open.push_back(static_cast<int>(k));
      }
    EXPECT_GE(opens, 3);
  }
  ASSERT_EQ(first_open.size(), 2U);
  EXPECT_EQ(first_open[0], first_open[1] + 1) << "NREF 1 opens one step later";
}

// The edge cases of the step's logic, each on a compensator of its own.
TEST(SvcRun, EdgeCasesOfTheStepLogic) {
  const struct {
    const char* what;
    void (*check)();
  } rows[] = {
      {"requests: +5 as +1, cleared while switching and beyond NCAP", requests_take_one_stage_at_a_time},
      {"removing at one stage, with and without a fixed part", last_stage_leaves_the_fixed_part},
      {"NREF 1 against NREF 4", turn_off_is_refined_in_nref_parts},
      {"a resistance slot of neither value", thyristor_of_neither_resistance_never_switches},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.check();
  }
}

// The stage counts the compensator keeps in its block are whole numbers
// within its stages, the switching in progress -1, 0 or +1, and the stages
// it was built with (a run-time constant) at most ten: any other value, as
// a corrupt store or another case's snapshot leaves it, stops the run
// before it indexes the stages' residual voltages.
TEST(SvcRun, StageCountsNoRunGivesStopTheRun) {
  struct Case {
    bool constant;  // the value goes to RTCI(1), else to a slot of the block
    int slot;
    double value;
    const char* said;
  };
  const Case cases[] = {
      {false, 140, 1.0e19,
       "SVC capacitor branch's stages in service = 0.1000000000000000E+20 is not a whole number "
       "from 0 to 4"},
      {false, 145, 5.0, "SVC capacitor branch's stages in service = 5.000000000000000 is not"},
      {false, 146, -1.0, "SVC stages in service = -1.000000000000000 is not a whole number from 0 to 4"},
      {false, 147, 2.0, "SVC stage switching in progress = 2.000000000000000 is not a whole number from -1 to 1"},
      {true, 0, 11.0, "SVC capacitor stages = 11.00000000000000 is not a whole number from 0 to 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    SvcBench s(Ratings{});
    const std::function<void()> run = s.b.dynamics;
    s.b.dynamics = [&c, run] {
      if (ISTEP == 3) {
        if (c.constant)
          RTCI(1) = static_cast<int>(c.value);
        else
          SvcBench::slot(c.slot) = c.value;
      }
      run();
    };
    s.b.run(4);
    EXPECT_TRUE(s.b.stopped());
    EXPECT_EQ(s.b.stop_name(), "SVC_RUN");
    EXPECT_EQ(s.b.stop_step(), 3);
    EXPECT_TRUE(s.b.printed(c.said));
  }
}

// ---------------------------------------------------------------------------
// Checks and messages

TEST(Svc, RefusesUnrealisticParameters) {
  struct Row {
    const char* arg;
    void (*bad)(Ratings&);
  } rows[] = {
      {"SMVA", [](Ratings& r) { r.smva = 0.0; }},
      {"V1", [](Ratings& r) { r.v1 = -1.0; }},
      {"V2", [](Ratings& r) { r.v2 = 0.0; }},
      {"IM1", [](Ratings& r) { r.im1 = 0.0; }},
      {"IM2", [](Ratings& r) { r.im2 = 0.0; }},
      {"IM3", [](Ratings& r) { r.im3 = -0.1; }},
      {"FREQ", [](Ratings& r) { r.freq = 0.0; }},
      {"QL", [](Ratings& r) { r.ql = 0.0; }},
      {"QL", [](Ratings& r) { r.ql = 2000.0; }},  // beyond the leakage: LTCR < 0
      {"QC", [](Ratings& r) { r.qc = 0.0; }},
      {"QMIN", [](Ratings& r) { r.qmin = -1.0; }},
      {"CSN", [](Ratings& r) { r.csn = 0.0; }},
      {"RON", [](Ratings& r) { r.ron = 0.0; }},  // a conducting thyristor of no resistance
      {"RDIS", [](Ratings& r) { r.rdis = 0.0; }},
      {"NCAP", [](Ratings& r) { r.ncap = 0; }},
      {"NC0", [](Ratings& r) { r.nc0 = -1; }},
      {"NC0",
       [](Ratings& r) {
         r.qmin = 0.0;
         r.nc0 = 0;
       }},
      {"XSAT", [](Ratings& r) { r.xsat = 0.0; }},
      {"TDEC", [](Ratings& r) { r.tdec = 0.0; }},
      {"KMUL", [](Ratings& r) { r.kmul = 0.0; }},
      {"SMVA",
       [](Ratings& r) {  // the first in argument order
         r.kmul = 0.0;
         r.smva = 0.0;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arg);
    Ratings r;
    row.bad(r);
    SvcBench sb(r);
    sb.b.run(1);
    EXPECT_TRUE(stopped_with_message(sb.b, "SVC", std::string("Unrealistic SVC parameter ") + row.arg, 3, 77));
  }
}

// Equal resistances are refused as a smaller OFF resistance is.
TEST(Svc, OffResistanceMustExceedOnResistance) {
  for (const double roff : {1.0e-3, 1.0e-4}) {
    Ratings r;
    r.roff = roff;
    SvcBench sb(r);
    sb.b.run(1);
    EXPECT_TRUE(stopped_with_message(sb.b, "SVC", "On resistance must be less than Off resistance", 3, 77));
    EXPECT_TRUE(sb.b.printed("ERROR: Abnormal termination of KAVEL by SVC"));
  }
}

// Perfectly coupled windings (no leakage) cannot be integrated.
TEST(Svc, SingularTransformerStops) {
  Ratings r;
  r.x1y = r.x1d = r.xyd = 0.0;
  SvcBench sb(r);
  sb.b.run(1);
  EXPECT_TRUE(stopped_with_message(sb.b, "SVC", "Unrealisable SVC transformer leakage values", 3, 77));
}

// More than 10 stages: 10, with the device built for 10, and the initial
// count brought down to them; both warnings, and the run goes on.
TEST(Svc, StageLimitsAreResetWithWarnings) {
  Ratings r;
  r.ncap = 12;
  r.nc0 = 11;
  SvcBench sb(r);
  sb.b.run(2);
  ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
  EXPECT_EQ(sb.r.ncap, 10);
  EXPECT_EQ(sb.r.nc0, 10);
  ASSERT_EQ(sb.b.nonstd().size(), 2U);
  EXPECT_EQ(sb.b.nonstd()[0].text(), "The max. number of capacitor stages is reset to 10");
  EXPECT_EQ(sb.b.nonstd()[1].text(), "The initial number of capacitor stages entered reset to the maximum");
  EXPECT_EQ(sb.b.nonstd()[1].kind, 1);
  const double c1 = RTCF(1 + 5);
  Ratings ten;
  ten.ncap = 10;
  ten.nc0 = 10;
  SvcBench sb10(ten);
  sb10.b.run(0);
  EXPECT_EQ(RTCF(1 + 5), c1);
  EXPECT_EQ(sb.c.nstage, 10);
}

// ---------------------------------------------------------------------------
// Admittance helpers

TEST(Svcalloc, ReportsEveryUnrealisticValueBeforeOneStop) {
  ModelBench b({.nodes = 1, .branches = 1});
  b.setup = [] { SVCALLOC(0, 0.1, 400.0, 50.0, 100.0); };
  b.run(0);
  ASSERT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "SVCALLOC");
  ASSERT_EQ(b.nonstd().size(), 2U);
  EXPECT_EQ(b.nonstd()[0].text(), "Unrealistic number of capacitor stages");
  EXPECT_EQ(b.nonstd()[1].text(), "Unrealistic capacitive reactive power");
  const std::vector<std::string>& c = b.console();
  EXPECT_EQ(std::count_if(c.begin(), c.end(),
                          [](const std::string& l) { return l.find("Abnormal termination of KAVEL") != l.npos; }),
            1);
}

// With no stage in service the order is shared between the reactors and
// the transformer's leakage only: B / (1 - YL / YT).
TEST(Svcalloc, SusceptanceWithoutStages) {
  constexpr double xt = 0.4, vsq = 400.0, ql = 50.0, qc = 80.0, bord = 0.3;
  ModelBench b({.nodes = 1, .branches = 1});
  b.solve = false;
  double btcr = 0.0, yls = 0.0;
  b.setup = [] { SVCALLOC(3, xt, vsq, ql, qc); };
  b.dynamics = [&] { SVC_SUSCEPT(bord, 0.0, btcr, yls); };
  b.setup_advance = {.rtcf = 3};
  b.dynamics_advance = {.rtcf = 3};
  b.run(1);
  ASSERT_FALSE(b.stopped());
  const double yt = -1.0 / xt, yl = -1.0 / (vsq / ql - xt);
  EXPECT_NEAR(btcr, bord / (1.0 - yl / yt), 1e-15);
  EXPECT_EQ(yls, yl);
  EXPECT_EQ(SVC_SUSCEPT_ARGS(bord, 0.0, 1.0, yt, yl), btcr);
}

// ---------------------------------------------------------------------------
// Data-file form

// The data lines of a compensator: the inductance matrix of the ratings by
// rows of its lower triangle (the fifth row split over two lines, comments
// between the rows), then LTCR, RSN, CSN, RON, ROFF and C1, RDIS, NCAP,
// NC0, C2 (microfarads).
std::string data_lines(const Ratings& r, double ltcr, double c1_uf, double c2_uf) {
  const Inductances k = inductances(r);
  double L[9][9] = {};
  for (int p = 0; p < 3; ++p) {
    L[p][p] = k.l1;
    L[p + 3][p + 3] = k.ld;
    L[p + 6][p + 6] = k.ly;
    L[p + 3][p] = k.m1d;
    L[p + 6][p] = k.m1y;
    L[p + 6][p + 3] = k.myd;
  }
  std::ostringstream o;
  o << std::setprecision(17) << "! compensator data\n";
  for (int i = 0; i < 9; ++i) {
    o << "! row " << i + 1 << "\n";
    for (int j = 0; j <= i; ++j) o << L[i][j] << (i == 4 && j == 2 ? "\n" : " ");
    o << "\n";
  }
  o << ltcr << " " << r.rsn << " " << r.csn << " " << r.ron << " " << r.roff << "\n";
  o << "! capacitors\n" << c1_uf << ", " << r.rdis << ", " << r.ncap << ", " << r.nc0 << ", " << c2_uf << "\n";
  return o.str();
}

// The compensator at the stiff bus as SVC_FILE, from the data file
// "svc.dat" of the scratch directory; the current it draws is taken from
// its Norton terms.
struct FileBench {
  ModelBench b;
  Ratings r;
  Controls c;
  std::array<int, 3> src{};
  std::vector<std::array<double, 3>> i;

  explicit FileBench(const Ratings& rr) : b({.nodes = 3, .branches = 3, .storage = 600, .delt = kDelt}), r(rr) {
    for (int p = 0; p < 3; ++p) src[p] = net_add_ideal_source(1, 0, p + 1, 0.0);
    const double peak = r.v1 * std::sqrt(2.0 / 3.0);
    b.setup = [] {
      FILENAME = "svc.dat";
      OPENFILE();
    };
    b.dynamics = [this, peak] {
      const double w = 2.0 * kPi * 60.0;
      for (int p = 0; p < 3; ++p) EBR(src[p], 1) = peak * std::sin(w * TIME - p * 2.0 * kPi / 3.0);
      SVC_FILE(1, 1, 2, 3, c.alpha, c.nreq, c.enab, c.nswip, c.nstage, c.extfir, r.kp, r.ki, r.nsub, r.nref, r.smva,
               r.v1, r.freq, r.xsat, r.psik, r.gloss, r.tdec, r.kmul);
      if (TIMEZERO) CLOSEFILE();
    };
    b.output = [this] {
      std::array<double, 3> d{};
      for (int p = 0; p < 3; ++p) d[p] = GNORTON(p + 1, 1) * VNODE(p + 1, 1) - CNORTON(p + 1, 1);
      i.push_back(d);
    };
    b.dynamics_advance = {.stor = 389};
  }
  ScratchDir dir;
};

// Largest magnitude of the last cycle's currents.
double last_peak(const std::vector<std::array<double, 3>>& i) {
  double m = 0.0;
  for (std::size_t k = i.size() - kPerCycle; k < i.size(); ++k)
    for (double x : i[k]) m = std::fmax(m, std::fabs(x));
  return m;
}

// Fed what the argument form computes from the ratings, the data-file form
// draws the same currents (its damping elements inside it).
TEST(SvcFile, DrawsTheCurrentsOfTheArgumentForm) {
  constexpr int kCycles = 20;
  Ratings r;
  r.nc0 = 3;
  r.psik = 1.2;
  SvcBench sb(r);
  sb.c.alpha = 2.6;
  std::vector<std::array<double, 3>> ia;
  sb.b.output = [&] {
    std::array<double, 3> d{};
    for (int p = 0; p < 3; ++p) d[p] = -CBR(sb.term[p], 1) + CBR(sb.damp[p], 1);
    ia.push_back(d);
  };
  sb.b.start(kCycles * kPerCycle);
  ASSERT_TRUE(sb.b.step());
  const double ltcr = RTCF(1), c1 = RTCF(1 + 5) * 1e6, c2 = RTCF(1 + 6) * 1e6;
  while (sb.b.step()) {
  }
  ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();

  FileBench fb(r);
  ScratchDir::write("svc.dat", data_lines(r, ltcr, c1, c2));
  fb.c.alpha = 2.6;
  fb.b.run(kCycles * kPerCycle);
  ASSERT_FALSE(fb.b.stopped()) << fb.b.stop_name();
  EXPECT_EQ(fb.c.nstage, 3);
  EXPECT_EQ(HARM_KIND(NHARM), 6);
  EXPECT_EQ(HARM_I3(NHARM), 3);
  const double pa = last_peak(ia), pf = last_peak(fb.i);
  EXPECT_GT(pa, 0.1);
  EXPECT_NEAR(pf / pa, 1.0, 1e-3);
}

// Stage counts beyond their limits: both framed notices, line for line and
// in order, and the run goes on with 10 stages.
TEST(SvcFile, StageLimitsPrintTheirNotices) {
  Ratings r;
  r.ncap = 12;
  r.nc0 = 12;
  FileBench fb(r);
  ScratchDir::write("svc.dat", data_lines(r, 0.05, 100.0, 1.0));
  fb.b.run(1);
  ASSERT_FALSE(fb.b.stopped()) << fb.b.stop_name();
  EXPECT_EQ(fb.c.nstage, 10);
  const std::vector<std::string> want = {
      " ***************************************************", " * WARNING   WARNING   WARNING   WARNING   WARNING *",
      " * ------------------------------------------------*", " * The maximum number of capacitor stages entered  *",
      " * in the eleventh line of SVC data in DATAFILE    *", " * cannot be greater then 10. Thus, NCAP=10 is set.*",
      " ***************************************************", " ***************************************************",
      " * WARNING   WARNING   WARNING   WARNING   WARNING *", " * ------------------------------------------------*",
      " * The initial number of capacitor stages entered  *", " * in the eleventh line of SVC data in DATAFILE    *",
      " * can not be greater then the number of capacitor *", " * stages NCAP, thus NC0=NCAP is set.              *",
      " ***************************************************"};
  std::vector<std::string> got;
  for (const std::string& l : fb.b.console())
    if (l.find('*') != std::string::npos) got.push_back(l);
  EXPECT_EQ(got, want);
  // 1 % of C1 is raised to the 5 % floor.
  EXPECT_NEAR(STOR(2 + 62), 0.05 * STOR(2 + 61), 1e-18);
}

// Time-zero values: the C2 floor and the companion conductance; disabled,
// the device keeps its conductances and the damping elements' in the
// Norton terms but injects only the companion term of the advanced voltage.
TEST(SvcFile, DisabledDeviceKeepsItsConductances) {
  for (const double c2 : {0.0, 1.0}) {
    SCOPED_TRACE(c2);
    Ratings r;
    FileBench fb(r);
    fb.c.enab = 0;
    ScratchDir::write("svc.dat", data_lines(r, 0.05, 100.0, c2));
    const double zb = r.v1 * r.v1 / r.smva, gd = 20.0 / (21.0 * 7.0 * zb);
    const double gt = 0.5 * kDelt / (0.1 * (0.5 * r.v1 * r.v1 / 3.14) / r.freq / r.smva);
    double worst = 0.0, gworst = 0.0;
    const auto dyn = fb.b.dynamics;
    fb.b.dynamics = [&] {
      const std::array<double, 3> vp = advanced_nodes();
      dyn();
      for (int p = 0; p < 3; ++p) {
        worst = std::fmax(worst, std::fabs(CNORTON(p + 1, 1) - r.kmul * gt * vp[p]));
        gworst = std::fmax(gworst, std::fabs(GNORTON(p + 1, 1) - (r.kmul * (r.gloss + gt) + gd)));
      }
    };
    fb.b.run(kPerCycle);
    ASSERT_FALSE(fb.b.stopped()) << fb.b.stop_name();
    EXPECT_NEAR(STOR(2 + 62), c2 == 0.0 ? 0.0 : 5.0e-6, 1e-20);
    EXPECT_EQ(STOR(2 + 373), gt);
    EXPECT_EQ(worst, 0.0);
    EXPECT_LT(gworst, 1e-18);
  }
}

// The data-file form refuses what would make its states infinite, on a
// console line, and stops under its own name.
TEST(SvcFile, RefusesUnrealisticData) {
  struct Row {
    const char* text;
    void (*bad)(Ratings&, double&, double&);
  } rows[] = {
      {"Unrealistic SVC parameter SMVA", [](Ratings& r, double&, double&) { r.smva = 0.0; }},
      {"Unrealistic SVC parameter KMUL", [](Ratings& r, double&, double&) { r.kmul = -1.0; }},
      {"Unrealistic SVC parameter LTCR", [](Ratings&, double& l, double&) { l = 0.0; }},
      {"Unrealistic SVC parameter CSN", [](Ratings& r, double&, double&) { r.csn = 0.0; }},
      {"Unrealistic SVC parameter C1", [](Ratings&, double&, double& c1) { c1 = 0.0; }},
      {"Unrealistic SVC parameter RDIS", [](Ratings& r, double&, double&) { r.rdis = 0.0; }},
      {"Unrealistic SVC parameter NCAP", [](Ratings& r, double&, double&) { r.ncap = 0; }},
      {"Unrealistic SVC parameter NC0", [](Ratings& r, double&, double&) { r.nc0 = -2; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Ratings r;
    double ltcr = 0.05, c1 = 100.0;
    row.bad(r, ltcr, c1);
    FileBench fb(r);
    ScratchDir::write("svc.dat", data_lines(r, ltcr, c1, 1.0));
    fb.b.run(1);
    ASSERT_TRUE(fb.b.stopped());
    EXPECT_EQ(fb.b.stop_name(), "SVC_FILE");
    EXPECT_TRUE(fb.b.printed(row.text));
  }
  // Windings coupled without leakage.
  {
    FileBench fb(Ratings{});
    std::string d;
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j <= i; ++j) d += i % 3 == j % 3 ? "1.0 " : "0.0 ";
      d += "\n";
    }
    ScratchDir::write("svc.dat", d + "0.05 1000 0.1 0.001 1e6\n100 1e5 4 4 1\n");
    fb.b.run(1);
    EXPECT_EQ(fb.b.stop_name(), "SVC_FILE");
    EXPECT_TRUE(fb.b.printed("Unrealisable SVC transformer leakage values"));
  }
  // With no fixed part a branch may not start without a stage.
  Ratings r;
  r.nc0 = 0;
  FileBench fb(r);
  ScratchDir::write("svc.dat", data_lines(r, 0.05, 100.0, 0.0));
  fb.b.run(1);
  EXPECT_EQ(fb.b.stop_name(), "SVC_FILE");
  EXPECT_TRUE(fb.b.printed("Unrealistic SVC parameter NC0"));
}

// Data that end early stop the read: at the page's end the line reader
// stops, at a section key the compensator.
TEST(SvcFile, ShortDataStopTheRead) {
  for (const char* end : {"ENDPAGE\n", "TRANSFORMERS:\n"}) {
    SCOPED_TRACE(end);
    FileBench fb(Ratings{});
    ScratchDir::write("svc.dat", std::string("1.0\n2.0 3.0\n") + end);
    fb.b.run(1);
    ASSERT_TRUE(fb.b.stopped());
    EXPECT_EQ(fb.b.stop_name(), end[0] == 'E' ? "RDCMNT" : "SVC_FILE");
  }
}

// A value of the data lines that is no finite number is refused where it
// is read, as an unreadable one, with the line: the snubber and switch
// resistances are not checked after the read, and an infinite inductance
// would reach the matrix reduction.
TEST(SvcFile, RefusesValuesThatAreNoNumber) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* what;
    void (*bad)(Ratings&);
    const char* shown;  // on the line printed
  } rows[] = {
      {"switch resistance NaN", [](Ratings& r) { r.ron = std::numeric_limits<double>::quiet_NaN(); }, "nan"},
      {"off resistance infinite", [](Ratings& r) { r.roff = inf; }, "inf"},
      {"discharge resistance infinite", [](Ratings& r) { r.rdis = inf; }, "inf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Ratings r;
    row.bad(r);
    FileBench fb(r);
    ScratchDir::write("svc.dat", data_lines(r, 0.05, 100.0, 1.0));
    fb.b.run(1);
    ASSERT_TRUE(fb.b.stopped());
    EXPECT_EQ(fb.b.stop_name(), "SVC_FILE");
    EXPECT_TRUE(fb.b.printed("Error while reading data"));
    EXPECT_TRUE(fb.b.printed(row.shown));
  }
  // An inductance of the matrix rows.
  FileBench fb(Ratings{});
  std::string d = data_lines(Ratings{}, 0.05, 100.0, 1.0);
  d.replace(d.find("! row 2\n") + 8, 0, "Infinity ");
  ScratchDir::write("svc.dat", d);
  fb.b.run(1);
  EXPECT_EQ(fb.b.stop_name(), "SVC_FILE");
  EXPECT_TRUE(fb.b.printed("Error while reading data"));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
