#include "models/machines/park_transform.h"

#include <cmath>

namespace {
// 2 pi / 3 and the forward factors as the machine models have always
// written them: the last digits show in rounding-level comparisons.
constexpr double kShift = 2.094395102393195;
constexpr double kTwoThirds = 0.666666666666667;
constexpr double kOneThird = 0.333333333333333;

// The scalar form's cosines and sines of the three phases at theta: the
// third are minus the sums of the first two.
void scalar_trig(double theta, double (&c)[3], double (&s)[3]) {
  c[0] = std::cos(theta);
  c[1] = std::cos(theta - kShift);
  s[0] = std::sin(theta);
  s[1] = std::sin(theta - kShift);
  c[2] = 0.0 - c[0] - c[1];
  s[2] = 0.0 - s[0] - s[1];
}
}  // namespace

void PARK_XFORM(double (&abc)[3], double (&dq0)[3], double& theta, int& mode) {
  const double ca = std::cos(theta);
  const double cb = std::cos(theta - kShift);
  const double cc = std::cos(theta + kShift);
  const double sa = std::sin(theta);
  const double sb = std::sin(theta - kShift);
  const double sc = std::sin(theta + kShift);
  if (mode >= 1) {
    dq0[0] = kTwoThirds * (ca * abc[0] + cb * abc[1] + cc * abc[2]);
    dq0[1] = kTwoThirds * (sa * abc[0] + sb * abc[1] + sc * abc[2]);
    dq0[2] = kOneThird * (abc[0] + abc[1] + abc[2]);
  } else {
    abc[0] = ca * dq0[0] + sa * dq0[1] + dq0[2];
    abc[1] = cb * dq0[0] + sb * dq0[1] + dq0[2];
    abc[2] = cc * dq0[0] + sc * dq0[1] + dq0[2];
  }
}

void PARK_XFORM_S(double& a, double& b, double& c, double& d, double& q, double& zero, double& theta, int& mode) {
  double cs[3], sn[3];
  scalar_trig(theta, cs, sn);
  const double ca = cs[0], cb = cs[1], cc = cs[2], sa = sn[0], sb = sn[1], sc = sn[2];
  if (mode >= 0) {
    d = kTwoThirds * (ca * a + cb * b + cc * c);
    q = kTwoThirds * (sa * a + sb * b + sc * c);
    zero = kOneThird * (a + b + c);
  } else {
    a = ca * d + sa * q + zero;
    b = cb * d + sb * q + zero;
    c = cc * d + sc * q + zero;
  }
}

void PARK_MATRICES(double theta, double (&f)[9], double (&b)[9]) {
  double c[3], s[3];
  scalar_trig(theta, c, s);
  for (int k = 0; k < 3; ++k) {
    f[k] = kTwoThirds * c[k];
    f[3 + k] = kTwoThirds * s[k];
    f[6 + k] = kOneThird;
    b[3 * k] = c[k];
    b[3 * k + 1] = s[k];
    b[3 * k + 2] = 1.0;
  }
}
