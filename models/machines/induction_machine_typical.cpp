/*
 * Loads a machine's storage slots with built-in data for one of three rating classes and turns its
 * saturation characteristics into factors that start at one and should not rise with x. The
 * look-ups then read a factor off such a curve. INDUCMC_INV3 stores the inverse inductance matrix
 * of one axis, and INDUCMC_DIDT multiplies two such inverses by the net winding voltages to get
 * current derivatives. The slot-based routines share the block at NEXC, which must stand at the
 * machine's block when they are called.
 */
#include "models/machines/induction_machine_typical.h"

#include <cmath>

#include "kernel/base/message_catalogue.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"

namespace {

inline double& S(int k) { return STOR(NEXC + k); }

// Typical data of one rating class, in the order the slots are written.
struct TypicalClass {
  // The number in each name is the slot it goes to; k58 is first divided by S(60).
  double r24, r27, r28, r29, r4, r5, r6, k58, r59;
  double mag[20];
  bool magCharacteristic;  // the magnetising curve still to be converted
};

constexpr TypicalClass kSmall{0.0767,
                              0.0799,
                              1.917,
                              0.171,
                              0.424,
                              0.071,
                              0.311,
                              136.0,
                              0.01,
                              {0.0,   1.0,   0.099, 1.0,   0.148, 0.98,  0.194, 0.978, 0.246, 0.965,
                               0.301, 0.941, 0.358, 0.923, 0.424, 0.886, 0.894, 0.561, 1.219, 0.428},
                              false};
constexpr TypicalClass kMedium{0.066,
                               0.046,
                               3.86,
                               0.122,
                               0.105,
                               0.298,
                               0.018,
                               200.0,
                               0.008,
                               {0.0,   1.0,  0.151, 1.0,   0.215, 0.984, 0.248, 0.975, 0.307, 0.919,
                                0.342, 0.88, 0.377, 0.838, 0.429, 0.77,  0.493, 0.684, 0.555, 0.646},
                               false};
constexpr TypicalClass kLarge{0.015,
                              0.091,
                              6.319,
                              0.1418,
                              0.0539,
                              0.0507,
                              0.0095,
                              373.3,
                              0.0062,
                              {0.0,   0.0, 0.078, 0.5,  0.111, 0.7, 0.128, 0.8,   0.159, 0.938,
                               0.177, 1.0, 0.195, 1.05, 0.222, 1.1, 0.255, 1.125, 0.287, 1.197},
                              true};
// The second curve: in factor form for the small class, as a
// characteristic of five points for the others.
constexpr double kSmallLeak[20] = {0.0,   1.0,   0.781, 1.0,   0.995, 0.951, 1.312, 0.934, 1.637, 0.872,
                                   2.094, 0.824, 2.856, 0.759, 3.821, 0.7,   4.714, 0.659, 5.287, 0.642};
// The negative pair ends the curve after five points.
constexpr double kLeak[12] = {0.0, 0.0, 1.196, 0.286, 1.82, 0.4, 2.861, 0.564, 5.882, 0.981, -1.0, -1.0};

// Look-up on ten points c[0], c[1] = (x1, y1), ...
void curve_lookup(const double* c, double x, double& value, double& slope) {
  auto xp = [c](int j) { return c[2 * j - 2]; };
  auto yp = [c](int j) { return c[2 * j - 1]; };
  int last = 10;
  for (int j = 2; j <= 10; ++j) {
    if (xp(j) < 0.0) {
      last = j - 1;
      break;
    }
    if (x < xp(j)) {
      const double dx = xp(j) - xp(j - 1);
      value = yp(j - 1) + (yp(j) - yp(j - 1)) * (x - xp(j - 1)) / dx;
      // Slope of the product x * y over the segment, not of the factor itself.
      slope = (xp(j) * yp(j) - xp(j - 1) * yp(j - 1)) / dx;
      return;
    }
  }
  // Past the last point the factor follows the exponential through the last two points, so it
  // stays positive. For kSmall at x = 1.544, one segment width beyond the end, it is 0.428 * 0.428
  // / 0.561 = 0.327. The curve needs at least two points with positive y here.
  const double x1 = xp(last - 1), y1 = yp(last - 1), x2 = xp(last), y2 = yp(last);
  value = y1 * std::exp(std::log(y2 / y1) * (x1 - x) / (x1 - x2));
  slope = (x2 * y2 - x1 * y1) / (x2 - x1);
}

}  // namespace

// Slot 24 brings the rating in negated and is then overwritten, so the class is chosen first: -150
// gives the medium class, as does exactly -500. A second call would find a positive value there
// and choose the small class. S(60) must already be set and nonzero.
void INDUCMC_TYPDATA() {
  const double c = -S(24);
  const TypicalClass& t = c > 500.0 ? kLarge : c > 10.0 ? kMedium : kSmall;
  S(24) = t.r24;
  S(27) = t.r27;
  S(28) = t.r28;
  S(29) = t.r29;
  S(4) = t.r4;
  S(5) = t.r5;
  S(6) = t.r6;
  S(58) = t.k58 / S(60);
  S(59) = t.r59;
  for (int k = 0; k < 20; ++k) S(61 + k) = t.mag[k];
  if (t.magCharacteristic) INDUCMC_MAGFAC();
  if (&t == &kSmall) {
    for (int k = 0; k < 20; ++k) S(81 + k) = kSmallLeak[k];
  } else {
    for (int k = 0; k < 12; ++k) S(81 + k) = kLeak[k];
    INDUCMC_SATFAC(83);
  }
}

// Each y becomes (y / x - S(27)) over the same difference at the second point, with x unchanged.
// For kLarge the divisor is 0.5 / 0.078 - 0.091 = 6.319, and the third point gives (0.7 / 0.111 -
// 0.091) / 6.319 = 0.984. A second y near one marks a curve already in factor form.
void INDUCMC_MAGFAC() {
  if (!(S(64) < 0.999 || S(64) >= 1.001)) return;
  // Taken before the loop, whose first pass overwrites S(64).
  const double a = S(27), r2 = S(64) / S(63);
  S(62) = 1.0;
  for (int k = 63; k <= 79 && !(S(k) < 0.0); k += 2) S(k + 1) = (S(k + 1) / S(k) - a) / (r2 - a);
}

void INDUCMC_MAGFAC_A(double a, double (&x)[10], double (&y)[10]) {
  if (!(std::fabs(y[1] - 1.0) > 0.001)) return;
  const double r2 = y[1] / x[1];
  y[0] = 1.0;
  for (int i = 1; i < 10 && !(x[i] < 0.0); ++i) y[i] = (y[i] / x[i] - a) / (r2 - a);
}

// Here e is the slot of the second point's x, so the first pair lies at e - 2 and e - 1. A first y
// near one means factors, which are only checked.
void INDUCMC_SATFAC(int e) {
  if (S(e - 1) <= 0.999 || S(e - 1) > 1.001) {
    const double s1 = S(e + 1) / S(e);
    S(e - 1) = 1.0;
    // For kMedium's second curve s1 = 0.286 / 1.196 = 0.239 and the scale is 0.239 / 0.168 =
    // 1.423.
    const double scale = e == 63 ? s1 / S(28) * 1.4142135623730951 : e == 83 ? s1 / (S(29) + S(27)) : 1.0;
    for (int k = e; k <= e + 16 && !(S(k) < 0.0); k += 2) {
      // Must precede the scaling of x, since s1 belongs to the unscaled axis.
      S(k + 1) = S(k + 1) / (S(k) * s1);
      S(k) = S(k) * scale;
    }
  }
  for (int k = e; k <= e + 16 && !(S(k) < 0.0); k += 2)
    if (S(k) < S(k - 2) || S(k - 1) < S(k + 1)) {
      OUTMSG(264);
      break;
    }
}

// Array counterpart of INDUCMC_SATFAC, with p as the divisor of the x scale.
void INDUCMC_SATFAC_A(double p, double (&x)[10], double (&y)[10]) {
  if (std::fabs(y[0] - 1.0) > 0.001) {
    const double s1 = y[1] / x[1];
    y[0] = 1.0;
    for (int i = 1; i < 10 && !(x[i] < 0.0); ++i) {
      y[i] = y[i] / (x[i] * s1);
      x[i] = x[i] * (s1 / p);
    }
  }
  for (int i = 1; i < 10 && !(x[i] < 0.0); ++i)
    if (x[i] < x[i - 1] || y[i - 1] < y[i]) {
      NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, "Saturation Curve not Monotonic");
      break;
    }
}

// As in INDUCMC_SATFAC, k is the slot of the second point's x.
void INDUCMC_CURVE(double x, double& value, double& slope, int k) { curve_lookup(&S(k - 2), x, value, slope); }

void INDUCMC_CURVE_RTC(double x, double& value, double& slope, int k) {
  curve_lookup(&RTCF(NRTCF + k - 2), x, value, slope);
}

// Inverts the symmetric matrix by cofactors and stores its upper triangle row by row in S(k + 13)
// to S(k + 18), the layout INDUCMC_DIDT reads.
void INDUCMC_INV3(int k, int circuits) {
  const double a = S(k + 1), m = a + S(k + 2);
  const double m11 = S(54) + a, m23 = m, m22 = m + S(k + 3), m33 = m + S(k + 4);
  double A[6];
  if (circuits == 3) {
    A[0] = m22 * m33 - m23 * m23;
    A[1] = a * (m23 - m33);
    A[2] = a * (m23 - m22);
    A[3] = m11 * m33 - a * a;
    A[4] = a * a - m11 * m23;
    A[5] = m11 * m22 - a * a;
  } else {
    A[0] = m22;
    A[1] = -a;
    A[3] = m11;
    // With two circuits the zeros keep the third current's derivative at zero.
    A[2] = A[4] = A[5] = 0.0;
  }
  const double det = m11 * A[0] + a * (A[1] + A[2]);
  for (int i = 0; i < 6; ++i) S(k + 13 + i) = A[i] / det;
}

void INDUCMC_DIDT(const double (&id)[3], double (&dd)[3], const double (&iq)[3], double (&dq)[3], int& kd, int& kq) {
  // The upper triangle (1,1), (1,2), (1,3), (2,2), (2,3), (3,3) as a full
  // symmetric matrix.
  constexpr int kAt[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  const int pd = kd + 13, pq = kq + 13;
  // The caller's indices are moved on to the stored inverses, so they must be reset before another
  // call for the same machine.
  kd += 13;
  kq += 13;
  // The speed term couples the axes: d loses S(30) times the q flux linkage, and q gains S(30)
  // times the d one.
  const double ed[3] = {S(7) - S(24) * id[0] - S(30) * (S(54) * iq[0] + S(31) * (iq[0] + iq[1] + iq[2])),
                        S(8) - S(5) * id[1], -S(6) * id[2]};
  const double eq[3] = {S(37) - S(24) * iq[0] + S(30) * (S(54) * id[0] + S(1) * (id[0] + id[1] + id[2])),
                        S(38) - S(35) * iq[1], -S(36) * iq[2]};
  for (int i = 0; i < 3; ++i) {
    double a = 0.0, b = 0.0;
    for (int j = 0; j < 3; ++j) {
      a += S(pd + kAt[i][j]) * ed[j];
      b += S(pq + kAt[i][j]) * eq[j];
    }
    dd[i] = a;
    dq[i] = b;
  }
}
