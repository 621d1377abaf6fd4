#include "models/transformers/transformer_variants.h"

#include <cmath>
#include <string>
#include <string_view>

#include "kernel/base/dense_matrix.h"
#include "kernel/base/fortran_format.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"
#include "models/transformers/generic_transformer.h"
#include "models/transformers/transformer_arrays.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Ratings, voltages and reactances below this are not realistic.
constexpr double kTiny = 1.0e-32;
constexpr int kMaxWindings = 6;

// The winding matrix of a variant: R and L (or Gamma) of every winding
// pair, of which the upper triangle goes to XFMR_PUMAT.
struct Windings {
  int n = 0;
  double r[kMaxWindings][kMaxWindings] = {};
  double x[kMaxWindings][kMaxWindings] = {};
  void set(int i, int j, double rv, double xv) {
    r[i - 1][j - 1] = r[j - 1][i - 1] = rv;
    x[i - 1][j - 1] = x[j - 1][i - 1] = xv;
  }
  void self(int i, double rv, double xv) { set(i, i, rv, xv); }
  void mutual(int i, int j, double xv) { set(i, j, 0.0, xv); }
};

// Packed pairs up to the diagonal, then the companion model of entry k.
void build(int k, const Windings& w, int mode) {
  for (int c = 1; c <= w.n; ++c)
    for (int r = 1; r <= c; ++r) {
      XFMR_PUMAT(2 * r - 1, c) = w.r[r - 1][c - 1];
      XFMR_PUMAT(2 * r, c) = w.x[r - 1][c - 1];
    }
  TRANSFORMER(k, mode);
}

// The variants fill a matrix of their own winding count: an entry of any
// other count, or none, would be read or written past its windings.
void check_entry(std::string_view name, int k, int n) {
  MODEL_CHECK(k >= 1 && k <= NXFMR && XFMR_NWDG(k) == n, name,
              "Transformer " + ffmt::I(k, 0) + " is not an entry of " + ffmt::I(n, 0) + " windings");
}

void check_mva(std::string_view name, double MVA) {
  MODEL_CHECK(!(MVA < kTiny), name, "Unrealistic Transformer MVA Rating.");
}
void check_voltages(std::string_view name, std::initializer_list<double> v) {
  for (const double x : v) MODEL_CHECK(!(x < kTiny), name, "Unrealistic Transformer Voltage Rating.");
}
void check_leakages(std::string_view name, std::initializer_list<double> x) {
  for (const double v : x) MODEL_CHECK(!(v < kTiny), name, "Unrealistic Transformer Leakage Value.");
}
// The frequency scales every reactance, and the magnetising current every
// self inductance: zero or below gives no usable transformer.
void check_frequency(std::string_view name, double f) {
  MODEL_CHECK(f > 0.0, name, "Unrealistic Transformer Frequency.");
}
void check_magnetising(std::string_view name, int ideal, double Im) {
  if (ideal != 1) MODEL_CHECK(Im > 0.0, name, "Unrealistic Transformer Magnetising Current.");
}
void check_auto_ratio(std::string_view name, double VH, double VL) {
  MODEL_CHECK(!(VH < 1.02 * VL), name, "Voltage rating at HV side is too small");
  MODEL_CHECK(!(51.0 * VL < VH), name, "Voltage rating at LV side is too small");
}
// The determinant of a star of three leakages: zero leaves no inverse.
void check_star(std::string_view name, double d) {
  MODEL_CHECK(std::fabs(d) >= kTiny, name, "Unrealisable Transformer Leakage Values");
}

// Self inductance of a winding of voltage v (kV) and rated current i (kA)
// that draws the magnetising share imag of its rated current.
double self_l(double v, double w, double imag, double i) { return v / (w * imag * i); }
// Mutual inductance that leaves the leakage x (ohm) between two windings,
// seen from the one of self inductance l1.
double mutual_l(double l1, double l2, double w, double x) { return std::sqrt(l1 * l2) * (1.0 - x / (2.0 * w * l1)); }

// One winding of a two-winding transformer: its voltage (kV), rated
// current (kA) and resistance (ohm).
struct Winding {
  double v, i, r;
};

// Two windings with the leakage x (ohm, seen from winding 1) between them:
// with ideal = 1 the inverse inductances of the leakage alone, else self
// inductances that draw the magnetising share imag of the rated currents
// and the mutual inductance that leaves the leakage.
void two_windings(int k, int ideal, double w, double imag, const Winding& a, const Winding& b, double x) {
  Windings m{.n = 2};
  if (ideal == 1) {
    const double t = a.v / b.v, Y = w / x;
    m.self(1, a.r, Y);
    m.mutual(1, 2, -t * Y);
    m.self(2, b.r, t * t * Y);
  } else {
    const double L11 = self_l(a.v, w, imag, a.i), L22 = self_l(b.v, w, imag, b.i);
    m.self(1, a.r, L11);
    m.mutual(1, 2, mutual_l(L11, L22, w, x));
    m.self(2, b.r, L22);
  }
  build(k, m, ideal == 1 ? xmode::GAMMA : xmode::L);
}

}  // namespace

void TF_2WDG(int k, int ideal, double MVA, double f, double X, double Pcu, double V1, double V2, double Im) {
  constexpr std::string_view name = "TF_2WDG";
  check_entry(name, k, 2);
  check_mva(name, MVA);
  check_voltages(name, {V1, V2});
  check_leakages(name, {X});
  check_frequency(name, f);
  check_magnetising(name, ideal, Im);

  const double w = kTwoPi * f, I1 = MVA / V1, I2 = MVA / V2, Z1 = V1 / I1, imag = 0.01 * Im;
  double R1 = 0.0, R2 = 0.0;
  if (Pcu > 0.0) {
    // Half of the copper loss in each winding.
    R1 = 0.5 * Pcu * MVA / (I1 * I1);
    R2 = 0.5 * Pcu * MVA / (I2 * I2);
  }
  two_windings(k, ideal, w, imag, {V1, I1, R1}, {V2, I2, R2}, X * Z1);
}

void AUTO_TF_2WDG(int k, int ideal, double MVA, double f, double X, double Pcu, double VH, double VL, double Im) {
  constexpr std::string_view name = "AUTO_TF_2WDG";
  check_entry(name, k, 2);
  check_auto_ratio(name, VH, VL);
  check_mva("TAUTO_TF_2WDG", MVA);
  check_voltages(name, {VH, VL});
  check_leakages(name, {X});
  check_frequency(name, f);
  check_magnetising(name, ideal, Im);

  const double w = kTwoPi * f, Vs = VH - VL, imag = 0.01 * Im;
  double R1 = 0.0, R2 = 0.0;
  if (Pcu > 0.0) {
    R1 = 0.5 * Pcu / MVA * Vs * Vs;
    R2 = 0.5 * Pcu / MVA * VL * VL;
  }
  // The leakage seen from the series winding, on its own base.
  const double Xs = X * VH * VH / (Vs * Vs), Zs = Vs * Vs / MVA;
  two_windings(k, ideal, w, imag, {Vs, MVA / Vs, R1}, {VL, MVA / VL, R2}, Xs * Zs);

  const int c = TAKE_RTCF(2);
  RTCF(c) = VH / MVA;
  RTCF(c + 1) = w / VH;
}

void TF_3WDG(int k, int ideal, double MVA, double f, double X12, double X13, double X23, double Pcu, double V1,
             double V2, double V3, double Im) {
  constexpr std::string_view name = "TF_3WDG";
  check_entry(name, k, 3);
  check_mva(name, MVA);
  check_voltages(name, {V1, V2, V3});
  check_leakages(name, {X12, X13, X23});
  check_frequency(name, f);
  check_magnetising(name, ideal, Im);

  const double w = kTwoPi * f, imag = 0.01 * Im;
  const double V[3] = {V1, V2, V3}, I[3] = {MVA / V1, MVA / V2, MVA / V3};
  const double Z1 = V1 / I[0], Z2 = V2 / I[1];
  Windings m{.n = 3};
  double R[3] = {0.0, 0.0, 0.0};
  if (Pcu > 0.0)
    for (int i = 0; i < 3; ++i) R[i] = MVA * Pcu * 0.333333333333333 / (I[i] * I[i]);
  if (ideal == 1) {
    // The star of leakages seen from winding 1.
    const double t2 = V1 / V2, t3 = V1 / V3;
    const double L1 = 0.5 * (X12 + X13 - X23) * Z1 / w, L2 = 0.5 * (X12 + X23 - X13) * Z1 / w,
                 L3 = 0.5 * (X13 + X23 - X12) * Z1 / w;
    const double D = L1 * L3 + L2 * L3 + L1 * L2;
    check_star(name, D);
    m.self(1, R[0], (L2 + L3) / D);
    m.self(2, R[1], t2 * t2 * (L1 + L3) / D);
    m.self(3, R[2], t3 * t3 * (L1 + L2) / D);
    m.mutual(1, 2, -t2 * L3 / D);
    m.mutual(1, 3, -t3 * L2 / D);
    m.mutual(2, 3, -t2 * t3 * L1 / D);
  } else {
    double L[3];
    for (int i = 0; i < 3; ++i) {
      L[i] = self_l(V[i], w, imag, I[i]);
      m.self(i + 1, R[i], L[i]);
    }
    m.mutual(1, 2, mutual_l(L[0], L[1], w, X12 * Z1));
    m.mutual(1, 3, mutual_l(L[0], L[2], w, X13 * Z1));
    m.mutual(2, 3, mutual_l(L[1], L[2], w, X23 * Z2));
  }
  build(k, m, ideal == 1 ? xmode::GAMMA : xmode::L);
}

void AUTO_TF_3WDG(int k, int ideal, double MVA, double f, double XHL, double XHT, double XLT, double /*unused*/,
                  double VH, double VL, double VT, double Im) {
  constexpr std::string_view name = "AUTO_TF_3WDG";
  check_entry(name, k, 3);
  check_auto_ratio(name, VH, VL);
  check_mva("TAUTO_TF_3WDG", MVA);
  check_voltages(name, {VH, VL, VT});
  check_leakages(name, {XHL, XHT, XLT});
  check_frequency(name, f);
  check_magnetising(name, ideal, Im);

  const double w = kTwoPi * f, imag = 0.01 * Im, Vs = VH - VL, Z3 = VT * VT / MVA;
  // The leakages between the series (S), common (C) and tertiary (T)
  // windings on the tertiary's base.
  const double XSC = XHL * VH * VH / (Vs * Vs);
  const double XST = (VH * XHT + VL * VH * XHL / Vs - XLT * VL) / Vs;
  const double XCT = XLT;
  Windings m{.n = 3};
  if (ideal == 1) {
    const double ts = VT / Vs, tc = VT / VL;
    const double Lt = 0.5 * (XCT - XSC + XST) * Z3 / w, Ls = 0.5 * (XSC + XST - XCT) * Z3 / w,
                 Lk = 0.5 * (XSC + XCT - XST) * Z3 / w;
    const double D = Lt * Lk + Lt * Ls + Ls * Lk;
    check_star(name, D);
    m.self(1, 0.0, (Ls + Lk) / D);
    m.self(2, 0.0, ts * ts * (Lk + Lt) / D);
    m.self(3, 0.0, tc * tc * (Ls + Lt) / D);
    m.mutual(1, 2, -ts * Lk / D);
    m.mutual(1, 3, -tc * Ls / D);
    m.mutual(2, 3, -ts * tc * Lt / D);
  } else {
    const double L11 = self_l(VT, w, imag, MVA / VT), L22 = self_l(Vs, w, imag, MVA / Vs),
                 L33 = self_l(VL, w, imag, MVA / VL);
    m.self(1, 0.0, L11);
    m.self(2, 0.0, L22);
    m.self(3, 0.0, L33);
    m.mutual(1, 2, mutual_l(L11, L22, w, XST * Z3));
    m.mutual(1, 3, mutual_l(L11, L33, w, XCT * Z3));
    m.mutual(2, 3, mutual_l(L22, L33, w, XSC * (Vs * Vs / MVA)));
  }
  build(k, m, ideal == 1 ? xmode::GAMMA : xmode::L);
}

namespace {

// The four-winding forms: checks, resistances, and with ideal = 1 the
// inverse inductances from the pairwise leakages.
void four_windings(int k, int ideal, double MVA, double f, const double (&X)[6], double Pcu, const double (&V)[4],
                   double Im) {
  constexpr std::string_view name = "TF_4WDG";
  check_entry(name, k, 4);
  check_mva(name, MVA);
  check_voltages(name, {V[0], V[1], V[2], V[3]});
  check_leakages(name, {X[0], X[1], X[2], X[3], X[4], X[5]});
  check_frequency(name, f);
  check_magnetising(name, ideal, Im);

  const double w = kTwoPi * f, imag = 0.01 * Im;
  double I[4], R[4] = {0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < 4; ++i) {
    I[i] = MVA / V[i];
    if (Pcu > 0.0) R[i] = 0.25 * Pcu * MVA / (I[i] * I[i]);
  }
  Windings m{.n = 4};
  if (ideal == 1) {
    // X arrives as X12, X13, X14, X23, X24, X34; the leakage routine takes
    // the upper triangle by columns.
    const double packed[6] = {X[0], X[1], X[3], X[2], X[4], X[5]};
    double G[16];
    TF_LEAKGAMMA(4, f, MVA, packed, V, G);
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= j; ++i) m.set(i, j, i == j ? R[i - 1] : 0.0, G[(i - 1) + 4 * (j - 1)]);
  } else {
    double L[4];
    for (int i = 0; i < 4; ++i) {
      L[i] = self_l(V[i], w, imag, I[i]);
      m.self(i + 1, R[i], L[i]);
    }
    // X by pairs in the order (1,2), (1,3), (1,4), (2,3), (2,4), (3,4).
    int p = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) m.mutual(i + 1, j + 1, mutual_l(L[i], L[j], w, X[p++] * V[i] / I[i]));
  }
  build(k, m, ideal == 1 ? xmode::GAMMA : xmode::L);
}

}  // namespace

void TF_4WDG(int k, double MVA, double f, double X12, double X13, double X14, double X23, double X24, double X34,
             double Pcu, double V1, double V2, double V3, double V4, double Im) {
  four_windings(k, 0, MVA, f, {X12, X13, X14, X23, X24, X34}, Pcu, {V1, V2, V3, V4}, Im);
}

void TF_4WDG2(int k, int ideal, double MVA, double f, double X12, double X13, double X14, double X23, double X24,
              double X34, double Pcu, double V1, double V2, double V3, double V4, double Im) {
  four_windings(k, ideal, MVA, f, {X12, X13, X14, X23, X24, X34}, Pcu, {V1, V2, V3, V4}, Im);
}

void TF_COUPLED3(int k, int mode, double Rs, double Ls, double Rm, double Lm) {
  check_entry("TF_COUPLED3", k, 3);
  Windings m{.n = 3};
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= j; ++i) m.set(i, j, i == j ? Rs : Rm, i == j ? Ls : Lm);
  build(k, m, mode);
}

void TF_COUPLED6(int k, int mode, double Rs1, double Ls1, double Rm1, double Lm1, double Rs2, double Ls2, double Rm2,
                 double Lm2, double Rc, double Lc) {
  check_entry("TF_COUPLED6", k, 6);
  Windings m{.n = 6};
  for (int j = 1; j <= 6; ++j)
    for (int i = 1; i <= j; ++i) {
      if (j <= 3)
        m.set(i, j, i == j ? Rs1 : Rm1, i == j ? Ls1 : Lm1);
      else if (i >= 4)
        m.set(i, j, i == j ? Rs2 : Rm2, i == j ? Ls2 : Lm2);
      else
        m.set(i, j, Rc, Lc);
    }
  build(k, m, mode);
}

void TF_LEAKGAMMA(int N, double f, double MVA, const double* X, const double* V, double* G) {
  // X(i, j), i < j, of the packed upper triangle.
  auto x = [X](int i, int j) { return X[(j - 1) * (j - 2) / 2 + i - 1]; };
  const int m = N - 1;
  double A[kMaxWindings * kMaxWindings] = {}, Ainv[kMaxWindings * kMaxWindings] = {},
         work[kMaxWindings * kMaxWindings] = {};
  int l[kMaxWindings] = {}, c[kMaxWindings] = {};
  // With winding N as reference, A is the leakage matrix of the other
  // windings' loops through it.
  for (int i = 1; i <= m; ++i) {
    A[(i - 1) + m * (i - 1)] = x(i, N);
    for (int j = 1; j < i; ++j) A[(i - 1) + m * (j - 1)] = A[(j - 1) + m * (i - 1)] = 0.5 * (x(j, N) + x(i, N) - x(j, i));
  }
  MODEL_CHECK(MAT_INVERT(A, Ainv, m, m * m, work, l, c), "TF_LEAKGAMMA", "Unrealisable Transformer Leakage Values");

  auto g = [G, N](int i, int j) -> double& { return G[(i - 1) + N * (j - 1)]; };
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) g(i, j) = 0.0;
  for (int j = 1; j <= m; ++j) {
    double s = 0.0;
    for (int i = 1; i <= m; ++i) {
      g(i, j) = Ainv[(i - 1) + m * (j - 1)];
      s += Ainv[(i - 1) + m * (j - 1)];
    }
    g(N, j) = g(j, N) = -s;
    g(N, N) -= g(N, j);
  }
  // Per unit on the rating to henries: Gamma(i, j) = g(i, j) w MVA / (Vi Vj).
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) g(i, j) = g(i, j) * (1.0 / V[i - 1]) * (1.0 / V[j - 1]) * MVA * f * kTwoPi;
}

namespace {

// The slots of XFMR_UMECREC: the saturation parameters, the slope and the
// curve's points.
constexpr int kRecSlope = 8, kRecCurrents = 9, kRecFluxes = 19;

void check_saturable_entry(std::string_view name, int k, int n) {
  MODEL_CHECK(k >= 1 && k <= NXFMR && XFMR_SATFLAG(k) == 1 && XFMR_NWDG(k) == n, name,
              "Transformer " + ffmt::I(k, 0) + " is not a saturable entry of " + ffmt::I(n, 0) + " windings");
}

void check_ratios(std::string_view name, std::initializer_list<double> r) {
  for (const double x : r) MODEL_CHECK(!(x < kTiny), name, "Unrealistic Ratio of Area or Length.");
}

// The checks every UMEC variant makes, in order.
void check_umec(std::string_view name, int k, int n, double MVA, std::initializer_list<double> V, double X, double f,
                double Im, std::initializer_list<double> ratios) {
  check_saturable_entry(name, k, n);
  check_mva(name, MVA);
  check_voltages(name, V);
  check_leakages(name, {X});
  check_frequency(name, f);
  check_magnetising(name, 0, Im);
  check_ratios(name, ratios);
}

// The single-phase pattern: wound limbs of unit size, a yoke of
// cross-section Ar and length yoke_l, turns the rated voltages, one leakage
// permeance for all windings.
void umec_single_phase(int k, double MVA, double f, double X, std::initializer_list<double> V, double Im, double Ar,
                       double yoke_l) {
  const double w = kTwoPi * f, V1 = *V.begin(), I1 = MVA / V1;
  const double satp[7] = {1.0, 1.0, Ar, yoke_l, 0.0, 0.0, 0.0};
  for (int r = 1; r <= 7; ++r) XFMR_UMECREC(r) = satp[r - 1];
  XFMR_UMECREC(kRecSlope) = (yoke_l / Ar + 2.0) / (V1 * w * 0.01 * Im * I1);
  const double cs = V1 * 1.414213562373095 * 10.0 * I1 / (2.0 + yoke_l), fs = 1414.2135623730949 / w;
  for (int j = 0; j < kBhPoints; ++j) {
    XFMR_UMECREC(kRecCurrents + j) *= cs;
    XFMR_UMECREC(kRecFluxes + j) *= fs;
  }
  const double lam = X * (V1 / I1) / (V1 * V1 * 2.0 * w);
  int wd = 1;
  for (const double v : V) {
    XFMR_UMECDAT(wd, 1) = v;
    XFMR_UMECDAT(wd, 2) = lam;
    ++wd;
  }
  TRANSFORMER(k, xmode::UMEC);
}

}  // namespace

void UMEC_TF_2WDG(int k, double MVA, double f, double X, double V1, double V2, double Im, double Ar, double Lr) {
  check_umec("UMEC_TF_2WDG", k, 2, MVA, {V1, V2}, X, f, Im, {Ar, Lr});
  umec_single_phase(k, MVA, f, X, {V1, V2}, Im, Ar, 2.0 * Lr);
}

void UMEC_TF_3WDG(int k, double MVA, double f, double X, double V1, double V2, double V3, double Im, double Ar,
                  double Lr) {
  check_umec("UMEC_TF_3WDG", k, 3, MVA, {V1, V2, V3}, X, f, Im, {Ar, Lr});
  umec_single_phase(k, MVA, f, X, {V1, V2, V3}, Im, Ar, Lr);
}

void UMEC_TF_4WDG(int k, double MVA, double f, double X, double V1, double V2, double V3, double V4, double Im,
                  double Ar, double Lr) {
  check_umec("UMEC_TF_4WDG", k, 4, MVA, {V1, V2, V3, V4}, X, f, Im, {Ar, Lr});
  umec_single_phase(k, MVA, f, X, {V1, V2, V3, V4}, Im, Ar, 2.0 * Lr);
}

void UMEC_TF_3P2W(int k, int type, double MVA, double f, double X, double V1, double V2, double Im, double Lr,
                  double Ar, double Lr2, double Ar2) {
  check_umec("UMEC_TF_3P2WG", k, 6, MVA, {V1, V2}, X, f, Im, {Ar, Lr, Ar2, Lr2});
  const double w = kTwoPi * f, I = MVA * 0.333333333333333 / V1;
  const double lam = X * (V1 / I) / (V1 * V1 * 2.0 * w);
  const bool outer = type == 2;
  // With outer limbs (type 2) a limb's flux returns through two yokes in
  // parallel: the yoke's share of the magnetising path halves.
  const double kappa = outer ? 0.5 : 1.0;
  const double satp[7] = {1.0, 1.0, Ar, 2.0 * Lr, outer ? Ar / Ar2 : 1.0, outer ? 2.0 * Lr / Lr2 : 1.0, lam};
  for (int r = 1; r <= 7; ++r) XFMR_UMECREC(r) = satp[r - 1];
  const double c4 = 1.0 / (V1 * w * I), c5 = 1414.2135623730949 / w, c6 = 2.0 + (satp[3] / satp[2]) * kappa;
  XFMR_UMECREC(kRecSlope) = c6 * c4 / (0.01 * Im);
  for (int j = 0; j < kBhPoints; ++j) {
    double& x = XFMR_UMECREC(kRecCurrents + j);
    double& y = XFMR_UMECREC(kRecFluxes + j);
    const double d = x > 1.0e-20 ? 100.0 * c6 * c4 / x : c6;
    x = y * c5 / d;
    if (y > 1.0e-20) x = x / y;
    y = y * c5;
  }
  for (int wd = 1; wd <= 6; ++wd) {
    XFMR_UMECDAT(wd, 1) = wd % 2 == 1 ? V1 : V2;
    XFMR_UMECDAT(wd, 2) = lam;
  }
  TRANSFORMER(k, xmode::UMEC);
}
