#include "models/control/limit_characteristics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"

namespace {

constexpr double kNoBound = std::numeric_limits<double>::infinity();

// The level M, the floor U and the margin E of both characteristics.
struct Region {
  double m, u, e;
};
Region region(double level, double floor) {
  Region r;
  r.m = std::clamp(std::fabs(level), 0.01, 1.0);
  double t = std::fabs(floor);
  if (t > r.m) t = 0.9 * r.m;
  r.u = std::max(t, 0.009);
  r.e = 1.0 - r.m < 0.1 ? 0.5 * (1.0 - r.m) : 0.1;
  return r;
}

// num / den as a bound: none (no limit) where the denominator is zero or
// the quotient is not a finite number.
double bound(double num, double den) {
  if (den == 0.0) return kNoBound;
  const double q = num / den;
  return std::isfinite(q) ? q : kNoBound;
}

}  // namespace

void CHAR_LIMIT_A(double P1, double P2, double P3, double P4, double P5, double P6, double& Y1, double& Y2) {
  const double b = std::max(0.001, std::fabs(P2));
  const Region r = region(P4, P6);
  const double w = std::min(std::fabs(P3), std::fabs(P5));
  double y2 = bound(std::fabs(P1), std::fabs(P2) + 0.001);
  if (b < r.u + r.e)
    Y1 = b * (r.e / (r.u + 0.001) + 1.0);
  else if (b < r.m)
    Y1 = b + r.e;
  else
    Y1 = std::max(r.m + r.e, b);
  if (b <= r.u) {
    y2 = std::min(y2, w);
  } else if (b < r.m) {
    const double k = bound(r.m - r.u, 1.0e-05 + std::fabs(P1) / (r.m + 0.001) - w);
    if (k != kNoBound) y2 = std::min(y2, bound(b - r.u + w * k, 0.001 + k));
  }
  Y2 = std::min(y2, std::fabs(P3));
}

void CHAR_LIMIT_B(double A1, double A2, double A3, double A4, double A5, double A6, double A7, double A8, double A9,
                  double A10, double& Y1, double& Y2) {
  const int s = TAKE_STOR(3);
  double& latch = STOR(s);
  double& slope = STOR(s + 1);
  double& offset = STOR(s + 2);
  const double b = std::max(0.001, std::fabs(A3));
  const Region r = region(A8, A10);
  const double w = std::min(std::fabs(A7), std::fabs(A9));
  const double q = std::max(0.01, A2);
  const double c4 = std::cos(A4), c5 = std::cos(A5), c6 = std::cos(A6);
  const double d = std::max(0.0, c4 * c4 - (std::fabs(A1) / (0.001 + q)) * (c5 * c5 - c6 * c6));
  const double sum = std::max(0.01, c6 + c5);
  Y1 = b * (std::sqrt(d) + c4) / (0.001 + sum);
  double y2 = bound(std::fabs(A1), Y1 + 0.001);
  if (b < r.m) Y1 = r.u + r.e <= b ? std::min(b + r.e, r.m) : b * (1.0 + r.e / (0.001 + r.u));
  if (b <= r.u) {
    y2 = std::min(y2, w);
  } else if (r.m <= b) {
    latch = 0.0;
  } else {
    // The boundary is fixed on entering the region and kept until B
    // reaches M; one that cannot be made is tried again on the next step.
    if (latch < 0.5) {
      const double k = bound(r.m - r.u, (q / (0.001 + r.m) - w) + 1.0e-05);
      if (k != kNoBound) {
        slope = k;
        offset = r.u - w * k;
        latch = 1.0;
      }
    }
    if (latch >= 0.5) y2 = std::min(y2, bound(b - offset, slope + 0.001));
  }
  Y2 = std::min(y2, std::fabs(A7));
}
