/*
 * Scales an open-circuit curve to peak quantities at set-up, inverts a winding matrix per curve
 * segment, and then looks up segments and fluxes while the machine runs. SM_SAT_CURVE works on the
 * caller's arrays alone; the SM_SAT_ functions after it read the current machine's block through
 * B, so its curve slots must be filled before SM_SAT_MATRICES runs. The segment from
 * SM_SAT_SEGMENT selects both the line in SM_SAT_VALUE and the inverse matrix in the derivatives,
 * so the two must stay numbered alike.
 */
#include "models/machines/sync_machine_saturation.h"

#include <cmath>

#include "kernel/base/nint.h"
#include "models/machines/sync_machine_data.h"

using sm::B;

namespace {
constexpr double kSqrt2 = 1.414213562373095;
}

int SM_SAT_CURVE(double xmd, std::span<const double, 10> x, std::span<const double, 10> y, std::span<double, 10> xs,
                 std::span<double, 10> ys, std::span<double, 10> slope) {
  int n = 10;
  for (int k = 0; k < 10; ++k)
    if (x[k] < -0.001) {
      n = k;
      break;
    }
  // The scale comes from the second point: without it, or with it at no
  // current or no voltage, the curve has no air-gap line.
  if (n < 2) sm::reject("Saturation curve needs at least two points");
  if (x[1] == 0.0) sm::reject("Saturation curve: second point at zero current");

  // Ordinates near 1.0 at the first point are ratios to the air-gap line.
  const bool ratio = std::fabs(y[0] - 1.0) < 0.001;
  // With x[1] = 0.8 and y[1] = 1.0, rn is 1.25; a ratio of 0.6 at x = 2 then becomes 0.6 * 1.25 *
  // 2 = 1.5 pu.
  const double rn = ratio ? y[1] / x[1] : 1.0;
  double yc[10];
  for (int k = 0; k < n; ++k) yc[k] = ratio ? y[k] * rn * x[k] : y[k];
  if (yc[1] == 0.0) sm::reject("Saturation curve: second point at zero voltage");

  // Peak scale, the second point on the air-gap line of slope Xmd.
  const double kx = kSqrt2 * yc[1] / (x[1] * xmd);
  // This scaling makes ys[1] / xs[1] equal xmd.
  for (int i = 0; i < n; ++i) {
    xs[i] = kx * x[i];
    ys[i] = kSqrt2 * yc[i];
  }
  for (int i = 0; i + 1 < n; ++i) {
    const double dx = xs[i + 1] - xs[i], dy = ys[i + 1] - ys[i];
    if (dx == 0.0) sm::reject("Saturation curve: two points at the same current");
    // The initial state divides by the slope.
    if (dy == 0.0) sm::reject("Saturation curve: two points at the same voltage");
    slope[i] = dy / dx;
  }
  // Gives the open-ended last segment a slope, and so a matrix of its own; n is at least 2 here.
  slope[n - 1] = slope[n - 2];
  return n;
}

bool SM_WINDING_INVERSE(double xl, double m, double xkf, double x1, double x2, double* inv) {
  const double a11 = xl + m, a12 = m, a13 = m;
  const double a22 = m + xkf + x1, a23 = m + xkf, a33 = m + xkf + x2;
  const double c11 = a22 * a33 - a23 * a23;
  const double c12 = a23 * a13 - a12 * a33;
  const double c13 = a12 * a23 - a22 * a13;
  const double c22 = a11 * a33 - a13 * a13;
  const double c23 = a13 * a12 - a11 * a23;
  const double c33 = a11 * a22 - a12 * a12;
  // Expanded along the first row, whose last two elements are both m.
  const double det = a11 * c11 + m * (c12 + c13);
  if (det == 0.0 || !std::isfinite(det)) return false;
  inv[0] = c11 / det;
  inv[1] = c12 / det;
  inv[2] = c13 / det;
  inv[3] = c22 / det;
  inv[4] = c23 / det;
  inv[5] = c33 / det;
  return true;
}

bool SM_Q_INVERSE(bool two, double xl, double xmq, double xkq12, double xkq1, double xkq2, double* inv) {
  if (two) return SM_WINDING_INVERSE(xl, xmq, xkq12, xkq1, xkq2, inv);
  const double a11 = xl + xmq, a12 = xmq, a22 = xkq1 + xmq;
  const double det = a11 * a22 - a12 * a12;
  if (det == 0.0 || !std::isfinite(det)) return false;
  inv[0] = a22 / det;
  inv[1] = -a12 / det;
  inv[3] = a11 / det;
  // Keeps the six-value layout of the two-damper case.
  inv[2] = inv[4] = inv[5] = 0.0;
  return true;
}

int SM_SAT_POINTS() {
  return STORED_INT(B(91), 0, 10, "SYNC_MACHINE", "Synchronous machine's saturation curve points B(91)");
}

void SM_SAT_MATRICES() {
  const int n = SM_SAT_POINTS();
  // The segment's slope serves as its magnetizing reactance.
  for (int s = 1; s <= n; ++s)
    if (!SM_WINDING_INVERSE(B(27), B(140 + s), B(36), B(33), B(35), &B(175 + 6 * s)))
      sm::reject("Singular d-axis winding matrix");
}

void SM_SAT_SEGMENT(double x, int& s) {
  const int n = SM_SAT_POINTS();
  const double ax = std::fabs(x);
  s = n;
  // Needs ascending abscissas. With points at 0, 0.9 and 1.5, x = -1.2 gives segment 2, and
  // exactly 0.9 also gives 2.
  for (int k = 2; k <= n; ++k)
    if (B(100 + k) > ax) {
      s = k - 1;
      return;
    }
}

void SM_SAT_VALUE(double a, double x, int s, double& psi) {
  const double m = B(120 + s) + B(140 + s) * (std::fabs(x) - B(100 + s));
  // The curve is odd in x, while the leakage term keeps the sign of a and never saturates.
  psi = (x > 0.0 ? m : -m) + B(27) * a;
}
