#include "models/transformers/transformer_matrices.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "kernel/base/dense_matrix.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/message_catalogue.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/umec_circuit.h"

namespace {

// Pivots of the winding matrices below this magnitude make them singular.
constexpr double kPivotMin = 1.0e-20;

// Order of the square slices: the allocated windings per transformer.
int order() { return XFMR_WORK.extent(1); }

// An entry of a symmetric matrix, given up to the diagonal, stands at both
// of its places.
void put_sym(Array<double, 2>& a, int i, int j, double v) { a(i, j) = a(j, i) = v; }
void put_sym(Array<double, 3>& a, int i, int j, int t, double v) { a(i, j, t) = a(j, i, t) = v; }

// The smallest eigenvalue of the symmetric n x n matrix a (column by
// column); a is overwritten. Scaled to its largest entry first, so that no
// square overflows.
double smallest_eigenvalue(std::vector<double>& a, int n) {
  double scale = 0.0;
  for (double v : a) scale = std::max(scale, std::fabs(v));
  if (scale == 0.0) return 0.0;
  for (double& v : a) v /= scale;
  SYM_EIGENVALUES(a.data(), n);
  double least = a[0];
  for (int i = 1; i < n; ++i) least = std::min(least, a[static_cast<std::size_t>(i + n * i)]);
  return least * scale;
}

}  // namespace

void XFMR_CHECK_WINDINGS(int t, int form) {
  if (form != xform::RL && form != xform::RGAMMA && form != xform::GAMMA) return;
  const int W = XFMR_NWDG(t);
  // The matrix as given: the stored one is 2 L / dt, or Gamma dt / 2.
  const double unscale = form == xform::RL ? 0.5 * DELT : 2.0 / DELT;
  std::vector<double> a(static_cast<std::size_t>(W) * static_cast<std::size_t>(W));
  double largest = 0.0;
  for (int j = 1; j <= W; ++j)
    for (int i = 1; i <= W; ++i) {
      const double v = XFMR_LMAT(i, j, t) * unscale;
      a[static_cast<std::size_t>((i - 1) + W * (j - 1))] = v;
      largest = std::max(largest, std::fabs(v));
    }
  const double least = smallest_eigenvalue(a, W);
  // Rounding of values given as coupled to unity is no fault.
  if (!(least < -1.0e-12 * largest)) return;
  const bool rl = form == xform::RL;
  std::string head = "WARNING: Transformer ";
  head.append(ffmt::I(t, 0)).append(" in subsystem ").append(ffmt::I(std::abs(XFMR_SS(t)), 0)).append(": its ");
  head.append(rl ? "winding inductance matrix L" : "inverse inductance matrix Gamma");
  head.append(" is not positive semi-definite");
  std::string value = "(smallest eigenvalue ";
  ffmt::put_printf(value, "%.6g", least);
  value.append(rl ? " H" : " 1/H").append("): the windings can give out energy never put in;");
  const std::string on = "the run goes on with the data as given";
  ENGINE_WARNING(head + " " + value + " " + on);
  ffmt::console(head);
  ffmt::console(value);
  ffmt::console(on);
}

void XFMR_DATA_ERROR(int number, int i1, int i2) {
  OUTMSG(number, i1, i2, 0, 0.0, 0.0, GET_LASTLINE().view());
  // Every message the transformer data use is fatal; should one return, the
  // run ends all the same.
  ERRSTOP("DSMINT", stopkind::DATA_FILE);
}

void XFMR_BEGIN_ENTRY(int t) {
  XFMR_ROWBUF.fill(0.0);
  XFMR_WORK.fill(0.0);
  XFMR_WORK2.fill(0.0);
  const int n = order();
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      XFMR_LMAT(i, j, t) = XFMR_RMAT(i, j, t) = XFMR_GMAT(i, j, t) = XFMR_HMAT(i, j, t) = 0.0;
}

void XFMR_STORE_ROW(int t, int w, int form) {
  Array<double, 2>& R = XFMR_WORK;
  Array<double, 2>& Z = XFMR_WORK2;  // R + 2 L/dt, or A = Gamma dt/2
  const double dt = DELT;
  for (int k = 1; k <= w; ++k) {
    if (form == xform::GAMMA) {
      const double a = 0.5 * XFMR_ROWBUF(k) * dt;
      put_sym(Z, k, w, a);
      put_sym(XFMR_LMAT, k, w, t, a);
      continue;
    }
    const double r = XFMR_ROWBUF(2 * k - 1), x = XFMR_ROWBUF(2 * k);
    put_sym(R, w, k, r);
    put_sym(XFMR_RMAT, w, k, t, r);
    if (form == xform::RL) {
      const double l2 = 2.0 * x / dt;
      put_sym(XFMR_LMAT, w, k, t, l2);
      put_sym(Z, w, k, r + l2);
    } else {
      const double a = x * dt * 0.5;
      put_sym(XFMR_LMAT, w, k, t, a);
      put_sym(Z, w, k, a);
    }
  }
}

void XFMR_FORM(int t, int form, int ss) {
  const int W = XFMR_NWDG(t);
  Array<double, 2>& R = XFMR_WORK;
  Array<double, 2>& A = XFMR_WORK2;
  Array<double, 2>& M = XFMR_WORK3;
  Array<double, 2>& G = XFMR_WORK5;
  const double dt = DELT;

  switch (form) {
    case xform::RL:
      // G = (R + 2 L/dt)^-1, inverted where it stands.
      if (!XFMR_INVERT(A, W, kPivotMin)) XFMR_DATA_ERROR(24, ss);
      break;
    case xform::RGAMMA:
      // G = A (I + R A)^-1: the trapezoidal admittance of the windings with
      // their resistance in series.
      for (int j = 1; j <= W; ++j)
        for (int i = 1; i <= W; ++i) {
          double s = i == j ? 1.0 : 0.0;
          for (int k = 1; k <= W; ++k) s += R(i, k) * A(k, j);
          M(i, j) = s;
        }
      if (!XFMR_INVERT(M, W, kPivotMin)) XFMR_DATA_ERROR(24, ss);
      for (int j = 1; j <= W; ++j)
        for (int i = 1; i <= W; ++i) {
          double s = 0.0;
          for (int k = 1; k <= W; ++k) s += A(i, k) * M(k, j);
          G(i, j) = s;
        }
      for (int j = 1; j <= W; ++j)
        for (int i = 1; i <= W; ++i) A(i, j) = G(i, j);
      break;
    case xform::SATURABLE: {
      Array<double, 2>& gamma = XFMR_WORK4;
      XFMR_SETUP(t, gamma);
      for (int w = 1; w <= W; ++w)
        for (int k = 1; k <= w; ++k) {
          const double a = 0.5 * gamma(w, k) * dt;
          put_sym(A, w, k, a);
          put_sym(XFMR_LMAT, w, k, t, a);
        }
      break;
    }
    default:  // xform::GAMMA: G = A
      break;
  }

  for (int j = 1; j <= W; ++j)
    for (int i = 1; i <= W; ++i) {
      XFMR_GMAT(i, j, t) = A(i, j);
      // H = I - 2 G R, with G on the left: not symmetric in general.
      double gr = 0.0;
      for (int k = 1; k <= W; ++k) gr += A(i, k) * R(k, j);
      XFMR_HMAT(i, j, t) = (i == j ? 1.0 : 0.0) - 2.0 * gr;
    }
  XFMR_STAMP(t, A, true);
}

void XFMR_REPEAT_MATRICES(int t) {
  const int n = order();
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      XFMR_LMAT(i, j, t) = XFMR_LMAT(i, j, t - 1);
      XFMR_RMAT(i, j, t) = XFMR_RMAT(i, j, t - 1);
      XFMR_GMAT(i, j, t) = XFMR_GMAT(i, j, t - 1);
      XFMR_HMAT(i, j, t) = XFMR_HMAT(i, j, t - 1);
      XFMR_WORK5(i, j) = XFMR_GMAT(i, j, t);
    }
  XFMR_STAMP(t, XFMR_WORK5, true);
}

void XFMR_STAMP(int t, const Array<double, 2>& g, bool mark) {
  const int ss = std::abs(XFMR_SS(t)), W = XFMR_NWDG(t);
  const MatView<double> S = SSMAT_G(ss);
  const MatView<ByteLogical> P = SSMAT_GPAT(ss);
  // Winding w's current leaves its first node and enters its second; its
  // share g(w, k) of winding k's voltage couples each of its nodes to both
  // nodes of winding k. In branch form a coupling to a node is the negative
  // of the nodal entry, one to ground goes to the diagonal, and one to the
  // node itself is already counted by the other end's branch.
  for (int w = 1; w <= W; ++w) {
    const int a = XFMR_NODE1(w, t), b = XFMR_NODE2(w, t);
    const double gs = g(w, w);
    if (a == 0) {
      S(b, b) += gs;
    } else if (b == 0) {
      S(a, a) += gs;
    } else {
      S(a, b) += gs;
      S(b, a) += gs;
      if (mark) P(a, b) = P(b, a) = true;
    }
    for (int k = 1; k <= W; ++k) {
      if (k == w) continue;
      const int p = XFMR_NODE1(k, t), q = XFMR_NODE2(k, t);
      auto couple = [&](int x, double gm) {
        if (p == 0) {
          S(x, x) -= gm;
        } else if (p != x) {
          S(x, p) -= gm;
          if (mark) P(x, p) = true;
        }
        if (q == 0) {
          S(x, x) += gm;
        } else if (q != x) {
          S(x, q) += gm;
          if (mark) P(x, q) = true;
        }
      };
      // The second node carries the winding's current the other way.
      if (a != 0) couple(a, g(w, k));
      if (b != 0) couple(b, -g(w, k));
    }
  }
}

bool XFMR_INVERT(Array<double, 2>& x, int n, double tiny) {
  for (int p = 1; p <= n; ++p) {
    const double piv = x(p, p);
    if (!(std::fabs(piv) >= tiny)) return false;
    const double q = 1.0 / piv;
    x(p, p) = 1.0;
    for (int j = 1; j <= n; ++j) x(p, j) *= q;
    for (int r = 1; r <= n; ++r) {
      if (r == p) continue;
      const double f = x(r, p);
      x(r, p) = 0.0;
      for (int j = 1; j <= n; ++j) x(r, j) -= f * x(p, j);
    }
  }
  return true;
}
