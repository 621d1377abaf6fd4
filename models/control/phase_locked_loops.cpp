#include "models/control/phase_locked_loops.h"

#include <cmath>

#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/limiters.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kToDegrees = 57.29577951308232;
constexpr double kToHertz = 0.159154943091895;

// 1/VBASE; a base that is not above 1e-20 scales by 1.0, so that a zero
// base cannot make every output a NaN.
double voltage_gain(double VBASE) { return VBASE > 1.0e-20 ? 1.0 / VBASE : 1.0; }

// The stationary components of the set and their projections on the
// loop's angle th: q is proportional to the sine of the phase error, d to
// its cosine. The arc-tangent loops write the first factor as a product.
struct Components {
  double va, vb, q, d;
};
Components project(double g, double VA, double VB, double VC, double th) {
  Components c;
  c.va = 0.577350269189626 * 1.414213562373095 * (VA - 0.5 * (VB + VC)) * g;
  c.vb = g * 0.707106781186548 * (VB - VC);
  const double s = std::sin(th), co = std::cos(th);
  c.q = s * c.vb + co * c.va;
  c.d = c.va * s - c.vb * co;
  return c;
}

// Up to TSYNC the angle jumps by the error, so that the loop starts locked.
void synchronise(double err, double TSYNC, double& THETA) {
  if (TIME > TSYNC) return;
  THETA += err;
  if (THETA <= 0.0) THETA += kTwoPi;
  if (THETA >= kTwoPi) THETA -= kTwoPi;
}

// The arc-tangent loops with the error taken as 0 while |q| < small_q and
// |d| < 1e-6, and the frequency kept within [lo, hi] times F0.
void atan_loop(double VA, double VB, double VC, double KP, double KI, double VBASE, double F0, double OFFSET,
               double TSYNC, double small_q, double lo, double hi, double& THETA, double& ERRDEG, double& FREQ) {
  const int s = TAKE_STOR(3);
  double& th = STOR(s);
  double& integral = STOR(s + 1);
  double& g = STOR(s + 2);
  if (TIMEZERO) g = voltage_gain(VBASE);
  const double w0 = kTwoPi * F0;
  THETA = th;
  const Components c = project(g, VA, VB, VC, th);
  const double phi = (std::fabs(c.q) >= small_q || std::fabs(c.d) >= 1.0e-6) ? std::atan2(c.q, c.d) : 0.0;
  const double err = phi - OFFSET;
  synchronise(err, TSYNC, THETA);
  ERRDEG = kToDegrees * err;
  integral += DELT * err;
  const double w = LIMITER(lo * w0, hi * w0, integral * KI + w0 + KP * err);
  THETA += DELT * w;
  if (THETA >= kTwoPi) THETA -= kTwoPi;
  th = THETA;
  FREQ = kToHertz * w;
}

}  // namespace

void PLL3_ASIN(double VA, double VB, double VC, double KP, double KI, double VBASE, double F0, double& FREQ,
               double& THETA, double& ERRDEG) {
  const int s = TAKE_STOR(3);
  double& th = STOR(s);
  double& integral = STOR(s + 1);
  double& g = STOR(s + 2);
  const double w0 = kTwoPi * F0;
  if (TIMEZERO) {
    g = voltage_gain(VBASE);
    // The first update then brings the angle near 0.
    th = -w0 * DELT;
  }
  THETA = th;
  const double va = g * 0.816496580927726 * (VA - 0.5 * (VB + VC));
  const double vb = g * 0.707106781186547 * (VB - VC);
  const double q = std::sin(th) * vb + std::cos(th) * va;
  // The error relative to the squared magnitude of the set.
  const double x = std::fabs(q) >= 1.0e-10 ? q / std::fmax(va * va + vb * vb, std::fabs(q)) : 0.0;
  ERRDEG = kToDegrees * std::asin(x);
  // While the frequency is held at a limit the integral must not wind on
  // towards it: the proportional term alone (at most KP) could not bring
  // the loop back once the input returns, and it would slip for good.
  const double wound = integral + DELT * q;
  const double w_free = wound * KI + w0 + KP * q;
  const double pull = q * KI;
  if (!((w_free > 1.2 * w0 && pull > 0.0) || (w_free < 0.8 * w0 && pull < 0.0))) integral = wound;
  const double w = LIMITER(0.8 * w0, 1.2 * w0, integral * KI + w0 + KP * q);
  th = THETA + DELT * w;
  if (th >= kTwoPi) th -= kTwoPi;
  THETA = th;
  FREQ = kToHertz * w;
}

void PLL3_ATAN_WIDE(double VA, double VB, double VC, double KP, double KI, double VBASE, double F0, double OFFSET,
                    double TSYNC, double& THETA, double& ERRDEG, double& FREQ) {
  atan_loop(VA, VB, VC, KP, KI, VBASE, F0, OFFSET, TSYNC, 1.0, 0.5, 1.5, THETA, ERRDEG, FREQ);
}

void PLL3_ATAN(double VA, double VB, double VC, double KP, double KI, double VBASE, double F0, double OFFSET,
               double TSYNC, double& THETA, double& ERRDEG, double& FREQ) {
  atan_loop(VA, VB, VC, KP, KI, VBASE, F0, OFFSET, TSYNC, 1.0e-6, 0.8, 1.2, THETA, ERRDEG, FREQ);
}

void PLL3_TRACK_SETUP(double VBASE, double F0) {
  const int r = TAKE_RTCF(2);
  RTCF(r) = voltage_gain(VBASE);
  RTCF(r + 1) = kTwoPi * F0;
}

void PLL3_TRACK(double VA, double VB, double VC, double KP, double KI, double OFFSET, double TSYNC, double UP,
                double LO, double& THETA, double& ERRDEG, double& FREQ) {
  double up = UP, lo = LO;
  if (!(UP > 1.0)) {
    NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, "Upper tracking boundary must be greater than 1.0");
    up = 1.2;
  }
  if (!(LO < 1.0 && LO > 0.0)) {
    NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE,
                   "Lower tracking boundary must be positive, but smaller than 1.0");
    lo = 0.8;
  }
  const int r = TAKE_RTCF(2);
  const double g = RTCF(r), w0 = RTCF(r + 1);
  const int f = TAKE_STORF(2);
  double& th = STORF(f);
  double& integral = STORF(f + 1);
  THETA = th;
  const Components c = project(g, VA, VB, VC, th);
  const double phi = (std::fabs(c.q) >= 1.0e-32 || std::fabs(c.d) >= 1.0e-32) ? std::atan2(c.q, c.d) : 0.0;
  const double err = phi - OFFSET;
  synchronise(err, TSYNC, THETA);
  ERRDEG = kToDegrees * err;
  integral += DELT * err;
  const double w = LIMITER(lo * w0, up * w0, integral * KI + w0 + KP * err);
  if (THETA >= kTwoPi) THETA -= kTwoPi;
  th = THETA + DELT * w;
  FREQ = kToHertz * w;
}

void ANGLES6(int DEG, double (&A)[6]) {
  if (DEG != 0) {
    A[0] *= kToDegrees;
    for (int k = 1; k < 6; ++k) {
      A[k] = A[k - 1] - 60.0;
      if (A[k] < 0.0) A[k] += 360.0;
    }
  } else {
    for (int k = 1; k < 6; ++k) {
      A[k] = A[k - 1] - 1.047197551196598;
      if (A[k] < 0.0) A[k] += kTwoPi;
    }
  }
}
