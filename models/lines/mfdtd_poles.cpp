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

void MFD_POLEMAT3(int np, int n, const double* u1, const double* u2, const double* u3, double /*dt*/, int k) {
  // Spelled out in real arithmetic: this runs for every segment, pole and
  // conductor of every step, and the library's complex product checks
  // every result for infinities.
  for (int i = 1; i <= n; ++i) TLMF_CVEC(i) = 0.0;
  for (int q = 1; q <= np; ++q) {
    const Complex alpha = Alpha(q, k);
    const double er = TLMF_EPOLE(q).real(), ei = TLMF_EPOLE(q).imag();
    const double x2 = Xhi2(q, k), z2 = Zeta2(q, k);
    for (int i = 1; i <= n; ++i) {
      const double w = (u2[i - 1] - u3[i - 1]) * x2 + z2 * (2.0 * u2[i - 1] - u1[i - 1] - u3[i - 1]);
      const Complex p = TLMF_PSI(i, q);
      TLMF_PSI(i, q) = Complex(w + er * p.real() - ei * p.imag(), er * p.imag() + ei * p.real());
    }
    // Each pole's residue matrix times its states, divided by that pole:
    // the real part of s / alpha is Re(s conj(alpha)) / |alpha|^2.
    const double mag2 = std::norm(alpha);
    const double ar = alpha.real() / mag2, ai = -alpha.imag() / mag2;
    for (int i = 1; i <= n; ++i) {
      double sr = 0.0, si = 0.0;
      for (int j = 1; j <= n; ++j) {
        const Complex a = Ai(i, j, q, k), p = TLMF_PSI(j, q);
        sr += a.real() * p.real() - a.imag() * p.imag();
        si += a.real() * p.imag() + a.imag() * p.real();
      }
      TLMF_CVEC(i) += sr * ar - si * ai;
    }
  }
}

void MFD_STEP_FACTORS(int np, double dt, int k) {
  for (int q = 1; q <= np; ++q) TLMF_EPOLE(q) = std::exp(Alpha(q, k) * dt);
}
