#include "models/lines/mfdtd_poles.h"

#include <cmath>
#include <vector>

#include "kernel/base/dense_matrix.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "models/lines/line_arrays.h"

namespace {

// out(a, b) := Re sum over the np poles of line l of Ai(a, b, j, l) c(j),
// for a, b = 1..n.
template <class Coef, class Out>
void pole_matrix(int np, int n, int l, Coef c, Out out) {
  for (int b = 1; b <= n; ++b)
    for (int a = 1; a <= n; ++a) {
      Complex s(0.0, 0.0);
      for (int j = 1; j <= np; ++j) s += Ai(a, b, j, l) * c(j);
      out(a, b) = s.real();
    }
}

}  // namespace

void MFD_POLESUM(int np, int n, int l) {
  pole_matrix(
      np, n, l, [l](int j) { return 1.0 / Alpha(j, l); }, [](int a, int b) -> double& { return TLMF_WASUM(a, b); });
}

void MFD_POLEMAT1(int np, int n, double dt, int l) {
  pole_matrix(
      np, n, l,
      [l, dt](int j) {
        const Complex z = Alpha(j, l) * dt;
        return (1.0 + (1.0 - std::exp(z)) / z) / (z * Alpha(j, l));
      },
      [l](int a, int b) -> double& { return Zeta1(a, b, l); });
}

void MFD_POLEMAT2(int np, int n, double dt, int l) {
  pole_matrix(
      np, n, l,
      [l, dt](int j) {
        const Complex z = Alpha(j, l) * dt;
        return (std::exp(z) - 1.0) / (z * Alpha(j, l));
      },
      [l](int a, int b) -> double& { return Xhi1(a, b, l); });
}

void MFD_POLEVEC1(int np, double dt, int l) {
  for (int j = 1; j <= np; ++j) {
    const Complex z = Alpha(j, l) * dt, e = std::exp(z);
    Zeta2(j, l) = (e * (1.0 + (1.0 - e) / z) / z).real();
  }
}

void MFD_POLEVEC2(int np, double dt, int l) {
  for (int j = 1; j <= np; ++j) {
    const Complex z = Alpha(j, l) * dt, e = std::exp(z);
    Xhi2(j, l) = ((e * e - e) / z).real();
  }
}

void MMAT_INV(Array<double, 3>& mats, int n, int l) {
  // A column-major copy of the block, inverted by Gauss-Jordan elimination
  // with full pivoting.
  std::vector<double> a(static_cast<std::size_t>(n) * n);
  std::vector<int> rows(static_cast<std::size_t>(n)), cols(static_cast<std::size_t>(n));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a[static_cast<std::size_t>((i - 1) + (j - 1) * n)] = mats(i, j, l);
  double det = 0.0;
  if (!MAT_GJINV(a.data(), n, n, det, rows.data(), cols.data())) {
    ffmt::console("Singular matrix.");
    ERRSTOP("MMAT_INV", stopkind::GENERAL);
  }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) mats(i, j, l) = a[static_cast<std::size_t>((i - 1) + (j - 1) * n)];
}

void MFD_POLEMAT3(int np, int n, const double* u1, const double* u2, const double* u3, double dt, int k) {
  for (int i = 1; i <= n; ++i) TLMF_CVEC(i) = 0.0;
  for (int q = 1; q <= np; ++q) {
    const Complex alpha = Alpha(q, k);
    const Complex e = std::exp(alpha * dt);
    const double x2 = Xhi2(q, k), z2 = Zeta2(q, k);
    for (int i = 1; i <= n; ++i) {
      const double w = (u2[i - 1] - u3[i - 1]) * x2 + z2 * (2.0 * u2[i - 1] - u1[i - 1] - u3[i - 1]);
      TLMF_PSI(i, q) = w + e * TLMF_PSI(i, q);
    }
    // Each pole's residue matrix times its states, divided by that pole.
    const Complex inv = 1.0 / alpha;
    for (int i = 1; i <= n; ++i) {
      Complex s(0.0, 0.0);
      for (int j = 1; j <= n; ++j) s += Ai(i, j, q, k) * TLMF_PSI(j, q);
      TLMF_CVEC(i) += (s * inv).real();
    }
  }
}
