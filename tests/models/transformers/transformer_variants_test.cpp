// The classical transformer variants: the compiled case's two-winding
// transformer in a network against the phasors of its nameplate circuit
// (tests/reference/two_winding_phasors.py) and in a star-delta bank; every
// variant's terminal short-circuit reactances and magnetising currents
// against its nameplate data; the set-up checks and their messages.
#include "models/transformers/transformer_variants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/transformers/generic_transformer.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using cplx = std::complex<double>;
using CMatrix = std::vector<std::vector<cplx>>;
using Matrix = std::vector<std::vector<double>>;

constexpr double kPi = std::numbers::pi;
constexpr int kPer = 400;  // steps per period of 60 Hz
constexpr double kDelt = 1.0 / (60.0 * kPer);
constexpr double kW = 2.0 * kPi * 60.0;

// The compiled case's transformer data.
constexpr double kMVA = 241.6666666666664, kV1 = 132.72878543481067, kV2 = 22.8;
constexpr double kX = 0.091, kPcu = 0.00184, kIm = 1.0;

std::size_t z(int i) { return static_cast<std::size_t>(i); }

Matrix zeros(int n) { return Matrix(z(n), std::vector<double>(z(n))); }
Matrix unit(int n) {
  Matrix m = zeros(n);
  for (int i = 0; i < n; ++i) m[z(i)][z(i)] = 1.0;
  return m;
}

// An entry as the "TRANSFORMERS:" section leaves it, winding w from node w
// to ground, before a variant rebuilds it.
int entry(int n) {
  std::vector<std::pair<int, int>> w;
  for (int k = 1; k <= n; ++k) w.push_back({k, 0});
  return net_add_transformer(1, w, zeros(n), unit(n));
}

// The phasor reference of tests/reference/two_winding_phasors.py.
cplx reference(const std::string& name) {
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/transformers/two_winding_phasors.txt");
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    std::string n;
    double re = 0.0, im = 0.0;
    if (in >> n >> re >> im && n == name) return {re, im};
  }
  ADD_FAILURE() << "no reference " << name;
  return {};
}

// Solves a x = b (small dense, partial pivoting).
std::vector<cplx> solve(CMatrix a, std::vector<cplx> b) {
  const std::size_t n = b.size();
  for (std::size_t p = 0; p < n; ++p) {
    std::size_t m = p;
    for (std::size_t r = p + 1; r < n; ++r)
      if (std::abs(a[r][p]) > std::abs(a[m][p])) m = r;
    std::swap(a[p], a[m]);
    std::swap(b[p], b[m]);
    for (std::size_t r = p + 1; r < n; ++r) {
      const cplx f = a[r][p] / a[p][p];
      for (std::size_t c = p; c < n; ++c) a[r][c] -= f * a[p][c];
      b[r] -= f * b[p];
    }
  }
  std::vector<cplx> x(n);
  for (std::size_t p = n; p-- > 0;) {
    cplx s = b[p];
    for (std::size_t c = p + 1; c < n; ++c) s -= a[p][c] * x[c];
    x[p] = s / a[p][p];
  }
  return x;
}

CMatrix inverse(const CMatrix& a) {
  const std::size_t n = a.size();
  CMatrix inv(n, std::vector<cplx>(n));
  for (std::size_t j = 0; j < n; ++j) {
    std::vector<cplx> e(n);
    e[j] = 1.0;
    const std::vector<cplx> x = solve(a, e);
    for (std::size_t i = 0; i < n; ++i) inv[i][j] = x[i];
  }
  return inv;
}

CMatrix product(const CMatrix& a, const CMatrix& b) {
  CMatrix c(a.size(), std::vector<cplx>(b[0].size()));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b[0].size(); ++j)
      for (std::size_t k = 0; k < b.size(); ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// The 60 Hz admittance matrix of entry t's windings from the matrices it
// keeps: (R + jwL)^-1, or (jw I + Gamma R)^-1 Gamma without a magnetising
// branch.
CMatrix winding_admittance(int t, bool gamma_form) {
  const int n = XFMR_NWDG(t);
  CMatrix a(z(n), std::vector<cplx>(z(n))), g(z(n), std::vector<cplx>(z(n)));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const double r = XFMR_RMAT(i, j, t), lm = XFMR_LMAT(i, j, t);
      if (gamma_form) {
        g[z(i - 1)][z(j - 1)] = 2.0 * lm / DELT;
      } else {
        a[z(i - 1)][z(j - 1)] = cplx(r, kW * lm * DELT / 2.0);
      }
    }
  if (!gamma_form) return inverse(a);
  CMatrix r(z(n), std::vector<cplx>(z(n)));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) r[z(i - 1)][z(j - 1)] = XFMR_RMAT(i, j, t);
  CMatrix m = product(g, r);
  for (int i = 0; i < n; ++i) m[z(i)][z(i)] += cplx(0.0, kW);
  return product(inverse(m), g);
}

// Terminals joined to windings: winding voltage w = sum over terminals of
// inc[w][terminal] times the terminal's voltage to ground.
struct Terminals {
  Matrix inc;
  std::vector<double> kv;  // rated voltage of each terminal
};

// Terminal admittances inc^T Y inc.
CMatrix terminal_admittance(const CMatrix& y, const Terminals& tm) {
  const std::size_t nw = tm.inc.size(), nt = tm.kv.size();
  CMatrix a(nw, std::vector<cplx>(nt)), at(nt, std::vector<cplx>(nw));
  for (std::size_t w = 0; w < nw; ++w)
    for (std::size_t k = 0; k < nt; ++k) a[w][k] = at[k][w] = tm.inc[w][k];
  return product(at, product(y, a));
}

// Current into terminal a at 1 kV on a, 0 on the shorted terminals, the
// others open (no current).
cplx terminal_current(const CMatrix& yt, std::size_t a, const std::vector<std::size_t>& shorted) {
  std::vector<std::size_t> open;
  for (std::size_t k = 0; k < yt.size(); ++k)
    if (k != a && std::find(shorted.begin(), shorted.end(), k) == shorted.end()) open.push_back(k);
  std::vector<cplx> u(yt.size());
  u[a] = 1.0;
  if (!open.empty()) {
    CMatrix m(open.size(), std::vector<cplx>(open.size()));
    std::vector<cplx> rhs(open.size());
    for (std::size_t i = 0; i < open.size(); ++i) {
      for (std::size_t j = 0; j < open.size(); ++j) m[i][j] = yt[open[i]][open[j]];
      rhs[i] = -yt[open[i]][a];
    }
    const std::vector<cplx> x = solve(m, rhs);
    for (std::size_t i = 0; i < open.size(); ++i) u[open[i]] = x[i];
  }
  cplx i = 0.0;
  for (std::size_t k = 0; k < yt.size(); ++k) i += yt[a][k] * u[k];
  return i;
}

// Steps of a network with the entry built at time zero; rec() is called
// after every step's solution.
void run_network(ModelBench& b, int steps, const std::function<void()>& setup, const std::function<void()>& sources,
                 const std::function<void()>& rec) {
  b.setup = [&] {
    setup();
    sources();
    for (int k = 1; k <= NBRANCH(1); ++k)
      if (SOURCE(k, 1)) EBRD(k, 1) = EBR(k, 1);
  };
  b.dynamics = sources;
  b.output = rec;
  b.run(steps);
  ASSERT_FALSE(b.stopped()) << b.stop_name();
}

// The case's transformer fed at winding 1 at its rated voltage, winding 2
// open and then shorted: the winding current's phasor over the last period
// is the nameplate circuit's (the trapezoidal rule's reactance) and, within
// the rule's 2e-5, the continuous one; hand values: the magnetising share of
// the rated current, and the rated current over the leakage reactance.
TEST(TransformerVariants, TwoWindingCurrentsOpenAndShortedAreThoseOfTheNameplateCircuit) {
  const double vpk = std::sqrt(2.0) * kV1, th = kW * kDelt / 2.0, i1 = kMVA / kV1;
  for (const bool shorted : {false, true}) {
    SCOPED_TRACE(shorted ? "short circuit" : "no load");
    ModelBench b({.nodes = 2, .branches = 3, .delt = kDelt, .windings = 2});
    const int src = net_add_ideal_source(1, 0, 1, 0.0);
    const int t = entry(2);
    if (shorted) net_add_rlc(1, 2, 0, 1.0e-3, 0.0, 0.0);
    std::vector<double> iw;
    // The short circuit starts from rest with an offset of about 2 % (the
    // time-zero step's interval from the initial state), which decays with
    // the leakage time constant (0.13 s): 90 periods leave less than 1e-6
    // of it.
    const int periods = shorted ? 90 : 3;
    run_network(
        b, periods * kPer, [&] { TF_2WDG(t, 0, kMVA, 60.0, kX, kPcu, kV1, kV2, kIm); },
        [&] { EBR(src, 1) = vpk * std::cos(kW * TIME + th); }, [&] { iw.push_back(XFMR_IWTOT(1, t)); });
    const cplx p = phasor_of(iw, kPer, 1);
    const std::string name = shorted ? "short" : "noload";
    const cplx want = reference(name), cont = reference(name + "_continuous");
    EXPECT_LT(std::abs(p - want), 1e-6 * std::abs(want)) << p << " against " << want;
    EXPECT_LT(std::abs(p - cont), 1e-4 * std::abs(cont));
    const double hand = shorted ? std::sqrt(2.0) * i1 / std::hypot(kX, kPcu) : std::sqrt(2.0) * 0.01 * kIm * i1;
    EXPECT_NEAR(std::abs(p), hand, 1e-3 * hand);
  }
}

// Three of the case's transformers as a star-delta bank: the secondary
// line voltage is the winding voltage and lags the primary line voltage by
// 30 degrees (lightly loaded, the leakage drop turns it by less than 0.01);
// its magnitude is the ratio's, less the open-circuit share X Imag / 2 that
// the mutual inductance leaves (4.6e-4).
TEST(TransformerVariants, StarDeltaBankShiftsTheLineVoltagesBy30Degrees) {
  ModelBench b({.nodes = 6, .branches = 6, .delt = kDelt, .windings = 2, .trafos = 3});
  const double vpk = std::sqrt(2.0) * kV1;
  int src[3], t[3];
  for (int p = 0; p < 3; ++p) src[p] = net_add_ideal_source(1, 0, p + 1, 0.0);
  for (int p = 0; p < 3; ++p) t[p] = net_add_transformer(1, {{p + 1, 0}, {4 + p, 4 + (p + 1) % 3}}, zeros(2), unit(2));
  for (int p = 0; p < 3; ++p) net_add_rlc(1, 4 + p, 0, 1.0e4, 0.0, 0.0);
  std::vector<double> vab, v45;
  run_network(
      b, 4 * kPer, [&] {
        for (const int k : t) TF_2WDG(k, 0, kMVA, 60.0, kX, kPcu, kV1, kV2, kIm);
      },
      [&] {
        for (int p = 0; p < 3; ++p) EBR(src[p], 1) = vpk * std::cos(kW * TIME - 2.0 * kPi * p / 3.0);
      },
      [&] {
        vab.push_back(VNODE(1, 1) - VNODE(2, 1));
        v45.push_back(VNODE(4, 1) - VNODE(5, 1));
      });
  const cplx pp = phasor_of(vab, kPer, 1), ps = phasor_of(v45, kPer, 1);
  EXPECT_NEAR(std::arg(ps / pp) * 180.0 / kPi, -30.0, 0.01);
  EXPECT_NEAR(std::abs(ps), vpk * kV2 / kV1, 1e-3 * vpk * kV2 / kV1);
  EXPECT_NEAR(std::abs(pp), std::sqrt(3.0) * vpk, 1e-9 * vpk);
}

// Every variant, with and without its magnetising branch: from the
// matrices it leaves, the short-circuit reactance between each pair of
// terminals (one driven, one shorted, the others open) in per unit of the
// driven terminal's base is the pair's leakage reactance of the data, and
// the open-circuit current of each terminal the magnetising share of its
// rated current. Exact (1e-9) without the magnetising branch; with it,
// within 2e-3: the mutual inductances leave the leakage to first order in
// the magnetising share.
TEST(TransformerVariants, TerminalReactancesAndMagnetisingCurrentsAreThoseOfTheData) {
  struct Pair {
    std::size_t a, b;
    double x;
  };
  struct Case {
    const char* name;
    int windings;
    std::function<void(int, int)> setup;  // (entry, ideal)
    Terminals terminals;
    std::vector<Pair> pairs;
    bool has_ideal;
  };
  const double mva = 100.0, f = 60.0, im = 1.0;
  const Matrix i2 = unit(2), i3 = unit(3), i4 = unit(4);
  const Case cases[] = {
      {"TF_2WDG", 2, [&](int k, int ideal) { TF_2WDG(k, ideal, mva, f, 0.12, 0.0, 230.0, 66.0, im); },
       {i2, {230.0, 66.0}}, {{0, 1, 0.12}, {1, 0, 0.12}}, true},
      // Series winding (1) from H to L, common winding (2) from L to ground.
      {"AUTO_TF_2WDG", 2, [&](int k, int ideal) { AUTO_TF_2WDG(k, ideal, mva, f, 0.1, 0.0, 230.0, 115.0, im); },
       {{{1.0, -1.0}, {0.0, 1.0}}, {230.0, 115.0}}, {{0, 1, 0.1}, {1, 0, 0.1}}, true},
      {"TF_3WDG", 3,
       [&](int k, int ideal) { TF_3WDG(k, ideal, mva, f, 0.1, 0.25, 0.15, 0.0, 230.0, 115.0, 13.8, im); },
       {i3, {230.0, 115.0, 13.8}}, {{0, 1, 0.1}, {0, 2, 0.25}, {1, 2, 0.15}, {2, 1, 0.15}}, true},
      // Tertiary (1) to ground, series (2) from H to L, common (3) from L
      // to ground; terminals H, L, T.
      {"AUTO_TF_3WDG", 3,
       [&](int k, int ideal) { AUTO_TF_3WDG(k, ideal, mva, f, 0.1, 0.25, 0.15, -1.0, 230.0, 115.0, 13.8, im); },
       {{{0.0, 0.0, 1.0}, {1.0, -1.0, 0.0}, {0.0, 1.0, 0.0}}, {230.0, 115.0, 13.8}},
       {{0, 1, 0.1}, {0, 2, 0.25}, {1, 2, 0.15}},
       true},
      {"TF_4WDG", 4,
       [&](int k, int) { TF_4WDG(k, mva, f, 0.1, 0.2, 0.3, 0.15, 0.25, 0.12, 0.0, 230.0, 115.0, 33.0, 13.8, im); },
       {i4, {230.0, 115.0, 33.0, 13.8}},
       {{0, 1, 0.1}, {0, 2, 0.2}, {0, 3, 0.3}, {1, 2, 0.15}, {1, 3, 0.25}, {2, 3, 0.12}},
       false},
      {"TF_4WDG2", 4,
       [&](int k, int ideal) {
         TF_4WDG2(k, ideal, mva, f, 0.1, 0.2, 0.3, 0.15, 0.25, 0.12, 0.0, 230.0, 115.0, 33.0, 13.8, im);
       },
       {i4, {230.0, 115.0, 33.0, 13.8}},
       {{0, 1, 0.1}, {0, 2, 0.2}, {0, 3, 0.3}, {1, 2, 0.15}, {1, 3, 0.25}, {2, 3, 0.12}, {3, 0, 0.3}},
       true},
  };
  for (const Case& c : cases)
    for (const int ideal : {0, 1}) {
      if (ideal == 1 && !c.has_ideal) continue;
      SCOPED_TRACE(std::string(c.name) + (ideal == 1 ? " without" : " with") + " magnetising branch");
      net_setup({.nodes = 4, .windings = 4});
      NRTCF = 1;  // as the run loop leaves it before the set-up
      const int t = entry(c.windings);
      c.setup(t, ideal);
      const CMatrix yt = terminal_admittance(winding_admittance(t, ideal == 1), c.terminals);
      const double tol = ideal == 1 ? 1e-9 : 2e-3;
      for (const Pair& p : c.pairs) {
        const double kv = c.terminals.kv[p.a], zbase = kv * kv / mva;
        const cplx zsc = 1.0 / terminal_current(yt, p.a, {p.b});
        EXPECT_NEAR(zsc.imag() / zbase, p.x, tol * p.x) << "terminals " << p.a + 1 << " and " << p.b + 1;
      }
      if (ideal == 1) continue;
      for (std::size_t a = 0; a < c.terminals.kv.size(); ++a) {
        const double ibase = mva / c.terminals.kv[a];
        EXPECT_NEAR(std::abs(terminal_current(yt, a, {})) * c.terminals.kv[a] / ibase, 0.01 * im, 2e-3 * 0.01 * im)
            << "terminal " << a + 1;
      }
    }
  net_release();
}

// Copper loss: half of it in each winding of a two-winding transformer, a
// third or a quarter in each of three or four; the auto-transformer's
// resistances on its series and common windings' own bases.
TEST(TransformerVariants, CopperLossIsSharedAmongTheWindings) {
  net_setup({.nodes = 4, .windings = 4, .trafos = 4});
  NRTCF = 1;  // as the run loop leaves it before the set-up
  const int t2 = entry(2), a2 = entry(2), t3 = entry(3), t4 = entry(4);
  TF_2WDG(t2, 0, 100.0, 60.0, 0.1, 0.01, 230.0, 115.0, 1.0);
  AUTO_TF_2WDG(a2, 0, 100.0, 60.0, 0.1, 0.01, 230.0, 115.0, 1.0);
  TF_3WDG(t3, 0, 100.0, 60.0, 0.1, 0.2, 0.15, 0.006, 230.0, 115.0, 13.8, 1.0);
  TF_4WDG(t4, 100.0, 60.0, 0.1, 0.2, 0.3, 0.15, 0.25, 0.12, 0.008, 230.0, 115.0, 33.0, 13.8, 1.0);
  // R = share x Pcu x Zbase, Zbase = V^2 / MVA.
  EXPECT_NEAR(XFMR_RMAT(1, 1, t2), 0.5 * 0.01 * 529.0, 1e-12);
  EXPECT_NEAR(XFMR_RMAT(2, 2, t2), 0.5 * 0.01 * 132.25, 1e-12);
  EXPECT_NEAR(XFMR_RMAT(1, 1, a2), 0.5 * 0.01 * 132.25, 1e-12);
  EXPECT_NEAR(XFMR_RMAT(2, 2, a2), 0.5 * 0.01 * 132.25, 1e-12);
  EXPECT_NEAR(XFMR_RMAT(3, 3, t3), 0.002 * 1.9044, 1e-12);
  EXPECT_NEAR(XFMR_RMAT(3, 3, t4), 0.002 * 10.89, 1e-12);
  EXPECT_EQ(XFMR_RMAT(1, 2, t2), 0.0);
  EXPECT_EQ(XFMR_RMAT(2, 3, t4), 0.0);
  // The run-time constants the auto-transformer leaves: VH / MVA and w / VH.
  EXPECT_EQ(NRTCF, 3);
  EXPECT_DOUBLE_EQ(RTCF(1), 2.3);
  EXPECT_DOUBLE_EQ(RTCF(2), 2.0 * kPi * 60.0 / 230.0);
  net_release();
}

// The coupled forms put their self and mutual values in place: windings
// 1-3 and 4-6 each identically coupled, the pairs between the groups by Rc
// and Lc.
TEST(TransformerVariants, CoupledFormsFillEveryWindingPair) {
  net_setup({.nodes = 6, .delt = 50.0e-6, .windings = 6, .trafos = 2});
  const int t3 = entry(3), t6 = entry(6);
  TF_COUPLED3(t3, xmode::L, 0.1, 0.5, 0.01, 0.2);
  TF_COUPLED6(t6, xmode::GAMMA, 0.1, 8.0, 0.01, -2.0, 0.2, 6.0, 0.02, -1.0, 0.03, -0.5);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(XFMR_RMAT(i, j, t3), i == j ? 0.1 : 0.01);
      EXPECT_DOUBLE_EQ(XFMR_LMAT(i, j, t3), (i == j ? 0.5 : 0.2) * 2.0 / 50.0e-6);
    }
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) {
      const bool g1 = i <= 3 && j <= 3, g2 = i > 3 && j > 3;
      const double r = g1 ? (i == j ? 0.1 : 0.01) : g2 ? (i == j ? 0.2 : 0.02) : 0.03;
      const double gm = g1 ? (i == j ? 8.0 : -2.0) : g2 ? (i == j ? 6.0 : -1.0) : -0.5;
      EXPECT_EQ(XFMR_RMAT(i, j, t6), r) << i << "," << j;
      EXPECT_DOUBLE_EQ(XFMR_LMAT(i, j, t6), gm * 50.0e-6 / 2.0) << i << "," << j;
    }
  net_release();
}

// The inverse inductances from pairwise leakages draw no magnetising
// current: the winding voltages of a balanced set (the rated voltages)
// drive no current, every row of Gamma weighted by them sums to zero.
TEST(TransformerVariants, LeakageGammaHasNoMagnetisingBranch) {
  const double x[6] = {0.1, 0.2, 0.15, 0.3, 0.25, 0.12}, v[4] = {230.0, 115.0, 33.0, 13.8};
  double g[16];
  TF_LEAKGAMMA(4, 60.0, 100.0, x, v, g);
  for (int i = 0; i < 4; ++i) {
    double s = 0.0, scale = 0.0;
    for (int j = 0; j < 4; ++j) {
      s += g[i + 4 * j] * v[j];
      scale += std::fabs(g[i + 4 * j] * v[j]);
      EXPECT_NEAR(g[i + 4 * j], g[j + 4 * i], 1e-12 * std::fabs(g[i + 4 * j]));
    }
    EXPECT_LT(std::fabs(s), 1e-12 * scale) << "row " << i + 1;
  }
}

// Each check stops the set-up with its message, as a message of the
// component being set up, under the routine's name (cut to 12 characters
// by the fatal stop); a value at the limit passes.
TEST(TransformerVariants, SetUpChecksStopWithTheirMessages) {
  struct Case {
    const char* what;
    int windings;
    std::function<void(int)> call;
    const char* name;  // empty: no stop
    const char* text;
  };
  const Case cases[] = {
      {"rating", 2, [](int k) { TF_2WDG(k, 0, 0.0, 60.0, 0.1, 0.0, 230.0, 115.0, 1.0); }, "TF_2WDG",
       "Unrealistic Transformer MVA Rating."},
      {"voltage", 2, [](int k) { TF_2WDG(k, 0, 100.0, 60.0, 0.1, 0.0, 230.0, 0.0, 1.0); }, "TF_2WDG",
       "Unrealistic Transformer Voltage Rating."},
      {"leakage", 2, [](int k) { TF_2WDG(k, 1, 100.0, 60.0, -0.1, 0.0, 230.0, 115.0, 1.0); }, "TF_2WDG",
       "Unrealistic Transformer Leakage Value."},
      {"frequency", 2, [](int k) { TF_2WDG(k, 1, 100.0, 0.0, 0.1, 0.0, 230.0, 115.0, 1.0); }, "TF_2WDG",
       "Unrealistic Transformer Frequency."},
      {"magnetising current", 2, [](int k) { TF_2WDG(k, 0, 100.0, 60.0, 0.1, 0.0, 230.0, 115.0, 0.0); }, "TF_2WDG",
       "Unrealistic Transformer Magnetising Current."},
      {"no magnetising current without the branch", 2,
       [](int k) { TF_2WDG(k, 1, 100.0, 60.0, 0.1, 0.0, 230.0, 115.0, 0.0); }, "", ""},
      {"no such entry", 2, [](int k) { TF_2WDG(k + 1, 0, 100.0, 60.0, 0.1, 0.0, 230.0, 115.0, 1.0); }, "TF_2WDG",
       "Transformer 2 is not an entry of 2 windings"},
      {"winding count", 3, [](int k) { TF_2WDG(k, 0, 100.0, 60.0, 0.1, 0.0, 230.0, 115.0, 1.0); }, "TF_2WDG",
       "Transformer 1 is not an entry of 2 windings"},
      {"auto HV", 2, [](int k) { AUTO_TF_2WDG(k, 0, 100.0, 60.0, 0.1, 0.0, 101.9, 100.0, 1.0); }, "AUTO_TF_2WDG",
       "Voltage rating at HV side is too small"},
      {"auto LV", 2, [](int k) { AUTO_TF_2WDG(k, 0, 100.0, 60.0, 0.1, 0.0, 510.1, 10.0, 1.0); }, "AUTO_TF_2WDG",
       "Voltage rating at LV side is too small"},
      {"auto ratios at their limits", 2,
       [](int k) {
         AUTO_TF_2WDG(k, 0, 100.0, 60.0, 0.1, 0.0, 102.0, 100.0, 1.0);
         AUTO_TF_2WDG(k, 0, 100.0, 60.0, 0.1, 0.0, 510.0, 10.0, 1.0);
       },
       "", ""},
      {"auto rating", 2, [](int k) { AUTO_TF_2WDG(k, 0, 0.0, 60.0, 0.1, 0.0, 230.0, 115.0, 1.0); }, "TAUTO_TF_2WD",
       "Unrealistic Transformer MVA Rating."},
      {"auto three rating", 3,
       [](int k) { AUTO_TF_3WDG(k, 0, 0.0, 60.0, 0.1, 0.2, 0.15, 0.0, 230.0, 115.0, 13.8, 1.0); }, "TAUTO_TF_3WD",
       "Unrealistic Transformer MVA Rating."},
      {"four windings, second form", 4,
       [](int k) { TF_4WDG2(k, 1, 100.0, 60.0, 0.1, 0.2, 0.3, 0.0, 0.25, 0.12, 0.0, 230.0, 115.0, 33.0, 13.8, 1.0); },
       "TF_4WDG", "Unrealistic Transformer Leakage Value."},
      // Star leakages -0.5, 1 and 1 (times Z1 / w) have no inverse.
      {"singular star", 3,
       [](int k) { TF_3WDG(k, 1, 100.0, 60.0, 0.5, 0.5, 2.0, 0.0, 230.0, 115.0, 13.8, 1.0); }, "TF_3WDG",
       "Unrealisable Transformer Leakage Values"},
      // Equal leakages to winding 4 and none between the others: every
      // loop through winding 4 is the same loop.
      {"singular leakages", 4,
       [](int k) {
         TF_4WDG2(k, 1, 100.0, 60.0, 1e-30, 1e-30, 1.0, 1e-30, 1.0, 1.0, 0.0, 230.0, 115.0, 33.0, 13.8, 1.0);
       },
       "TF_LEAKGAMMA", "Unrealisable Transformer Leakage Values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelBench b({.nodes = 4, .windings = 4});
    b.solve = false;
    const int t = entry(c.windings);
    b.setup = [&] {
      SETCOMPID(1, 1530483659);
      c.call(t);
    };
    b.setup_advance = std::string(c.what).find("auto") != std::string::npos && c.name[0] == '\0'
                          ? Advance{.rtcf = 4}
                          : Advance{};
    b.run(0);
    if (c.name[0] == '\0') {
      EXPECT_FALSE(b.stopped()) << b.stop_name();
      EXPECT_TRUE(b.nonstd().empty());
    } else {
      EXPECT_TRUE(stopped_with_message(b, c.name, c.text, 1, 1530483659));
    }
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
