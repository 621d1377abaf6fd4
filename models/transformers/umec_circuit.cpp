#include "models/transformers/umec_circuit.h"

#include <string>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "models/control/instrument_helpers.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_matrices.h"

namespace {

// Pivots of the circuit matrices below this magnitude make them singular.
constexpr double kPivotMin = 1.0e-20;

// A branch joins at most two magnetic nodes: +m stands for +1 in row m, -m
// for -1 in row m, 0 for no entry.
struct Incidence {
  int a, b;
};
struct Core {
  int windings, branches;
  Incidence inc[kUmecBranches];
};

// The incidence matrices of the six core types, branch by branch.
constexpr Core kCores[] = {
    {6, 15, {{1, -2}, {2, 0}, {3, -4}, {4, 0}, {5, -6}, {6, 0}, {-1, 2}, {-2, 0}, {-3, 4}, {-4, 0}, {-5, 6}, {-6, 0},
             {-1, 0}, {-3, 0}, {-5, 0}}},
    {6, 17, {{1, -2}, {2, 0}, {3, -4}, {4, 0}, {5, -6}, {6, 0}, {-1, 2}, {-2, 0}, {-3, 4}, {-4, 0}, {-5, 6}, {-6, 0},
             {-1, 3}, {3, -5}, {-1, 0}, {-3, 0}, {-5, 0}}},
    {6, 19, {{1, -2}, {2, 0}, {3, -4}, {4, 0}, {5, -6}, {6, 0}, {-1, 2}, {-2, 0}, {-3, 4}, {-4, 0}, {-5, 6}, {-6, 0},
             {-1, 3}, {3, -5}, {-1, 0}, {-3, 0}, {-5, 0}, {-1, 0}, {-5, 0}}},
    {2, 5, {{1, -2}, {2, 0}, {-1, 2}, {-2, 0}, {-1, 0}}},
    {3, 7, {{1, -2}, {2, -3}, {3, 0}, {-1, 2}, {-2, 3}, {-3, 0}, {-1, 0}}},
    {4, 9, {{1, -2}, {2, -3}, {3, -4}, {4, 0}, {-1, 2}, {-2, 3}, {-3, 4}, {-4, 0}, {-1, 0}}},
};
constexpr int kCoreTypes = static_cast<int>(sizeof kCores / sizeof kCores[0]);

// Work storage of the circuit, reused at every call.
UmecMatrix T1({kUmecBranches, kUmecBranches}), T2({kUmecBranches, kUmecBranches}),
    T4({kUmecBranches, kUmecBranches}), T5({kUmecBranches, kUmecBranches});
UmecVector W({kUmecBranches});
UmecVector SP({kUmecBranches}), SN({kUmecBranches}), SZ({kUmecBranches}), SV({kUmecBranches});
UmecMatrix SM({kUmecBranches, kUmecBranches});

[[noreturn]] void invalid(int k) {
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, "Invalid UMEC core data in transformer " + ffmt::I(k, 0));
  ERRSTOP("XFMR_SETUP", stopkind::GENERAL);
}

// The checks of XFMR_SETUP, before any circuit slot is indexed.
void check_core(int k) {
  const int type = XFMR_SATI3(k), n = XFMR_NWDG(k);
  int windings = 0, branches = 0;
  if (!UMEC_CORE(type, windings, branches) || n != windings || XFMR_SATI2(k) != branches) invalid(k);
  for (int w = 1; w <= n; ++w)
    if (XFMR_WDAT1(w, k) == 0.0) invalid(k);
  if (XFMR_SATP2(k) == 0.0 || XFMR_SATP4(k) == 0.0 || (type == 2 && XFMR_SATP6(k) == 0.0)) invalid(k);
  if (XFMR_BH_ON(k) != 1) return;
  // Both lookups walk the curve from the origin up to its first point
  // without flux and current; every point on the way must rise in both.
  double c0 = 0.0, f0 = 0.0;
  for (int i = 1; i <= kBhPoints; ++i) {
    const double c = XFMR_BH_CURR(i, k), f = XFMR_BH_FLUX(i, k);
    if (i > 1 && !(c > 0.0) && !(f > 0.0)) break;
    if (!(c > c0 && f > f0)) invalid(k);
    c0 = c;
    f0 = f;
  }
}

}  // namespace

bool UMEC_CORE(int type, int& windings, int& branches) {
  if (type < 0 || type >= kCoreTypes) return false;
  windings = kCores[type].windings;
  branches = kCores[type].branches;
  return true;
}

void UMEC_BRANCH_NODES(int type, int b, int& a, int& c) {
  const Incidence& e = kCores[type].inc[b - 1];
  a = e.a;
  c = e.b;
}

void UMEC_MATMUL(int n, int m, int p, const UmecMatrix& A, const UmecMatrix& B, UmecMatrix& Q) {
  for (int j = 1; j <= p; ++j)
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int l = 1; l <= m; ++l) s += A(i, l) * B(l, j);
      Q(i, j) = s;
    }
}

bool UMEC_GAMMA(const UmecVector& P, const UmecVector& N, const UmecVector& VB, const UmecVector& VA, int n, int nb,
                UmecMatrix& M, UmecVector& Vout, int type) {
  // The incidence matrix A (n x nb) and its transpose.
  for (int j = 1; j <= nb; ++j) {
    for (int i = 1; i <= n; ++i) T1(i, j) = 0.0;
    const Incidence& e = kCores[type].inc[j - 1];
    for (const int r : {e.a, e.b})
      if (r != 0) T1(r > 0 ? r : -r, j) = r > 0 ? 1.0 : -1.0;
    for (int i = 1; i <= n; ++i) T2(j, i) = T1(i, j);
  }

  // The node permeance matrix A P A^T, inverted.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= nb; ++i) T4(i, j) = P(i) * T2(i, j);
  UMEC_MATMUL(n, nb, n, T1, T4, T5);
  if (!XFMR_INVERT(T5, n, kPivotMin)) return false;

  // S = P - P A^T (A P A^T)^-1 A P, of which only the limbs' block counts.
  UMEC_MATMUL(n, n, n, T5, T1, T4);
  UMEC_MATMUL(n, n, n, T2, T4, T5);
  // S N, whose inverse N^-1 S^-1 scaled by N^-1 on the right is Gamma.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) T4(i, j) = -((P(i) * T5(i, j)) * P(j) * N(j));
  for (int i = 1; i <= n; ++i) T4(i, i) += P(i) * N(i);
  if (!XFMR_INVERT(T4, n, kPivotMin)) return false;

  const double dt = DELT;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) M(i, j) = 0.5 * (T4(i, j) * (1.0 / N(j))) * dt;
  for (int i = 1; i <= n; ++i) W(i) = VA(i) + VB(i) * (1.0 / N(i)) * 500.0 * dt;
  for (int i = 1; i <= n; ++i) {
    double s = 0.0;
    for (int l = 1; l <= n; ++l) s += T4(i, l) * W(l);
    Vout(i) = 0.001 * s;
  }
  return true;
}

void XFMR_SETUP(int k, Array<double, 2>& d) {
  check_core(k);
  const int n = XFMR_NWDG(k), nb = XFMR_SATI2(k), type = XFMR_SATI3(k);
  const double slope = XFMR_BH_SLOPE0(k);
  for (int b = 1; b <= kUmecBranches; ++b) SP(b) = SN(b) = SZ(b) = SV(b) = 0.0;
  for (int w = 1; w <= n; ++w) {
    SN(w) = XFMR_WDAT1(w, k);
    SP(w) = XFMR_SATP1(k) / XFMR_SATP2(k) * slope;
    SP(n + w) = XFMR_WDAT2(w, k);
  }
  const double yoke = XFMR_SATP3(k) / XFMR_SATP4(k) * slope, air = XFMR_SATP7(k);
  switch (type) {
    case 0:
      SP(13) = SP(14) = SP(15) = yoke;
      break;
    case 1:
      SP(13) = SP(14) = yoke;
      SP(15) = SP(16) = SP(17) = air;
      break;
    case 2:
      SP(13) = SP(14) = yoke;
      SP(15) = SP(17) = XFMR_SATP5(k) / XFMR_SATP6(k) * slope;
      SP(16) = SP(18) = SP(19) = air;
      break;
    default:  // types 3 to 5: one yoke after the leakage paths
      SP(nb) = yoke;
      break;
  }
  MODEL_CHECK(UMEC_GAMMA(SP, SN, SZ, SZ, n, nb, SM, SV, type), "XFMR_SETUP", "Unrealisable Transformer Leakage Values");
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) d(i, j) = 2.0 * SM(i, j) / DELT;
}
