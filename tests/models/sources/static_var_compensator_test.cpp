// The static var compensator, argument form: its transformer matrices
// against the short-circuit reactances they must give, its reactive power
// at a stiff bus against the phasor values of its capacitor and reactor
// states, the phase-locked loop's lock, the core saturation against hand
// integration, the group charges at a stage switch, the per-step logic of
// requests and thyristors, the checks and messages, and the admittance
// helpers.
#include "models/sources/static_var_compensator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr int kPerCycle = 320;
constexpr double kDelt = 1.0 / (60.0 * kPerCycle);

struct Ratings {
  double smva = 100.0, v1 = 230.0, v2 = 20.0, im1 = 0.01, im2 = 0.01, im3 = 0.01, freq = 60.0;
  double x1y = 0.1, x1d = 0.1, xyd = 0.001, ql = 100.0, qc = 100.0, qmin = 10.0;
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

// A compensator at a stiff 60 Hz bus of nodes 1-3: ideal sources, the
// terminal branches from ground and the damping branches to ground.
struct SvcBench {
  ModelBench b;
  Ratings r;
  Controls c;
  std::array<int, 3> src{}, term{}, damp{};
  double peak = 0.0;
  // Pulse slots held at this value every step when >= 0 (with EXTFIR 1).
  double hold_pulses = -1.0;
  std::vector<std::array<double, 3>> v, i;  // node voltages, device currents

  explicit SvcBench(const Ratings& rr, double vpu = 1.0)
      : b({.nodes = 3, .branches = 9, .storage = 600, .delt = kDelt}), r(rr) {
    const double zb = r.v1 * r.v1 / r.smva, rd = 7.0 * zb;
    for (int p = 0; p < 3; ++p) src[p] = net_add_ideal_source(1, 0, p + 1, 0.0);
    for (int p = 0; p < 3; ++p) term[p] = net_add_rlc(1, 0, p + 1, 1.0e6, 0.0, 0.0);
    for (int p = 0; p < 3; ++p) damp[p] = net_add_rlc(1, p + 1, 0, rd, 0.0, kDelt * 1.0e7 / rd);
    peak = vpu * r.v1 * std::sqrt(2.0 / 3.0);
    b.setup = [this] {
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
      q += 0.5 * (phasor_of(vp, kPerCycle, 1) * std::conj(phasor_of(ip, kPerCycle, 1))).imag();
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
  }
}

// ---------------------------------------------------------------------------
// The device at work

double phasor_q(bool inductive, int n) {
  Ratings r;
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
}  // namespace
