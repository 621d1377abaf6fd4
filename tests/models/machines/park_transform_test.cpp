#include "models/machines/park_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
// A few units in the last place of 1: the forward factor 0.666666666666667
// alone lies 5e-16 above 2/3, and the sums round on top of it.
constexpr double kRound = 2e-15;

struct Dq0 {
  double d, q, zero;
};

// Both routines' forward transforms of one phase set.
Dq0 forward_array(double a, double b, double c, double th) {
  double abc[3] = {a, b, c};
  double dq0[3] = {};
  int mode = 1;
  PARK_XFORM(abc, dq0, th, mode);
  return {dq0[0], dq0[1], dq0[2]};
}

Dq0 forward_scalar(double a, double b, double c, double th) {
  Dq0 r{};
  int mode = 1;
  PARK_XFORM_S(a, b, c, r.d, r.q, r.zero, th, mode);
  return r;
}

// A balanced set of peak 1 at angle theta, transformed at theta + shift,
// has d = cos(shift) and q = sin(shift): on the axis, a quarter period
// ahead and a quarter period behind.
TEST(ParkTransform, BalancedSetGivesUnitComponentsInBothRoutines) {
  struct Case {
    double shift, d, q;
  } const cases[] = {{0.0, 1.0, 0.0}, {kPi / 2, 0.0, 1.0}, {-kPi / 2, 0.0, -1.0}};
  for (double th : {0.0, 0.3, 1.7, -2.9, 12.0}) {
    const double a = std::cos(th), b = std::cos(th - 2 * kPi / 3), c = std::cos(th + 2 * kPi / 3);
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "theta " << th << " shift " << k.shift);
      const Dq0 r1 = forward_array(a, b, c, th + k.shift);
      const Dq0 r2 = forward_scalar(a, b, c, th + k.shift);
      for (const Dq0& r : {r1, r2}) {
        EXPECT_NEAR(r.d, k.d, kRound);
        EXPECT_NEAR(r.q, k.q, kRound);
        EXPECT_NEAR(r.zero, 0.0, kRound);
      }
      EXPECT_NEAR(r1.d, r2.d, kRound);
      EXPECT_NEAR(r1.q, r2.q, kRound);
      EXPECT_NEAR(r1.zero, r2.zero, kRound);
    }
  }
}

TEST(ParkTransform, ForwardThenInverseReturnsThePhasesZeroSequenceIncluded) {
  struct Case {
    double a, b, c, th;
  } const cases[] = {{0.4, -0.9, 0.5, 0.0}, {1.0, 0.2, 0.7, 0.8}, {-0.3, -0.6, -0.1, 4.0}, {0.0, 0.0, 1.0, -1.2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.a << ' ' << k.b << ' ' << k.c << " at " << k.th);
    // Array form: forward with mode 1, inverse with mode 0 (its threshold).
    double abc[3] = {k.a, k.b, k.c};
    double dq0[3] = {};
    double th = k.th;
    int fwd = 1, inv = 0;
    PARK_XFORM(abc, dq0, th, fwd);
    EXPECT_NEAR(dq0[2], (k.a + k.b + k.c) / 3, kRound);
    abc[0] = abc[1] = abc[2] = 99.0;
    PARK_XFORM(abc, dq0, th, inv);
    EXPECT_NEAR(abc[0], k.a, kRound);
    EXPECT_NEAR(abc[1], k.b, kRound);
    EXPECT_NEAR(abc[2], k.c, kRound);

    // Scalar form: mode 0 is its forward transform, -1 the inverse.
    double a = k.a, b = k.b, c = k.c, d = 0, q = 0, z = 0;
    int sfwd = 0, sinv = -1;
    PARK_XFORM_S(a, b, c, d, q, z, th, sfwd);
    EXPECT_NEAR(d, dq0[0], kRound);
    EXPECT_NEAR(q, dq0[1], kRound);
    EXPECT_NEAR(z, dq0[2], kRound);
    a = b = c = 99.0;
    PARK_XFORM_S(a, b, c, d, q, z, th, sinv);
    EXPECT_NEAR(a, k.a, kRound);
    EXPECT_NEAR(b, k.b, kRound);
    EXPECT_NEAR(c, k.c, kRound);
    // Its third trigonometric values are minus the sums of the first two,
    // so the phases sum to three zero components.
    EXPECT_NEAR(a + b + c, 3 * z, kRound);
  }
}

TEST(ParkTransform, TheArrayThatIsReadIsLeftAlone) {
  double abc[3] = {0.1, 0.2, 0.3};
  double dq0[3] = {};
  double th = 0.5;
  int mode = 1;
  PARK_XFORM(abc, dq0, th, mode);
  EXPECT_EQ(abc[0], 0.1);
  EXPECT_EQ(abc[1], 0.2);
  EXPECT_EQ(abc[2], 0.3);
  const double d = dq0[0], q = dq0[1], z = dq0[2];
  mode = -1;
  PARK_XFORM(abc, dq0, th, mode);
  EXPECT_EQ(dq0[0], d);
  EXPECT_EQ(dq0[1], q);
  EXPECT_EQ(dq0[2], z);
}

// The matrix form is the scalar form's two transforms, at angles of every
// quadrant, and its two matrices are each other's inverse.
TEST(ParkTransform, TheMatricesAreTheScalarFormsTransforms) {
  for (double th : {0.0, 0.7, 2.5, 4.1, 6.0}) {
    SCOPED_TRACE(th);
    double f[9], b[9];
    PARK_MATRICES(th, f, b);
    const double v[3] = {0.3, -1.1, 0.45};
    double a = v[0], bb = v[1], c = v[2], d = 0, q = 0, z = 0, angle = th;
    int fwd = 0, inv = -1;
    PARK_XFORM_S(a, bb, c, d, q, z, angle, fwd);
    const double dq0[3] = {d, q, z};
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(f[3 * r] * v[0] + f[3 * r + 1] * v[1] + f[3 * r + 2] * v[2], dq0[r], 1e-15);
    PARK_XFORM_S(a, bb, c, d, q, z, angle, inv);
    const double abc[3] = {a, bb, c};
    for (int r = 0; r < 3; ++r)
      EXPECT_NEAR(b[3 * r] * dq0[0] + b[3 * r + 1] * dq0[1] + b[3 * r + 2] * dq0[2], abc[r], 1e-15);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        double s = 0.0;
        for (int j = 0; j < 3; ++j) s += f[3 * r + j] * b[3 * j + k];
        EXPECT_NEAR(s, r == k ? 1.0 : 0.0, 1e-14) << r << ", " << k;
      }
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
