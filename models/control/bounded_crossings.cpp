#include "models/control/bounded_crossings.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/block_checks.h"
#include "models/control/interpolated_logic.h"
#include "models/control/limiters.h"

namespace {

// Crossing times are raised to this share of a step, so that an edge is
// never reported as exactly at the step's end.
constexpr double kLeastTime = 1.0e-5;

// The corrected upward crossing of a step in which A reached a limit:
// false when the limit was not reached, or when the instant cannot be had
// (A did not move over the last step, no time has passed since the limit,
// or A and B moved alike), so that the plain detection stands.
bool limit_crossing(double A, double B, double H, double L, double Bp, double Ap, double App, double (&OUT)[2]) {
  const double x = 2.0 * Ap - App;
  bool fl = x < L, fh = x > H;
  // A wrapped by the width of the band: a plain crossing.
  if (fh && Ap > Bp && std::fabs((H - L) - (x - A)) < 0.1) fl = fh = false;
  if (!fl && !fh) return false;
  if (Ap == App) return false;
  const double k = DELT / (Ap - App);
  // Time since A reached the limit.
  const double t = DELT + k * (Ap - (fh ? H : L));
  if (t == 0.0) return false;
  if ((fl && B <= A) || (fh && B >= A)) {
    const double kb = (Bp - B) / DELT;
    const double m = ((fl ? L : H) - A) / t;
    if (kb == m) return false;
    const double tc = (A - B) / (kb - m);
    if (!std::isfinite(tc)) return false;
    OUT[0] = 1.0;
    OUT[1] = tc;
  } else {
    OUT[0] = 0.0;
    OUT[1] = 0.0;
  }
  return true;
}

}  // namespace

void BOUNDED_CROSS(double A, double B, double H, double L, double (&OUT)[2]) {
  const int j = TAKE_STORF(3);
  double& Bp = STORF(j);
  double& Ap = STORF(j + 1);
  double& App = STORF(j + 2);
  CROSS_DETECT(A - B, OUT);
  if (TIMEZERO) {
    // The A before time zero is taken as A itself, so that the first step
    // does not extrapolate from an empty store.
    Ap = A;
  } else {
    (void)limit_crossing(A, B, H, L, Bp, Ap, App, OUT);
  }
  Bp = B;
  App = Ap;
  Ap = A;
}

void CROSS_PULSE(int EN, double W, double H, double L, double A, double B, double (&OUT)[2]) {
  const int j = TAKE_STORF(2);
  double& level = STORF(j);
  double& end = STORF(j + 1);
  double z[2];
  BOUNDED_CROSS(A, B, H, L, z);
  int rc = NINT(z[0]);
  double t = z[1];
  if (rc == 1) t = std::max(t, kLeastTime * DELT);
  if (EN == 0 || TIMEZERO) {
    rc = 0;
    t = 0.0;
  }
  if (rc < 0) t = 0.0;
  if (rc == 1) {
    level = 1.0;
    // The margin keeps the pulse on at TIME = crossing + W.
    end = TIME + W + 1.0e-6 * DELT;
  }
  if (end < TIME) level = 0.0;
  OUT[0] = level;
  OUT[1] = t;
}

void CROSS_ONOFF(int EN, double H, double L, double A, double B, double C, double D, double (&OUT)[2]) {
  double& level = STORF(TAKE_STORF(1));
  double on[2], off[2];
  BOUNDED_CROSS(A, B, H, L, on);
  // C rising above D is an upward crossing of the mirrored D, H + L - D,
  // over the mirrored C: a falling ramp D keeps its limit logic.
  BOUNDED_CROSS(H + L - D, H + L - C, H, L, off);
  const double t1 = std::max(on[1], kLeastTime * DELT), t2 = std::max(off[1], kLeastTime * DELT);
  if (EN == 0) {
    level = 0.0;
    OUT[0] = 0.0;
    OUT[1] = 0.0;
  } else if (NINT(off[0]) == 1) {
    level = 0.0;
    OUT[0] = 0.0;
    OUT[1] = t2;
  } else if (NINT(on[0]) == 1) {
    level = 1.0;
    OUT[0] = 1.0;
    OUT[1] = t1;
  } else {
    OUT[0] = level;
    OUT[1] = 0.0;
  }
}

namespace {

// The resettable integrator under the block's name (crossed: what the
// block makes of limits the wrong way round).
double reset_integrator(std::string_view block, std::string_view crossed, int INTERP, int RKIND, int REN, double Y0,
                        double T, double YR, double LO, double HI, const double (&RST)[2], const double (&X)[2]) {
  const int j = TAKE_STORF(3);
  double& Xp = STORF(j);
  double& Yp = STORF(j + 1);
  double& Tp = STORF(j + 2);
  const double t = std::fabs(T) < 1.0e-20 ? 1.0 : T;
  if (TIMEZERO) {
    Xp = X[0];
    Tp = t;
  }
  const double tx = X[1], tr = RST[1];
  // With INTERP the input changed tx before the step's end: the old input
  // holds over the first part of the step and the new one over the rest.
  const double h1 = INTERP == 1 ? DELT - tx : 0.5 * DELT;
  const double h2 = INTERP == 1 ? tx : 0.5 * DELT;
  double y = TIMEZERO ? Y0 : Yp + h1 * Xp / Tp + h2 * X[0] / t;
  if (REN == 1 && NINT(RST[0]) != 0) {
    if (RKIND != 1) {
      y = YR;
    } else if (INTERP == 1) {
      y = tx <= tr ? YR + (tr - tx) * Xp / Tp + tx * X[0] / t : YR + tr * X[0] / t;
    } else {
      // The input at the reset instant, by the straight line over the step.
      const double xr = X[0] - tr * (X[0] - Xp) / DELT;
      y = YR + 0.5 * (xr + X[0]) * tr / t;
    }
  }
  y = std::min(y, HI);
  y = std::max(y, LO);
  Xp = X[0];
  Yp = y;
  Tp = t;
  CHECK_BLOCK_LIMITS(block, &Xp, &Tp, {"lower limit LO", LO}, {"upper limit HI", HI}, crossed);
  if (std::isnan(y)) BLOCK_NOT_A_NUMBER(block, &Tp, {{"input X", X[0]}, {"time constant T", T}});
  return y;
}

}  // namespace

double RESET_INTEGRATOR(int INTERP, int RKIND, int REN, double Y0, double T, double YR, double LO, double HI,
                        const double (&RST)[2], const double (&X)[2]) {
  return reset_integrator("RESET_INTEGRATOR", "the lower wins: its output stays at LO", INTERP, RKIND, REN, Y0, T, YR,
                          LO, HI, RST, X);
}

double LIMITED_PI(int INTERP, double KP, double T, double LO, double HI, double Y0, const double (&X)[2]) {
  static constexpr double kNoReset[2] = {0.0, 0.0};
  const double i = reset_integrator(
      "LIMITED_PI", "its integral stays at LO, and its output is HI where KP X + LO is above HI, else LO", INTERP, 0, 0,
      Y0, T, 0.0, LO, HI, kNoReset, X);
  return LIMITER(LO, HI, i + KP * X[0]);
}
