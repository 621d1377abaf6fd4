#include "kernel/base/dense_matrix.h"

#include <cmath>

void MAT_MULT(const double* A, const double* B, int n, int k, int m, double* Cm, double s) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      double& c = Cm[i + j * n];
      c = 0.0;
      for (int l = 0; l < k; ++l) c = c + s * B[l + j * k] * A[i + l * n];
    }
  }
}

bool MAT_INVERT(const double* A, double* Ainv, int n, int nn, double* W, int* L, int* M) {
  // Row by row into W is A transposed; the inverse of the transpose read
  // back row by row is the inverse of A.
  int t = 0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) W[t++] = A[r + c * n];
  double det = 0.0;
  const bool ok = MAT_GJINV(W, nn, n, det, L, M);
  t = 0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) Ainv[t++] = W[r + c * n];
  return ok;
}

bool MAT_GJINV(double* A, int, int n, double& D, int* L, int* M) {
  auto a = [A, n](int r, int c) -> double& { return A[(r - 1) + (c - 1) * n]; };
  D = 1.0;
  for (int k = 1; k <= n; ++k) {
    // The largest remaining element, searched column by column.
    double big = a(k, k);
    L[k - 1] = k;
    M[k - 1] = k;
    for (int j = k; j <= n; ++j) {
      for (int r = k; r <= n; ++r) {
        if (std::abs(a(r, j)) > std::abs(big)) {
          big = a(r, j);
          L[k - 1] = r;
          M[k - 1] = j;
        }
      }
    }
    // Interchanges that negate the line moved away keep the determinant
    // the product of the pivots.
    const int lr = L[k - 1];
    if (lr > k) {
      for (int c = 1; c <= n; ++c) {
        const double h = a(k, c);
        a(k, c) = a(lr, c);
        a(lr, c) = -h;
      }
    }
    const int mc = M[k - 1];
    if (mc > k) {
      for (int r = 1; r <= n; ++r) {
        const double h = a(r, k);
        a(r, k) = a(r, mc);
        a(r, mc) = -h;
      }
    }
    if (big == 0.0) {
      D = 0.0;
      return false;
    }
    for (int r = 1; r <= n; ++r)
      if (r != k) a(r, k) = a(r, k) / -big;
    for (int r = 1; r <= n; ++r) {
      if (r == k) continue;
      for (int c = 1; c <= n; ++c)
        if (c != k) a(r, c) = a(r, k) * a(k, c) + a(r, c);
    }
    for (int c = 1; c <= n; ++c)
      if (c != k) a(k, c) = a(k, c) / big;
    D = D * big;
    a(k, k) = 1.0 / big;
  }
  // Undo the interchanges in reverse order, rows becoming columns.
  for (int k = n - 1; k >= 1; --k) {
    const int lr = L[k - 1];
    if (lr > k) {
      for (int r = 1; r <= n; ++r) {
        const double h = a(r, k);
        a(r, k) = -a(r, lr);
        a(r, lr) = h;
      }
    }
    const int mc = M[k - 1];
    if (mc > k) {
      for (int c = 1; c <= n; ++c) {
        const double h = a(k, c);
        a(k, c) = -a(mc, c);
        a(mc, c) = h;
      }
    }
  }
  return true;
}

void SYM_EIGENVALUES(double* A, int n) {
  auto a = [A, n](int i, int j) -> double& { return A[j * n + i]; };
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int i = 0; i < n; ++i) {
      diag += a(i, i) * a(i, i);
      for (int j = i + 1; j < n; ++j) off += a(i, j) * a(i, j);
    }
    if (off <= 1.0e-30 * diag) return;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        if (a(p, q) == 0.0) continue;
        // The rotation that clears the entry (p, q), applied on both sides.
        const double th = 0.5 * std::atan2(2.0 * a(p, q), a(q, q) - a(p, p));
        const double c = std::cos(th), s = std::sin(th);
        for (int r = 0; r < n; ++r) {
          const double x = a(r, p), y = a(r, q);
          a(r, p) = c * x - s * y;
          a(r, q) = s * x + c * y;
        }
        for (int r = 0; r < n; ++r) {
          const double x = a(p, r), y = a(q, r);
          a(p, r) = c * x - s * y;
          a(q, r) = s * x + c * y;
        }
      }
  }
}
