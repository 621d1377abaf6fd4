/*
 * Checks the saturation curve of a synchronous machine from its input points to the inverted
 * winding matrices. SM_SAT_CURVE scales the points and derives a slope for each; SM_SAT_SEGMENT
 * then picks the segment for a current, and SM_SAT_VALUE reads the flux on it. SM_SAT_MATRICES
 * inverts one d-axis matrix per segment with that segment's slope as magnetizing reactance. The
 * block tests write the curve straight into storage, so they do not depend on the scaling.
 */
#include "models/machines/sync_machine_saturation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "kernel/network/model_support.h"
#include "models/machines/sync_machine_data.h"
#include "tests/models/machines/machine_messages.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using sm::B;
using Curve = std::array<double, 10>;

constexpr double kSqrt2 = 1.4142135623730951;

struct Prepared {
  int n;
  Curve xs{}, ys{}, slope{};
};

// Returns the point count with the scaled arrays. Entries from n on are not part of the curve.
Prepared prepare(double xmd, const Curve& x, const Curve& y) {
  Prepared p;
  p.n = SM_SAT_CURVE(xmd, x, y, p.xs, p.ys, p.slope);
  return p;
}

TEST(SyncMachineSaturation, CurveOfTheCompiledCaseIsTheAirGapLine) {
  // Two points, (0, 0) and (1, 0.8035...), the third abscissa ends it.
  const Curve x{0.0, 1.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const Curve y{0.0, 0.8035304331665313, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const double xmd = 1.76;
  const Prepared p = prepare(xmd, x, y);
  ASSERT_EQ(p.n, 2);
  const double ys2 = kSqrt2 * 0.8035304331665313;
  EXPECT_EQ(p.xs[0], 0.0);
  // The current scale is chosen so that the line from the origin to the second point has slope
  // Xmd: 1.13636 / 0.64566 = 1.76.
  EXPECT_DOUBLE_EQ(p.xs[1], ys2 / xmd);
  EXPECT_DOUBLE_EQ(p.ys[1], ys2);
  EXPECT_DOUBLE_EQ(p.slope[0], xmd);
  EXPECT_DOUBLE_EQ(p.slope[1], xmd);
}

TEST(SyncMachineSaturation, RatioOrdinatesAndTenPoints) {
  // Ordinates as ratios to the air-gap line when the first is 1.0: the
  // voltages are 1.0 * 0.5, 1.0 * 1.0, 0.9 * 1.5, 0.8 * 2.0 (N = 1/1).
  const Curve x{0.5, 1.0, 1.5, 2.0, -5.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const Curve y{1.0, 1.0, 0.9, 0.8, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  Prepared p = prepare(2.0, x, y);
  ASSERT_EQ(p.n, 4);
  // The scale is 1.41421 / 2.0 = 0.70711, which puts the currents at 0.35355, 0.70711, 1.06066 and
  // 1.41421. The first slope is then Xmd = 2.0 and the last is 0.35355 / 0.35355 = 1.0.
  const double kx = kSqrt2 * 1.0 / (1.0 * 2.0);
  const double volts[4] = {0.5, 1.0, 1.35, 1.6};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(p.xs[i], kx * x[i]);
    EXPECT_DOUBLE_EQ(p.ys[i], kSqrt2 * volts[i]);
  }
  EXPECT_DOUBLE_EQ(p.slope[2], kSqrt2 * (1.6 - 1.35) / (kx * 0.5));
  // Four points bound only three segments; the last slope is repeated so that the curve goes on in
  // a straight line beyond its end.
  EXPECT_EQ(p.slope[3], p.slope[2]);

  // Ten points without a negative abscissa use all ten.
  Curve x10, y10;
  // A square root rises at every step, so no two points share a current or a voltage, which would
  // stop the preparation.
  for (int i = 0; i < 10; ++i) {
    x10[i] = 0.5 * i;
    y10[i] = std::sqrt(0.5 * i);
  }
  p = prepare(1.5, x10, y10);
  EXPECT_EQ(p.n, 10);
  EXPECT_EQ(p.slope[9], p.slope[8]);
}

// A curve in a machine's block: (0, 0), (1, 1.2), (2, 1.8), (3, 2.1) on the
// peak scale, slopes 1.2, 0.6, 0.3 and 0.3 beyond; Xl = 0.1.
class SaturationBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    net_setup({.storage = 400});
    // The base is not zero, so code that ignored it would miss the values written here.
    sm::block_base = 10;
    B(27) = 0.1;
    B(91) = 4;
    // Currents, voltages and slopes start at B(101), B(121) and B(141), with the point count in
    // B(91).
    const double xs[4] = {0.0, 1.0, 2.0, 3.0}, ys[4] = {0.0, 1.2, 1.8, 2.1}, sl[4] = {1.2, 0.6, 0.3, 0.3};
    for (int i = 0; i < 4; ++i) {
      B(101 + i) = xs[i];
      B(121 + i) = ys[i];
      B(141 + i) = sl[i];
    }
  }
  void TearDown() override { net_release(); }
};

TEST_F(SaturationBlock, FluxAtThePointsAndBetweenThem) {
  struct Case {
    double a, x;
    int seg;
    double psi;
  };
  // A current on a point belongs to the segment that starts there, so 1.0 gives segment 2. Beyond
  // the end segment 4 goes on: 2.1 + 0.3 * 1.0 = 2.4. Negative currents mirror the curve, and a
  // adds its share through Xl: for a = -1.0 and x = -4.0 the flux is -2.4 - 0.1 = -2.5.
  const Case cases[] = {
      {0.0, 0.0, 1, 0.0},    {0.0, 0.5, 1, 0.6},    {0.0, 1.0, 2, 1.2}, {0.0, 1.5, 2, 1.5},
      {0.0, 2.0, 3, 1.8},    {0.0, 2.5, 3, 1.95},   {0.0, 3.0, 4, 2.1}, {0.0, 4.0, 4, 2.4},
      {0.0, -2.5, 3, -1.95}, {0.0, -0.25, 1, -0.3}, {2.0, 1.5, 2, 1.7}, {-1.0, -4.0, 4, -2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    int s = 0;
    SM_SAT_SEGMENT(c.x, s);
    EXPECT_EQ(s, c.seg);
    double psi = 0.0;
    SM_SAT_VALUE(c.a, c.x, s, psi);
    EXPECT_NEAR(psi, c.psi, 1e-15);
  }
  // A curve that does not pass through the origin: zero current lies in
  // segment 1 and reads the line through its first point.
  B(101) = 0.2;
  B(121) = 0.3;
  // Slope from the moved first point (0.2, 0.3) to the second at (1.0, 1.2), which is 1.125.
  B(141) = 0.9 / 0.8;
  int s = 0;
  SM_SAT_SEGMENT(0.0, s);
  double psi = 0.0;
  SM_SAT_VALUE(0.5, 0.0, s, psi);
  EXPECT_EQ(s, 1);
  // Zero current takes the mirrored side: the line reads 0.3 - 1.125 * 0.2 = 0.075 there, which
  // enters as -0.075, and 0.5 * 0.1 = 0.05 brings the sum to -0.025.
  EXPECT_DOUBLE_EQ(psi, -0.3 + 0.9 / 0.8 * 0.2 + 0.05);
}

// Multiplies a stored symmetric inverse back with its matrix.
void expect_inverse(const double* inv, const double a[3][3], int n) {
  // Maps row and column to the six stored values, the upper triangle row by row. For n = 2 only
  // places 0, 1 and 3 are read.
  const int at[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += inv[at[r][k]] * a[k][c];
      EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-12) << r << "," << c;
    }
}

TEST_F(SaturationBlock, SegmentMatricesInvertTheWindingMatrices) {
  B(33) = 0.12;  // Xfd
  B(35) = 0.08;  // Xkd
  B(36) = 0.02;  // Xkf
  SM_SAT_MATRICES();
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(s);
    const double m = B(140 + s);
    const double a[3][3] = {{0.1 + m, m, m}, {m, m + 0.02 + 0.12, m + 0.02}, {m, m + 0.02, m + 0.02 + 0.08}};
    // Each segment has six values, from B(181) for segment 1 to B(204) at the end of segment 4.
    expect_inverse(&B(175 + 6 * s), a, 3);
  }

  double inv[6];
  ASSERT_TRUE(SM_Q_INVERSE(true, 0.1, 1.6, 0.01, 0.3, 0.05, inv));
  const double q3[3][3] = {{1.7, 1.6, 1.6}, {1.6, 1.91, 1.61}, {1.6, 1.61, 1.66}};
  expect_inverse(inv, q3, 3);
  // Without the second damper both 1.0e6 marks must stay out of the matrix: its second diagonal
  // entry is 1.6 + 0.3 = 1.9, with no mutual leakage added.
  ASSERT_TRUE(SM_Q_INVERSE(false, 0.1, 1.6, 1.0e6, 0.3, 1.0e6, inv));
  const double q2[3][3] = {{1.7, 1.6, 0.0}, {1.6, 1.9, 0.0}, {0.0, 0.0, 0.0}};
  expect_inverse(inv, q2, 2);
  EXPECT_EQ(inv[2], 0.0);
  EXPECT_EQ(inv[4], 0.0);
  EXPECT_EQ(inv[5], 0.0);
  // No leakage and no damper reactance: singular.
  EXPECT_FALSE(SM_Q_INVERSE(false, 0.0, 1.6, 0.0, 0.0, 0.0, inv));
  // With no leakage all nine entries are 1.6 and the determinant is zero, which is reported by
  // returning false.
  EXPECT_FALSE(SM_WINDING_INVERSE(0.0, 1.6, 0.0, 0.0, 0.0, inv));
}

TEST(SyncMachineSaturation, CurvesWithoutAScaleOrWithAVerticalOrFlatSegmentStop) {
  struct Case {
    Curve x, y;
    const char* message;
  };
  // Values left out of a braced list are 0.0, and the -1.0 ends each curve. A second point at zero
  // current or voltage gives no usable scale, equal currents would divide by zero in the slope,
  // and equal voltages would make the slope zero.
  const Case cases[] = {
      {{0.0, -1.0}, {0.0, 1.0}, "Saturation curve needs at least two points"},
      {{-1.0}, {0.0}, "Saturation curve needs at least two points"},
      {{0.5, 0.0, 1.0, -1.0}, {0.2, 0.5, 1.0}, "Saturation curve: second point at zero current"},
      {{0.0, 1.0, 2.0, -1.0}, {0.0, 0.0, 1.0}, "Saturation curve: second point at zero voltage"},
      {{0.0, 1.0, 1.0, -1.0}, {0.0, 0.8, 1.0}, "Saturation curve: two points at the same current"},
      {{0.0, 1.0, 2.0, -1.0}, {0.0, 0.8, 0.8}, "Saturation curve: two points at the same voltage"},
  };
  net_setup({});
  SETCOMPID(1, kMachineId);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_machine_stop(stop_output([&] { prepare(1.76, c.x, c.y); }), c.message);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
