#include "models/control/limiters.h"

#include <cmath>
#include <string_view>

#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/block_checks.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvSqrt3 = 0.577350269189626;

// The limited integrator on three slots already taken, its limits and a
// value that is not a number said under the block's name (crossed: what
// the block makes of limits the wrong way round).
double integrate_at(std::string_view block, std::string_view crossed, int s, double Y0, double LO, double HI, double T,
                    double X) {
  double& half_inc = STOR(s);
  double& y_last = STOR(s + 1);
  double& half_step = STOR(s + 2);
  const double t = std::fabs(T) < 1.0e-20 ? 1.0 : T;
  if (TIMEZERO) {
    half_step = 0.5 * DELT;
    half_inc = X * half_step / t;
  }
  const double h = X * half_step / t;
  double y = TIMEZERO ? Y0 : half_inc + y_last + h;
  half_inc = h;
  if (HI < y) y = HI;
  if (LO > y) y = LO;
  y_last = y;
  CHECK_BLOCK_LIMITS(block, &STOR(s), &STOR(s + 2), {"lower limit LO", LO}, {"upper limit HI", HI}, crossed);
  if (std::isnan(y))
    BLOCK_NOT_A_NUMBER(block, &STOR(s + 2), {{"input X", X}, {"time constant T", T}, {"initial output Y0", Y0}});
  return y;
}

}  // namespace

double LIMITER(double LO, double HI, double X) {
  if (X > HI) return HI;
  if (LO > X) return LO;
  return X;
}

double INTEGRATOR_LIM(double Y0, double LO, double HI, double T, double X) {
  return integrate_at("INTEGRATOR_LIM", "the lower wins: its output stays at LO", TAKE_STOR(3), Y0, LO, HI, T, X);
}

double PI_CTRL(double KP, double TI, double LO, double HI, double Y0, double X) {
  const int s = TAKE_STOR(3);
  if (TIMEZERO)
    for (int k = s; k < s + 3; ++k) STOR(k) = 0.0;
  const double i =
      integrate_at("PI_CTRL", "its integral stays at LO, and its output is HI where KP X + LO is above HI, else LO", s,
                   Y0, LO, HI, TI, X);
  const double y = LIMITER(LO, HI, KP * X + i);
  if (std::isnan(y)) BLOCK_NOT_A_NUMBER("PI_CTRL", &STOR(s + 2), {{"input X", X}, {"gain KP", KP}});
  return y;
}

void PHASE_SHIFT3(double A, double B, double C, double& A1, double& B1, double& C1, double F) {
  const int s = TAKE_STOR(2);
  if (TIMEZERO) {
    // 1 - theta^2 as the coefficient, not cos(theta): the block has always
    // advanced by this small-angle form.
    const double theta = kTwoPi * F * DELT;
    STOR(s) = 1.0 - theta * theta;
    STOR(s + 1) = theta * kInvSqrt3;
  }
  const double c = STOR(s), k = STOR(s + 1);
  A1 = A * c + (C - B) * k;
  B1 = B * c + (A - C) * k;
  C1 = C * c + (B - A) * k;
}

double SAMPLER(double PERIOD, double X) {
  const int s = TAKE_STOR(2);
  double& since = STOR(s);
  double& held = STOR(s + 1);
  if (TIMEZERO) {
    since = 0.5 * DELT;
    held = X;
  } else {
    since += DELT;
  }
  // Restarting at half a step samples a whole number of steps exactly.
  if (since > PERIOD) {
    since = 0.5 * DELT;
    held = X;
  }
  return held;
}

bool COMPARATOR(int KIND, double A, double B, int& OUT) {
  bool c = false;
  switch (KIND) {
    case 1:
      c = B > A;
      break;
    case 2:
      c = B >= A;
      break;
    case 3:
      c = B < A;
      break;
    case 4:
      c = B <= A;
      break;
    default:
      break;
  }
  OUT = c ? 1 : 0;
  return c;
}
