#include "models/control/rms_meters.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"
#include "models/control/store_blocks.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kForget = 0.995;
constexpr double kMinEnergy = 0.001;
constexpr double kPeakToRms = 0.707106781186548;
// A crossing is taken only 5/12 of a period after the last one, so ripple
// near zero cannot restart the reference twice in a half period.
constexpr double kCrossingHoldOff = 0.4166666666666667;
constexpr double kSilentPart = 0.08333333333333333;
constexpr double kThird = 0.333333333333333;
constexpr double kNotchW = 628.318;
constexpr double kInvSqrt3 = 0.57735;
constexpr double kPeakGain = 0.7153;

// Non-ground nodes must lie in the subsystem.
void check_nodes(std::string_view name, int SS, std::initializer_list<int> nodes) {
  for (const int n : nodes)
    if (n != 0) CHKNODE(name, n, SS);
}

// The mean of the squares of the three line-to-line voltages.
double line_square(int SS, int NA, int NB, int NC) {
  const double va = SSNODEV(SS, NA), vb = SSNODEV(SS, NB), vc = SSNODEV(SS, NC);
  return kThird * ((va - vb) * (va - vb) + (vb - vc) * (vb - vc) + (vc - va) * (vc - va));
}

}  // namespace

double RMS_PERIOD(double X, double TOUT, double F, double TIN) {
  const int s = TAKE_STOR(10);
  double& last_x = STOR(s);
  double& t_cross = STOR(s + 1);
  double& sign = STOR(s + 2);
  double& xs = STOR(s + 3);
  double& ss = STOR(s + 4);
  double& xs_new = STOR(s + 5);
  double& ss_new = STOR(s + 6);
  double& estimate = STOR(s + 7);
  double& out = STOR(s + 8);
  double& filtered = STOR(s + 9);
  if (TIMEZERO) {
    for (int k = s; k < s + 10; ++k) STOR(k) = 0.0;
    sign = 1.0;
  }
  const double p = 1.0 / F, w = kTwoPi * F;
  const double xf = filtered + (X - filtered) * DELT / std::max(DELT, TIN);
  // A new half period restarts the reference sine: the sums since the last
  // crossing become those of the last half period.
  if ((xf >= 0.0) != (filtered >= 0.0) && TIME > t_cross + kCrossingHoldOff * p) {
    t_cross = TIME;
    sign = -sign;
    xs = xs_new;
    ss = ss_new;
    xs_new = 0.0;
    ss_new = 0.0;
  }
  const double r = sign * std::sin(w * (TIME - t_cross));
  xs = kForget * (xs + X * r);
  ss = kForget * (ss + r * r);
  xs_new = kForget * (xs_new + X * r);
  ss_new = kForget * (ss_new + r * r);
  if (ss >= kMinEnergy) estimate = kPeakToRms * xs / ss;
  out += (estimate - out) * DELT / std::max(DELT, TOUT);
  if (TIME < kSilentPart * p) out = 0.0;
  last_x = X;
  filtered = xf;
  return std::fabs(out);
}

double VRMS_NODES(int SS, int N1, int N2, double TOUT, double F, double TIN) {
  if (FIRSTSTEP) check_nodes("VRMS_NODES", SS, {N1, N2});
  return RMS_PERIOD(SSNODEV_DIFF(SS, N1, N2), TOUT, F, TIN);
}

double CRMS_NODES(int SS, int N1, int N2, double TOUT, double F, double TIN) {
  return RMS_PERIOD(CDC(N1, N2, SS), TOUT, F, TIN);
}

double CRMS11(int SS, int BR, double TOUT, double F, double TIN) {
  if (FIRSTSTEP) CHKBRANCH("CRMS11", BR, SS);
  const double i = CBR(BR, SS);
  const double y = RMS_PERIOD(i, TOUT, F, TIN);
  STOR(TAKE_STOR(1)) = i;
  return y;
}

void SAMPLE_CLOCK(int N, double F, double& FRAC, int& NS, int& IDX) {
  const int f = TAKE_STORF(2);
  const int k = TAKE_STORI(2);
  double& interval = STORF(f);
  double& next = STORF(f + 1);
  int& index = STORI(k);
  int& ns = STORI(k + 1);
  if (TIMEZERO) {
    MODEL_CHECK(F > 0.0, "SAMPLE_CLOCK", "Frequency must be greater than zero");
    MODEL_CHECK(N >= 1, "SAMPLE_CLOCK", "Number of samples per period must be at least 1");
    // Fewer than N steps per period: a sample at every step. A step
    // longer than half a period still counts one sample per period, so
    // the mean never has fewer than one cell.
    if (F * DELT * N >= 1.0) {
      interval = DELT;
      ns = std::max(1, NINT(1.0 / (DELT * F)));
    } else {
      interval = 1.0 / (F * N);
      ns = N;
    }
    next = 0.0;
    index = 0;
  }
  NS = ns;
  if (TIME >= next) {
    FRAC = (TIME - next) / DELT;
    next += interval;
    index = ns > 0 ? index % ns + 1 : 1;
    IDX = index;
  } else {
    FRAC = 0.0;
    IDX = 0;
  }
}

void SAMPLE_INTERP(int IDX, double FRAC, double X, double& Y) {
  const int f = TAKE_STORF(2);
  double& last = STORF(f);
  double& held = STORF(f + 1);
  if (TIMEZERO) last = held = X;
  if (IDX != 0) held = X + FRAC * (last - X);
  Y = held;
  last = X;
}

void RUNNING_MEAN(int IDX, int NS, double X, double INIT, double& M) {
  const int ns = std::max(NS, 1);
  const int f = TAKE_STORF(ns + 1);
  double& mean = STORF(f);
  if (TIMEZERO)
    for (int k = f; k <= f + ns; ++k) STORF(k) = INIT;
  // Only an index of its own cells is taken, so a stray one cannot write
  // into the slots of the next block.
  if (IDX >= 1 && IDX <= ns) {
    double& cell = STORF(f + IDX);
    const double sum = ns * mean - cell + X;
    cell = X;
    mean = sum / ns;
  }
  M = mean;
}

namespace {

// SCALE times the root of the running mean of the sampled quantity: the
// sample itself squared (square_sample) or a quantity already squared.
double window_rms(int N, double F, double x, bool square_sample, double SCALE, double INIT) {
  double frac = 0.0, y = 0.0, m = 0.0;
  int ns = 0, idx = 0;
  SAMPLE_CLOCK(N, F, frac, ns, idx);
  SAMPLE_INTERP(idx, frac, x, y);
  RUNNING_MEAN(idx, ns, square_sample ? y * y : y, INIT * INIT, m);
  return m > 0.0 ? SCALE * std::sqrt(m) : 0.0;
}

}  // namespace

void RMS_WINDOW(int N, double F, double X, double SCALE, double INIT, double& OUT) {
  OUT = window_rms(N, F, X, true, SCALE, INIT);
}

void VRMS3_WINDOW(int N, int SS, int NA, int NB, int NC, double F, double SCALE, double INIT, double& OUT) {
  if (FIRSTSTEP) check_nodes("VRMS3_WINDOW", SS, {NA, NB, NC});
  OUT = window_rms(N, F, line_square(SS, NA, NB, NC), false, SCALE, INIT);
}

void VPEAK3_PU(int N1, int N2, int N3, int SS, double MODE, double VB, double W, double& OUT) {
  if (FIRSTSTEP) {
    check_nodes("VPEAK3_PU", SS, {N1, N2, N3});
    MODEL_CHECK(VB != 0.0, "VPEAK3_PU", "Base voltage must not be zero");
  }
  double va = SSNODEV(SS, N1), vb = SSNODEV(SS, N2), vc = SSNODEV(SS, N3);
  if (MODE < 1.75) {
    va = FILTER2ND(5, 1.0, 0.1, kNotchW, va);
    vb = FILTER2ND(5, 1.0, 0.1, kNotchW, vb);
    vc = FILTER2ND(5, 1.0, 0.1, kNotchW, vc);
  } else {
    TAKE_STOR(15);
  }
  const double e = std::max({std::fabs(va), std::fabs(vb), std::fabs(vc), kInvSqrt3 * std::fabs(va - vb),
                             kInvSqrt3 * std::fabs(vb - vc), kInvSqrt3 * std::fabs(vc - va)});
  const double x1 = e / (VB * kInvSqrt3);
  // Notches at the fundamental, its second and sixth harmonic, then a
  // low-pass at twice the fundamental.
  const double y1 = FILTER2ND(5, 1.0, 0.1, W, x1);
  const double y2 = FILTER2ND(5, 1.0, 0.2, 2.0 * W, y1);
  const double y3 = FILTER2ND(5, 1.0, 0.2, 6.0 * W, y2);
  OUT = FILTER2ND(1, kPeakGain, 0.707, 2.0 * W, y3);
}
