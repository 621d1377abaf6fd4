/*
 * Checks in-place and out-of-place inversion, a scaled matrix product and a symmetric eigenvalue
 * routine on small dense matrices stored column by column. Expected results come from hand-worked
 * matrices, from closed formulas, or from multiplying a matrix by its computed inverse and
 * measuring the distance from the identity. Inputs are either written out row by row and
 * reordered, or drawn from a seeded generator that keeps them invertible. The inversion routines
 * work in buffers the caller supplies, so each test sizes a set of them for its matrix order
 * first.
 */
#include "kernel/base/dense_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace { namespace KAVEL_TEST_FILE {

namespace {

// Column-major n x n matrices given row by row, as they are written down.
std::vector<double> rows(int n, std::initializer_list<double> v) {
  // The list should hold n * n values; a shorter one leaves the remaining elements at zero.
  std::vector<double> a(static_cast<std::size_t>(n * n));
  int k = 0;
  for (double x : v) {
    // k / n is the row and k % n the column, so for n = 2 the list 1, 2, 3, 4 is stored as 1, 3,
    // 2, 4.
    a[static_cast<std::size_t>((k / n) + (k % n) * n)] = x;
    ++k;
  }
  return a;
}

// Largest deviation of A * B from the identity, by a product formed here.
double identity_error(const std::vector<double>& A, const std::vector<double>& B, int n) {
  double err = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int l = 0; l < n; ++l) s += A[i + l * n] * B[l + j * n];
      err = std::max(err, std::abs(s - (i == j ? 1.0 : 0.0)));
    }
  return err;
}

std::vector<double> random_matrix(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(n * n));
  for (double& x : a) x = u(gen);
  // A dominant, not symmetric diagonal keeps it well conditioned.
  for (int k = 0; k < n; ++k) a[k + k * n] += (k % 2 ? -1.0 : 1.0) * (n + 1.0);
  return a;
}

// Scratch for one matrix order n: W takes n * n doubles and is needed by MAT_INVERT alone, while L
// and M take n integers each and receive one-based pivot positions.
struct Work {
  explicit Work(int n) : W(static_cast<std::size_t>(n * n)), L(n), M(n) {}
  std::vector<double> W;
  std::vector<int> L, M;
};

TEST(MatGjinv, InvertsInPlaceWithTheDeterminant) {
  struct Case {
    const char* what;
    int n;
    std::vector<double> A, inverse;
    double det;
  };
  // The exchange matrix has a zero in the first diagonal place, so it needs a pivot from
  // elsewhere, and its determinant of -1 shows that the swap's sign is counted. In the cyclic
  // permutation two swaps cancel to +1.
  const Case cases[] = {
      {"one by one", 1, {4.0}, {0.25}, 4.0},
      {"exchange", 2, rows(2, {0, 1, 1, 0}), rows(2, {0, 1, 1, 0}), -1.0},
      {"identity", 3, rows(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), rows(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), 1.0},
      {"cyclic permutation", 3, rows(3, {0, 1, 0, 0, 0, 1, 1, 0, 0}), rows(3, {0, 0, 1, 1, 0, 0, 0, 1, 0}), 1.0},
      {"non-symmetric 2 x 2", 2, rows(2, {1, 2, 3, 4}), rows(2, {-2, 1, 1.5, -0.5}), -2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> a = c.A;
    Work w(c.n);
    double D = 0.0;
    ASSERT_TRUE(MAT_GJINV(a.data(), c.n * c.n, c.n, D, w.L.data(), w.M.data()));
    EXPECT_NEAR(D, c.det, 1e-14);
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], c.inverse[k], 1e-14) << k;
  }
}

TEST(MatGjinv, RandomWellConditionedMatricesByProduct) {
  for (int n : {3, 5, 8}) {
    const std::vector<double> A = random_matrix(n, 17u + static_cast<unsigned>(n));
    // The inversion overwrites its argument, so A stays behind for the products.
    std::vector<double> a = A;
    Work w(n);
    double D = 0.0;
    ASSERT_TRUE(MAT_GJINV(a.data(), n * n, n, D, w.L.data(), w.M.data()));
    EXPECT_LT(identity_error(A, a, n), 1e-12) << n;
    EXPECT_LT(identity_error(a, A, n), 1e-12) << n;
  }
  // det((4 -2 1)(-2 4 -2)(1 -2 4)) = 36 by cofactors.
  std::vector<double> a = rows(3, {4, -2, 1, -2, 4, -2, 1, -2, 4});
  Work w(3);
  double D = 0.0;
  ASSERT_TRUE(MAT_GJINV(a.data(), 9, 3, D, w.L.data(), w.M.data()));
  EXPECT_NEAR(D, 36.0, 1e-12);
}

TEST(MatGjinv, ReportsASingularMatrix) {
  // First pivot 4 at (2,2); the remaining element is then exactly zero.
  std::vector<double> a = rows(2, {1, 2, 2, 4});
  Work w(2);
  // A nonzero start value shows that the failing call itself sets D to zero.
  double D = 7.0;
  EXPECT_FALSE(MAT_GJINV(a.data(), 4, 2, D, w.L.data(), w.M.data()));
  EXPECT_EQ(D, 0.0);
  // The pivot position is recorded, counted from one, even though the inversion then fails on 1 -
  // 2 * 2 / 4 = 0.
  EXPECT_EQ(w.L[0], 2);
  EXPECT_EQ(w.M[0], 2);

  std::vector<double> z(9, 0.0);
  Work w3(3);
  EXPECT_FALSE(MAT_GJINV(z.data(), 9, 3, D, w3.L.data(), w3.M.data()));
  EXPECT_EQ(D, 0.0);
}

TEST(MatInvert, LeavesTheMatrixAndReturnsItsInverse) {
  for (int n : {2, 4, 6}) {
    const std::vector<double> A = random_matrix(n, 5u * static_cast<unsigned>(n));
    std::vector<double> a = A, inv(A.size(), 99.0);
    Work w(n);
    ASSERT_TRUE(MAT_INVERT(a.data(), inv.data(), n, n * n, w.W.data(), w.L.data(), w.M.data()));
    // Exact equality, because the input must not be changed even by rounding.
    EXPECT_EQ(a, A);
    EXPECT_LT(identity_error(A, inv, n), 1e-12) << n;
  }
  const std::vector<double> A = rows(2, {1, 2, 3, 4}), expected = rows(2, {-2, 1, 1.5, -0.5});
  std::vector<double> inv(4);
  Work w(2);
  ASSERT_TRUE(MAT_INVERT(A.data(), inv.data(), 2, 4, w.W.data(), w.L.data(), w.M.data()));
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(inv[k], expected[k], 1e-15) << k;

  const std::vector<double> S = rows(2, {1, 2, 2, 4});
  EXPECT_FALSE(MAT_INVERT(S.data(), inv.data(), 2, 4, w.W.data(), w.L.data(), w.M.data()));
}

TEST(MatMult, ScaledProductOfRectangularMatrices) {
  // (2 x 3) (3 x 2), scaled by -1.
  const std::vector<double> A = {1, 4, 2, 5, 3, 6};     // rows (1 2 3), (4 5 6)
  const std::vector<double> B = {7, 9, 11, 8, 10, 12};  // rows (7 8), (9 10), (11 12)
  std::vector<double> C(4, 99.0);
  MAT_MULT(A.data(), B.data(), 2, 3, 2, C.data(), -1.0);
  // Column by column: the first entry is -(1 * 7 + 2 * 9 + 3 * 11) = -58, the second -(4 * 7 + 5 *
  // 9 + 6 * 11) = -139. Integers this small are exact in a double, so no tolerance is needed.
  const std::vector<double> expected = {-58, -139, -64, -154};
  EXPECT_EQ(C, expected);

  std::vector<double> Z(4, 99.0);
  MAT_MULT(A.data(), B.data(), 2, 0, 2, Z.data(), 1.0);
  EXPECT_EQ(Z, std::vector<double>(4, 0.0)) << "no inner dimension: all zeros";
}

// The tridiagonal matrix 2 on the diagonal and 1 beside it has the
// eigenvalues 2 - 2 cos(k pi / (n + 1)), k = 1 .. n, in any order on the
// diagonal; a diagonal matrix keeps its own.
TEST(SymEigenvalues, TridiagonalAndDiagonalMatrices) {
  for (const int n : {2, 3, 5}) {
    std::vector<double> a(n * n, 0.0);
    for (int i = 0; i < n; ++i) {
      a[i * n + i] = 2.0;
      if (i + 1 < n) a[i * n + i + 1] = a[(i + 1) * n + i] = 1.0;
    }
    SYM_EIGENVALUES(a.data(), n);
    std::vector<double> got, want;
    for (int i = 0; i < n; ++i) got.push_back(a[i * n + i]);
    // The plus sign gives the same set as a minus, since k and n + 1 - k have opposite cosines:
    // for n = 2 both give 3 and 1.
    for (int k = 1; k <= n; ++k) want.push_back(2.0 + 2.0 * std::cos(k * M_PI / (n + 1)));
    // Sorting both lists pairs the values up whatever order the routine leaves them in.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << n << " " << i;
  }
  // Here the values are compared exactly and in place, a negative one included.
  double d[4] = {3.0, 0.0, 0.0, -1.5};
  SYM_EIGENVALUES(d, 2);
  EXPECT_EQ(d[0], 3.0);
  EXPECT_EQ(d[3], -1.5);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
