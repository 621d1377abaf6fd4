#include "models/control/angle_meters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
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

// The input's crossing detector of ANGLE_ZC keeps its state and the sign
// of the input in one slot, the state's code times the sign.
constexpr int kStart = 0;        // time zero on an input of 0: no sign yet
constexpr int kCrossed = 1;      // the last crossing taken; the sign since
constexpr int kPending = 2;      // changed sign since: a crossing once it holds and rises
constexpr int kLost = 3;         // no signal; the sign since its last change
constexpr int kLostChanged = 4;  // no signal, but its sign changed since the loss
constexpr int kBack = 5;         // back after a loss, no crossing taken since
constexpr int kBackPending = 6;  // back, and changed sign since

// A magnitude under a tenth of the running peak is no signal: a crossing
// counts once the input rises to it with the sign it crossed to.
constexpr double kSignalFloor = 0.1;

// A signal holds the sign it crossed to for most of a half period of the
// reference; noise changes sign within a few samples, whatever its size. A
// crossing counts, and a lost signal is back, only once the input has held
// its new sign for an eighth of a period.
constexpr double kSignHold = 0.125 * kTwoPi;

// A loss is said each time: the input has had no crossing followed by a
// signal for a period of the reference. The angle holds its last reading.
[[gnu::cold]] [[gnu::noinline]] void input_lost(double W, double peak) {
  std::string t = "ANGLE_ZC: the input has not crossed zero and risen to a tenth of its peak";
  ffmt::put_printf(t, " (%.6g)", peak);
  ffmt::put_printf(t, " with its sign held for an eighth of a period of the reference, for a period (%.6g s)",
                   kTwoPi / std::fabs(W));
  ffmt::put_printf(t,
                   " up to %.6g s: its signal is taken as lost; the output holds its last reading until the"
                   " input crosses zero with a signal again",
                   TIME);
  MODEL_WARNING(t);
}

// The reference, AMP sin(PHI0 + W t), crosses zero every half period: one
// that has not for five eighths of a period (AMP 0) has lost its signal,
// and no input crossing can be read against it.
constexpr double kReferenceGap = 1.25 * kPi;

[[gnu::cold]] [[gnu::noinline]] void reference_lost(double W, double AMP) {
  std::string t;
  ffmt::put_printf(t, "ANGLE_ZC: the reference (AMP %.6g) has not crossed zero", AMP);
  ffmt::put_printf(t, " for more than half a period (%.6g s)", kPi / std::fabs(W));
  ffmt::put_printf(t,
                   " up to %.6g s: it is taken as lost; the output holds its last reading until the reference"
                   " crosses zero again",
                   TIME);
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
  double& peak = STOR(s + 2);
  double& reference = STOR(s + 3);
  double& t_r = STOR(s + 4);
  double& mark_a = STOR(s + 5);
  double& mark_t = STOR(s + 6);
  double& t_x = STOR(s + 7);
  double& state = STOR(s + 8);
  double& angle = STOR(s + 9);
  const double e = std::fabs(X);
  if (TIMEZERO) {
    last_x = e;
    last_r = AMP;
    peak = e;
    reference = 1.0;
    t_r = -1.0;
    mark_a = mark_t = t_x = 0.0;
    state = X != 0.0 ? (X > 0.0 ? kCrossed : -kCrossed) : kStart;
    angle = 0.0;
  }
  const double w = std::fabs(W);

  // The reference's slot holds its detector's rising state (0 or 1), and 2
  // more while the reference is lost: then no crossing of it stands to be
  // read against (-1), until it crosses again.
  bool reference_gone = reference >= 1.5;
  double rising_r = reference_gone ? reference - 2.0 : reference;
  const double r = std::fabs(AMP * std::sin(PHI0 * kDegToRad + W * TIME));
  if (magnitude_crossing(r, 0.2 * std::fabs(AMP), last_r, rising_r)) {
    t_r = TIME;
    reference_gone = false;
  } else if (!reference_gone && (TIME - std::max(t_r, 0.0)) * w > kReferenceGap) {
    reference_lost(W, AMP);
    reference_gone = true;
    t_r = -1.0;
  }
  reference = rising_r + (reference_gone ? 2.0 : 0.0);

  // The input crosses where it has changed sign since its last crossing,
  // at the first rise of its magnitude from there: for a clean signal the
  // sample after the one nearest zero, as the reference's. A trough that
  // stops short of zero (an offset, ringing) is none, and the input may be
  // of any size against AMP. A crossing counts once the input has held the
  // sign it crossed to for an eighth of a period and risen to a tenth of
  // its running peak; the last sign change before that is the crossing, so
  // ringing and noise about a crossing give one, and a signal cut off into
  // noise or nothing gives none. Each crossing is read against the latest
  // reference crossing before it (slots: that crossing's time, or -1 for
  // none, and the crossing's time), whatever came between: one crossing
  // more or fewer never pairs the later ones with the wrong half period.
  const int code = STORED_INT(state, -kBackPending, kBackPending, "ANGLE_ZC", "Zero-crossing meter's input state");
  const int sx = X > 0.0 ? 1 : -1;
  int kind = code < 0 ? -code : code, was = code > 0 ? 1 : code < 0 ? -1 : 0;
  const bool changed = sx != was && e > last_x;
  if (kind <= kPending || kind >= kBack) {
    const bool back = kind >= kBack;
    // The running peak halves over a period of the reference unless the
    // input renews it.
    peak = std::max(e, peak * std::exp2(-DELT * w / kTwoPi));
    if ((kind == kPending || kind == kBackPending) && sx != was) {
      // Back to the sign of its last crossing before the change held: no
      // crossing, whatever the input does next.
      kind = back ? kBack : kCrossed;
      was = sx;
    } else if (changed) {
      mark_a = t_r;
      mark_t = TIME;
      kind = back ? kBackPending : kPending;
      was = sx;
    }
    const bool pending = kind == kPending || kind == kBackPending;
    if (pending && e >= kSignalFloor * peak && (TIME - mark_t) * w >= kSignHold) {
      // Read against a reference crossing of the half period before it:
      // an older one is a reference that stopped crossing since.
      if (mark_a >= 0.0 && (mark_t - mark_a) * w <= kPi + 2.0 * DELT * w) angle = (mark_a - mark_t) * W;
      t_x = mark_t;
      kind = kCrossed;
    } else if ((TIME - t_x) * w > kTwoPi) {
      // A signal back from a loss that does not cross again within a
      // period was none (a drift through zero): the loss goes on, said once.
      if (!back) input_lost(W, peak);
      kind = kLost;
      if (was == 0) was = sx;
      mark_a = e;
      mark_t = TIME;
    }
  } else {
    // Lost (slots: the peak since the last sign change, and its time). The
    // signal is back where, after a sign change, the input holds its sign
    // for an eighth of a period and rises to a tenth of its peak: no angle
    // is read from that change, which may be the instant the signal came
    // back rather than a crossing. A sign held for a quarter period and
    // more is a signal of its own at a level of its own: its peak becomes
    // the running peak.
    if (sx != was) {
      if ((TIME - mark_t) * w >= 0.25 * kTwoPi) peak = mark_a;
      mark_a = e;
      mark_t = TIME;
      kind = kLostChanged;
      was = sx;
    } else {
      mark_a = std::max(mark_a, e);
    }
    if (kind == kLostChanged && e >= kSignalFloor * peak && (TIME - mark_t) * w >= kSignHold) {
      t_x = TIME;
      kind = kBack;
      peak = std::max(peak, e);
    }
  }
  state = was * kind;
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
