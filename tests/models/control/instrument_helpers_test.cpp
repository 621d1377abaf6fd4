#include "models/control/instrument_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernel/base/dense_matrix.h"
#include "kernel/base/run_state.h"
#include "tests/support/console_capture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

TEST(InstrumentHelpers, MagnetizingCurveAtAndAroundItsThresholds) {
  // a0 = 1, a1 = 2, a2 = 3, k1 = 3, k2 = 5: 1 + 2 b^2 above 0.0025, + 3 b^4
  // above 0.2, b = |B|.
  const struct {
    double b, q;
  } cases[] = {
      {0.0, 1.0},
      {0.0025, 1.0},
      {-0.0025, 1.0},
      {0.003, 1.0 + 2.0 * 0.003 * 0.003},
      {0.2, 1.0 + 2.0 * 0.04},
      {-0.3, 1.0 + 2.0 * 0.09 + 3.0 * 0.0081},
      {0.2000001, 1.0 + 2.0 * 0.2000001 * 0.2000001 + 3.0 * std::pow(0.2000001, 4)},
  };
  for (const auto& c : cases) EXPECT_NEAR(MAG_CURVE(c.b, 1.0, 2.0, 3.0, 3, 5), c.q, 1e-15) << c.b;
  // Whole powers of any sign: k = 0 gives the reciprocal of b.
  EXPECT_NEAR(MAG_CURVE(0.5, 0.0, 1.0, 0.0, 0, 1), 2.0, 1e-15);
  EXPECT_NEAR(MAG_CURVE(2.0, 0.0, 0.0, 1.0, 1, 35), std::pow(2.0, 34), 1e-3);
  // The exponents at the ends of the integers (a run-time constant of a
  // corrupt store, say): the powers of b beyond every real, no overflow of
  // the exponent on the way.
  const int least = std::numeric_limits<int>::min(), most = std::numeric_limits<int>::max();
  EXPECT_EQ(MAG_CURVE(0.5, 0.0, 1.0, 0.0, least, 1), std::numeric_limits<double>::infinity());
  EXPECT_EQ(MAG_CURVE(0.5, 0.0, 0.0, 1.0, 1, least), std::numeric_limits<double>::infinity());
  EXPECT_EQ(MAG_CURVE(0.5, 1.0, 1.0, 1.0, most, most), 1.0);
}

TEST(InstrumentHelpers, StepVoltageOfAnRlElement) {
  DELT = 1.0e-4;
  EXPECT_DOUBLE_EQ(RL_STEP_VOLT(3.0, 3.0, 2.0, 0.01), 6.0);
  // 0.5 R (3 + 1) + (L / DELT) (3 - 1) = 4 + 200.
  EXPECT_DOUBLE_EQ(RL_STEP_VOLT(3.0, 1.0, 2.0, 0.01), 204.0);
}

TEST(InstrumentHelpers, PivotInversion) {
  // A diagonal matrix in a leading dimension of 4.
  std::vector<double> d(4 * 3, 9.0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) d[i + 4 * j] = i == j ? (std::vector<double>{2.0, 4.0, -5.0})[i] : 0.0;
  ASSERT_TRUE(PIVOT_INVERT(4, d.data(), 3));
  EXPECT_EQ(d[0], 0.5);
  EXPECT_EQ(d[5], 0.25);
  EXPECT_EQ(d[10], -0.2);
  EXPECT_EQ(d[3], 9.0) << "rows beyond n are left alone";

  // A symmetric positive-definite 12 x 12 nodal matrix agrees with the
  // kernel's full-pivoting inversion.
  constexpr int n = 12;
  double a[n * n] = {}, b[n * n], w[n * n];
  int l[n], m[n];
  for (int k = 0; k < n; ++k) {
    const double g = 1.0 + 0.37 * k;
    const int p = k, q = (k + 1) % n;
    a[p + n * p] += g + 0.01;
    a[q + n * q] += g;
    a[p + n * q] -= g;
    a[q + n * p] -= g;
  }
  ASSERT_TRUE(MAT_INVERT(a, b, n, n * n, w, l, m));
  ASSERT_TRUE(PIVOT_INVERT(n, a, n));
  double scale = 0.0;
  for (double v : b) scale = std::fmax(scale, std::fabs(v));
  for (int k = 0; k < n * n; ++k) EXPECT_NEAR(a[k], b[k], 1e-12 * scale) << k;
}

TEST(InstrumentHelpers, PivotInversionStopsAtAZeroPivot) {
  // Zero diagonal, ones off it: the highest index of the equal magnitudes
  // is chosen first, and its pivot is zero.
  double a[4] = {0.0, 1.0, 1.0, 0.0};
  bool ok = true;
  const std::string out = run_output([&] { ok = PIVOT_INVERT(2, a, 2); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "\n\n DIAGONAL VALUE IS ZERO *****\n\n\n");
  EXPECT_EQ(a[1], 1.0);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
