// Independent reference for the network-solution tests: the network's
// equations assembled densely from the branch list (not from the stored
// matrix) and solved by plain Gaussian elimination with partial pivoting.
#pragma once

#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kernel/network/network_arrays.h"

namespace netref {

using Matrix = std::vector<std::vector<double>>;

inline std::vector<double> gauss_solve(Matrix a, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  for (int k = 0; k < n; ++k) {
    int piv = k;
    for (int r = k + 1; r < n; ++r)
      if (std::fabs(a[r][k]) > std::fabs(a[piv][k])) piv = r;
    if (a[piv][k] == 0.0) throw std::runtime_error("reference system is singular");
    std::swap(a[k], a[piv]);
    std::swap(b[k], b[piv]);
    for (int r = k + 1; r < n; ++r) {
      const double f = a[r][k] / a[k][k];
      if (f == 0.0) continue;
      for (int c = k; c < n; ++c) a[r][c] -= f * a[k][c];
      b[r] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  for (int k = n - 1; k >= 0; --k) {
    double s = b[k];
    for (int c = k + 1; c < n; ++c) s -= a[k][c] * x[c];
    x[k] = s / a[k][k];
  }
  return x;
}

// Node voltages 1..NBUS(ss) (index 0 unused) of an ordinary pass: branch
// conductances GEQ with series sources EBR, model history CCBR of DEFRDBR
// branches, Norton terms, line injections CCNODE less HISTNODE, and one
// current unknown per ideal branch (v(IET) - v(IEF) = EBR). Ideal branches
// in skip are left out (a parallel duplicate would make the currents
// indeterminate).
inline std::vector<double> reference_voltages(int ss, const std::set<int>& skip = {}) {
  const int n = NBUS(ss);
  std::vector<int> ideal;
  for (int b = 1; b <= NBRANCH(ss); ++b)
    if (IDEALBR(b, ss) && !skip.count(b)) ideal.push_back(b);
  const int dim = n + static_cast<int>(ideal.size());
  Matrix a(dim, std::vector<double>(dim, 0.0));
  std::vector<double> rhs(dim, 0.0);
  auto at = [&](int r, int c) -> double& { return a[r - 1][c - 1]; };
  for (int j = 1; j <= n; ++j) rhs[j - 1] = CCNODE(j, ss) - HISTNODE(j, ss);
  for (int k = 1; k <= NNORTON(ss); ++k) {
    const int j = NORTONBUS(k, ss);
    at(j, j) += GNORTON(j, ss);
    rhs[j - 1] += CNORTON(j, ss);
  }
  for (int b = 1; b <= NBRANCH(ss); ++b) {
    if (IDEALBR(b, ss)) continue;
    const int p = IEF(b, ss), q = IET(b, ss);
    const double g = GEQ(b, ss);
    if (p) at(p, p) += g;
    if (q) at(q, q) += g;
    if (p && q) {
      at(p, q) -= g;
      at(q, p) -= g;
    }
    // Current leaving p towards q: g (v(p) - v(q) + E) + h.
    double s = DEFRDBR(b, ss) ? CCBR(b, ss) : 0.0;
    if (SOURCE(b, ss)) s += g * EBR(b, ss);
    if (p) rhs[p - 1] -= s;
    if (q) rhs[q - 1] += s;
  }
  for (std::size_t k = 0; k < ideal.size(); ++k) {
    const int b = ideal[k];
    const int p = IEF(b, ss), q = IET(b, ss);
    const int row = n + 1 + static_cast<int>(k);
    if (p) {
      at(p, row) += 1.0;
      at(row, p) -= 1.0;
    }
    if (q) {
      at(q, row) -= 1.0;
      at(row, q) += 1.0;
    }
    rhs[row - 1] = EBR(b, ss);
  }
  const std::vector<double> x = gauss_solve(a, rhs);
  std::vector<double> v(n + 1, 0.0);
  for (int j = 1; j <= n; ++j) v[j] = x[j - 1];
  return v;
}

// Largest deviation of VSOL from v relative to the largest |v|.
inline double relative_error(int n, const std::vector<double>& v) {
  double dev = 0.0, scale = 0.0;
  for (int j = 1; j <= n; ++j) {
    dev = std::fmax(dev, std::fabs(VSOL(j) - v[j]));
    scale = std::fmax(scale, std::fabs(v[j]));
  }
  return scale > 0.0 ? dev / scale : dev;
}

}  // namespace netref
