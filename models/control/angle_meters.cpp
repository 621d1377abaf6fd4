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
bool magnitude_crossing(double m, double threshold, double& last, bool& rising) {
  bool crossed = false;
  if (m <= threshold) {
    if (!rising) {
      if (m > last) {
        rising = true;
        crossed = true;
      }
    } else if (m < last) {
      rising = false;
    }
  }
  last = m;
  return crossed;
}

// The reference's detector: its rising state, and whether the reference is
// lost (no crossing of it stands to be read against until it crosses
// again). Its slot keeps 1 for rising, 2 more while lost.
struct ReferenceDetector {
  bool rising = true;
  bool lost = false;
};

ReferenceDetector reference_detector(double code) {
  const int c = STORED_INT(code, 0, 3, "ANGLE_ZC", "Zero-crossing meter's reference state");
  return {.rising = c % 2 == 1, .lost = c >= 2};
}

double reference_code(const ReferenceDetector& d) { return (d.rising ? 1.0 : 0.0) + (d.lost ? 2.0 : 0.0); }

// The input's detector.
struct InputDetector {
  int sign = 0;          // the sign held since the last crossing (while lost: since the last change); 0 none
  bool lost = false;     // no signal
  bool back = false;     // back from a loss, no crossing counted since: a loss now is the same one
  bool waiting = false;  // changed sign: a crossing once the new sign holds and the input rises
  bool changed = false;  // lost, and changed sign since: back once the new sign holds and the input rises
};

// Its slot keeps the kind below times the sign; where the input holds no
// sign (exactly 0 at time zero, or while lost), 0 for kCounted and
// kBackWaiting more than the kind for the others.
enum InputKind { kCounted = 1, kWaiting, kLost, kLostChanged, kBack, kBackWaiting };

InputDetector input_detector(double code) {
  const int c = STORED_INT(code, -kBackWaiting, 2 * kBackWaiting, "ANGLE_ZC", "Zero-crossing meter's input state");
  const int kind = c > kBackWaiting ? c - kBackWaiting : c == 0 ? kCounted : std::abs(c);
  return {.sign = c > kBackWaiting ? 0 : (c > 0) - (c < 0),
          .lost = kind == kLost || kind == kLostChanged,
          .back = kind == kBack || kind == kBackWaiting,
          .waiting = kind == kWaiting || kind == kBackWaiting,
          .changed = kind == kLostChanged};
}

double input_code(const InputDetector& d) {
  const int kind = d.lost   ? (d.changed ? kLostChanged : kLost)
                   : d.back ? (d.waiting ? kBackWaiting : kBack)
                            : (d.waiting ? kWaiting : kCounted);
  return d.sign != 0 ? d.sign * kind : kind == kCounted ? 0 : kBackWaiting + kind;
}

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

// The reference, AMP sin(PHI0 + W t), crosses zero every half period, each
// crossing seen up to a step late: one that has not for five eighths of a
// period (AMP 0) has lost its signal, and no input crossing can be read
// against it.
constexpr double kReferenceGap = 1.25 * kPi;

[[gnu::cold]] [[gnu::noinline]] void reference_lost(double W, double AMP) {
  std::string t;
  ffmt::put_printf(t, "ANGLE_ZC: the reference (AMP %.6g) has not crossed zero", AMP);
  ffmt::put_printf(t, " for more than five eighths of a period (%.6g s)", kReferenceGap / std::fabs(W));
  ffmt::put_printf(t,
                   " up to %.6g s: it is taken as lost; the output holds its last reading until the reference"
                   " crosses zero again",
                   TIME);
  MODEL_WARNING(t);
}

// ANGLE_ZC's slots, in the order it takes them.
struct ZeroCrossingSlots {
  double& last_x;     // |X| of the last call
  double& last_r;     // the reference's magnitude of the last call
  double& peak;       // the input's running peak
  double& reference;  // the reference's detector
  double& t_r;        // the time of the reference's last crossing, -1 for none (lost)
  double& mark_a;     // with mark_t, what the input's detector marks (below)
  double& mark_t;
  double& t_x;    // the time of the input's last crossing counted (or of its return)
  double& state;  // the input's detector
  double& angle;  // the reading
};

// The reference's crossings, and its loss, said once.
void follow_reference(ZeroCrossingSlots z, double PHI0, double W, double AMP) {
  ReferenceDetector ref = reference_detector(z.reference);
  const double r = std::fabs(AMP * std::sin(PHI0 * kDegToRad + W * TIME));
  if (magnitude_crossing(r, 0.2 * std::fabs(AMP), z.last_r, ref.rising)) {
    z.t_r = TIME;
    ref.lost = false;
  } else if (!ref.lost && (TIME - std::max(z.t_r, 0.0)) * std::fabs(W) > kReferenceGap) {
    reference_lost(W, AMP);
    ref.lost = true;
    z.t_r = -1.0;
  }
  z.reference = reference_code(ref);
}

// The input crosses where it has changed sign since its last crossing, at
// the first rise of its magnitude from there: for a clean signal the
// sample after the one nearest zero, as the reference's. A trough that
// stops short of zero (an offset, ringing) is none, and the input may be of
// any size against AMP. A crossing counts once the input has held the sign
// it crossed to for an eighth of a period and risen to a tenth of its
// running peak; the last sign change before that is the crossing, so
// ringing and noise about a crossing give one, and a signal cut off into
// noise or nothing gives none. Each crossing is read against the latest
// reference crossing before it (marks: that crossing's time, or -1 for
// none, and the crossing's time), whatever came between: one crossing more
// or fewer never pairs the later ones with the wrong half period.
//
// A sample of exactly 0 has no sign (a mark, while no crossing waits: the
// time a run of them began). A run as short as a quantised signal's about
// its crossing holds that crossing; one of an eighth of a period is a
// signal cut off, or not there yet, and the sign it comes back with tells
// when it came back, not when it crossed.
void track_input(ZeroCrossingSlots z, InputDetector& in, int sx, double e, double W) {
  const double w = std::fabs(W);
  // The running peak halves over a period of the reference unless the
  // input renews it.
  z.peak = std::max(e, z.peak * std::exp2(-DELT * w / kTwoPi));
  if (in.waiting && sx != in.sign) {
    // The new sign has not held (the input is back to its last crossing's
    // sign, or at 0): no crossing, whatever the input does next.
    in.sign = -in.sign;
    in.waiting = false;
  }
  if (sx == 0) {
    if (z.last_x != 0.0) z.mark_t = TIME;
  } else if (sx != in.sign && e > z.last_x) {
    const bool from_silence = z.last_x == 0.0 && (TIME - z.mark_t) * w >= kSignHold;
    if (!from_silence) {
      z.mark_a = z.t_r;
      z.mark_t = TIME;
      in.waiting = true;
    }
    in.sign = sx;
  }
  if (in.waiting && e >= kSignalFloor * z.peak && (TIME - z.mark_t) * w >= kSignHold) {
    // Read against a reference crossing of the half period before it: an
    // older one is a reference that stopped crossing since.
    if (z.mark_a >= 0.0 && (z.mark_t - z.mark_a) * w <= kPi + 2.0 * DELT * w) z.angle = (z.mark_a - z.mark_t) * W;
    z.t_x = z.mark_t;
    in.waiting = in.back = false;
  } else if ((TIME - z.t_x) * w > kTwoPi && !(in.waiting && (TIME - z.mark_t) * w < kSignHold)) {
    // No crossing for a period, and none waiting out its hold (one that
    // came within the period is a signal's). A signal back from a loss that
    // does not cross again within a period was none (a drift through
    // zero): the loss goes on, said once.
    if (!in.back) input_lost(W, z.peak);
    in.lost = true;
    in.back = in.waiting = in.changed = false;
    z.mark_a = e;
    z.mark_t = TIME;
  }
}

// Lost (marks: the peak since the last change of sign, or to or from none,
// and its time). The signal is back where, after a change, the input holds
// its sign for an eighth of a period and rises to a tenth of its peak: no
// angle is read from that change, which may be the instant the signal came
// back rather than a crossing. A sign held for a quarter period and more
// is a signal of its own at a level of its own: its peak becomes the
// running peak.
void follow_lost_input(ZeroCrossingSlots z, InputDetector& in, int sx, double e, double W) {
  const double w = std::fabs(W);
  if (sx != in.sign) {
    if (in.sign != 0 && (TIME - z.mark_t) * w >= 0.25 * kTwoPi) z.peak = z.mark_a;
    z.mark_a = e;
    z.mark_t = TIME;
    in.sign = sx;
    in.changed = sx != 0;
  } else {
    z.mark_a = std::max(z.mark_a, e);
  }
  if (in.changed && e >= kSignalFloor * z.peak && (TIME - z.mark_t) * w >= kSignHold) {
    z.t_x = TIME;
    in.lost = in.changed = false;
    in.back = true;
    z.peak = std::max(z.peak, e);
  }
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
  const ZeroCrossingSlots z{STOR(s),     STOR(s + 1), STOR(s + 2), STOR(s + 3), STOR(s + 4),
                            STOR(s + 5), STOR(s + 6), STOR(s + 7), STOR(s + 8), STOR(s + 9)};
  const double e = std::fabs(X);
  const int sx = (X > 0.0) - (X < 0.0);
  if (TIMEZERO) {
    z.last_x = e;
    z.last_r = AMP;
    z.peak = e;
    z.reference = reference_code({});
    z.t_r = -1.0;
    z.mark_a = z.mark_t = z.t_x = 0.0;
    z.state = input_code({.sign = sx});
    z.angle = 0.0;
  }
  follow_reference(z, PHI0, W, AMP);
  InputDetector in = input_detector(z.state);
  if (in.lost) {
    follow_lost_input(z, in, sx, e, W);
  } else {
    track_input(z, in, sx, e, W);
  }
  z.state = input_code(in);
  z.last_x = e;
  return z.angle;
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
