#include "models/control/angle_meters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/stability_warning.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/exact_blocks.h"
#include "models/control/instrument_helpers.h"
#include "models/control/store_blocks.h"
#include "models/control/switching_signals.h"

namespace {

constexpr double kThird = 0.333333333333333;
constexpr double kMinRms = 0.0001;
constexpr double kInvSqrt3 = 0.577350269189626;
constexpr double kDegToRad = 0.017453292519943;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.570796326794896;
constexpr double kThirdTurn = 2.094395102393195;
constexpr double kSixthPi = 0.523598775598299;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kNoSignal = 1.0e-10;

// The reference's zero-crossing detector of ANGLE_ZC on its magnitude m:
// below the threshold, the first rise after a fall (the sample after the
// one nearest zero) is a crossing. True when this sample is one.
bool magnitude_crossing(double m, double threshold, double& last, double& rising) {
  bool crossed = false;
  if (m <= threshold) {
    if (rising <= 0.5) {
      if (m > last) {
        rising = 1.0;
        crossed = true;
      }
    } else if (m < last) {
      rising = 0.0;
    }
  }
  last = m;
  return crossed;
}

// An input that has not crossed zero for a period of the reference is said
// once; the angle holds its last reading meanwhile.
[[gnu::cold]] [[gnu::noinline]] void no_crossing(const double* state, double W) {
  if (!FIRST_IN_RUN(state)) return;
  std::string t = "ANGLE_ZC: the input has not crossed zero";
  ffmt::put_printf(t, " for a period of the reference (%.6g s)", kTwoPi / std::fabs(W));
  ffmt::put_printf(t, " up to %.6g s: no angle is read from it; the output holds its last reading", TIME);
  MODEL_WARNING(t);
}

// The reference angle one step on, kept within one turn.
double advance_reference(double theta, double F) {
  theta += DELT * F * kTwoPi;
  return theta > kTwoPi ? theta - kTwoPi : theta;
}

// The components X (sine) and Y (cosine) of the projection smoothed by a
// first-order lag each, and the angle between them. Only a vanished pair
// reads 0: a component that passes through 0 alone is a true angle (0, pi
// or +-pi/2), which a reference started a quarter turn back gives for an
// input in phase with it.
double smoothed_angle(int DEG, double T, double X, double Y) {
  const double xf = REALPOLE_S(0, 1, 0, 1.0, T, X, 0.0, 0.0, 0.0);
  const double yf = REALPOLE_S(0, 1, 0, 1.0, T, Y, 0.0, 0.0, 0.0);
  if (std::fabs(xf) <= kNoSignal && std::fabs(yf) <= kNoSignal) return 0.0;
  const double a = std::atan2(xf, yf);
  return DEG == 1 ? a * kRadToDeg : a;
}

}  // namespace

double RMS3PH(double A, double B, double C) { return std::sqrt(kThird * (A * A + B * B + C * C)); }

double PEAK_HOLD(double X, double Q0) {
  const int s = TAKE_STOR(4);
  double& last = STOR(s);
  double& peak = STOR(s + 1);
  double& hold_end = STOR(s + 2);
  double& state = STOR(s + 3);
  if (TIMEZERO) {
    last = 2.0 * Q0;
    peak = Q0;
    hold_end = X > 0.9 * Q0 ? 0.005 : 0.0;
    state = 1.0;
  }
  const double e = std::fabs(X);
  if (TIME >= hold_end) {
    if (e - last > 0.0) {
      state = 0.0;
    } else if (state <= 0.5) {
      peak = e;
      hold_end = TIME + 3.0 * DELT;
      state = 1.0;
    }
  }
  last = e;
  return peak;
}

double ANGLE_ZC(double X, double PHI0, double W, double AMP) {
  const int s = TAKE_STOR(10);
  double& last_x = STOR(s);
  double& last_r = STOR(s + 1);
  double& rising_r = STOR(s + 3);
  double& t_r = STOR(s + 4);
  double& none_r = STOR(s + 5);
  double& t_x = STOR(s + 7);
  double& sign_x = STOR(s + 8);
  double& angle = STOR(s + 9);
  const double sign = X > 0.0 ? 1.0 : -1.0;
  if (TIMEZERO) {
    last_x = last_r = AMP;
    STOR(s + 2) = 0.2 * std::fabs(AMP);
    rising_r = STOR(s + 6) = 1.0;
    t_r = t_x = 0.0;
    none_r = 1.0;
    sign_x = X != 0.0 ? sign : 0.0;
    angle = 0.0;
  }
  const double r = std::fabs(AMP * std::sin(PHI0 * kDegToRad + W * TIME));
  if (magnitude_crossing(r, 0.2 * std::fabs(AMP), last_r, rising_r)) {
    t_r = TIME;
    none_r = 0.0;
  }
  // The input crosses where it has changed sign since its last crossing,
  // and the crossing is taken at the first rise of its magnitude from
  // there: for a clean signal the sample after the one nearest zero, as
  // the reference's. A trough that stops short of zero (an offset,
  // ringing, noise) is none, whatever its depth, and the input may be of
  // any size against AMP. Each crossing is read against the latest
  // reference crossing before it, whatever came between: one crossing more
  // or fewer never pairs the later ones with the wrong half period.
  const double e = std::fabs(X);
  if (sign != sign_x && e > last_x) {
    sign_x = sign;
    t_x = TIME;
    if (none_r <= 0.5) angle = (t_r - t_x) * W;
  } else if ((TIME - t_x) * std::fabs(W) > kTwoPi) {
    no_crossing(&last_x, W);
  }
  last_x = e;
  return angle;
}

double ANGLE3PH(double A1, double B1, double C1, double A2, double B2, double C2, double& M1, double& M2) {
  M1 = RMS3PH(A1, B1, C1);
  M2 = RMS3PH(A2, B2, C2);
  if (M1 <= kMinRms || M2 <= kMinRms) return 0.0;
  // Each set's quadrature values: the set turned back a quarter period.
  const double qa1 = (C1 - B1) * kInvSqrt3, qb1 = (A1 - C1) * kInvSqrt3, qc1 = (B1 - A1) * kInvSqrt3;
  const double qa2 = (C2 - B2) * kInvSqrt3, qb2 = (A2 - C2) * kInvSqrt3, qc2 = (B2 - A2) * kInvSqrt3;
  const double y = (A1 * qa2 + B1 * qb2 + C1 * qc2) - (A2 * qa1 + B2 * qb1 + C2 * qc1);
  const double x = A1 * A2 + B1 * B2 + C1 * C2 + qa1 * qa2 + qb1 * qb2 + qc1 * qc2;
  return std::atan2(y, x);
}

void ANGLE3_DQ(int DEG, int REF, double VA, double VB, double VC, double T, double F, double& ANGLE) {
  double& theta = STORF(TAKE_STORF(1));
  if (TIMEZERO) {
    theta = REF == 1 ? -kHalfPi : 0.0;
  } else {
    theta = advance_reference(theta, F);
  }
  // The reference axes for the three phases: ck = cos(theta - k 2pi/3),
  // sk = -sin(theta - k 2pi/3); the third of each is minus the other two.
  const double c0 = std::cos(theta), c1 = std::cos(theta - kThirdTurn), c2 = -c0 - c1;
  const double s0 = std::cos(theta + kHalfPi), s1 = std::cos(theta - kSixthPi), s2 = -s0 - s1;
  const double qa = kInvSqrt3 * (VC - VB), qb = kInvSqrt3 * (VA - VC), qc = -qa - qb;
  const double x = VA * s0 + VB * s1 + VC * s2 - (qa * c0 + qb * c1 + qc * c2);
  const double y = VA * c0 + VB * c1 + VC * c2 + qa * s0 + qb * s1 + qc * s2;
  ANGLE = smoothed_angle(DEG, T, x, y);
}

void ANGLE1_DQ(int DEG, int REF, double X, double T, double F, double& ANGLE) {
  const int g = TAKE_STORF(3);
  double& inv_w_delt = STORF(g);
  double& theta = STORF(g + 1);
  double& last_x = STORF(g + 2);
  if (TIMEZERO) {
    MODEL_CHECK(F > 0.0, "ANGLE1_DQ", "Frequency must be greater than zero");
    inv_w_delt = 1.0 / (DELT * F * kTwoPi);
    // The reference stands at the middle of the step that ends now, the
    // input taken as 0 before time zero.
    theta = -0.5 * F * kTwoPi * DELT - (REF == 1 ? kHalfPi : 0.0);
    last_x = 0.0;
  } else {
    theta = advance_reference(theta, F);
  }
  // The input at mid-step and its rate over the step scaled by 1/w: the
  // signal and its quadrature.
  const double a = 0.5 * (X + last_x);
  const double b = (X - last_x) * inv_w_delt;
  const double c = std::cos(theta), s = -std::sin(theta);
  ANGLE = smoothed_angle(DEG, T, a * s - b * c, c * a + s * b);
  last_x = X;
}

double RMS_FILTER(double X, double T) {
  const int s = TAKE_STOR(3);
  const double k = DELT / std::max(T, DELT);
  const double m = STOR(s);
  // The positive root of (1 + K) Y^2 - M Y - K X^2 = 0.
  const double y = 0.5 * (m + std::sqrt(4.0 * (1.0 + k) * k * X * X + m * m)) / (1.0 + k);
  STOR(s) = y;
  return y;
}

void PQVI1PH(int SS, int NODE, int BR, double T) {
  const int b = BR >= 0 ? BR : (BR == INT_MIN ? INT_MAX : -BR);
  if (FIRSTSTEP) {
    CHKBRANCH("PQVI1PH", b, SS);
    if (NODE != 0) CHKNODE("PQVI1PH", NODE, SS);
  }
  const double v = SSNODEV(SS, NODE);
  const double i = BR < 0 ? -CBR(b, SS) : CBR(b, SS);
  const double vr = RMS_FILTER(v, T);
  const double ir = RMS_FILTER(i, T);
  // The mean of the signed exclusive-or of the two signs is the phase
  // difference over pi.
  double z = 0.0;
  XOR_PHASE(v, i, z);
  const double theta = REAL_POLE(kPi, T, z);
  const double p = REAL_POLE(1.0, T, v * i);
  const int f = TAKE_STORF(2);
  STORF(f) = p;
  STORF(f + 1) = vr * ir * std::sin(theta);
}
