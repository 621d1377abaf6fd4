#include "models/sources/filter_branches.h"

#include <cmath>
#include <string_view>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/variable_branches.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTiny = 1.0e-20;
constexpr std::string_view kHighPass = "HIGHPASSFILT";

[[noreturn]] void reject(std::string_view name, std::string_view text) {
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text);
  ERRSTOP(name, stopkind::GENERAL);
}

void require(double x, std::string_view text) {
  if (!(x > kTiny)) reject(kHighPass, text);
}

// The shared checks of the tuned and band-pass filters; limits pass.
void check_tuned(double qf, double f0, double ft, double q, double v, std::string_view name, std::string_view text) {
  if (!(qf >= 1.0e-5 && std::fabs(q) >= 1.0e-4 && v >= 0.01 && f0 >= 0.01 && ft >= 0.01)) reject(name, text);
}

// C (F) drawing |q| at f0 and v, and L resonating with it at ft.
void tuned_lc(double f0, double ft, double q, double v, double& l, double& c) {
  c = std::fabs(q) / (kTwoPi * f0 * v * v);
  const double wt = kTwoPi * ft;
  l = 1.0 / (wt * wt * c);
}

}  // namespace

void HIGHPASSFILT(int mode, double a1, double a2, double a3, double a4, double a5) {
  double r, l, c;
  if (mode == 0) {
    require(a1, "Resistance cannot be zero.");
    require(a2, "Inductance cannot be zero.");
    require(a3, "Capacitance cannot be zero.");
    r = a1;
    l = a2;
    c = a3;
  } else if (mode == 1) {
    require(a1, "Quality factor cannot be zero.");
    require(a2, "Base frequency cannot be zero.");
    require(a3, "Cutoff frequency cannot be zero.");
    require(a4, "Megavars cannot be zero.");
    require(a5, "Phase voltage cannot be zero.");
    c = 1.0e6 * a4 / (kTwoPi * a2 * a5 * a5);
    const double x = 1000.0 / (kTwoPi * a3);
    l = x * x / c;
    r = a1 * kTwoPi * a3 * l;
  } else {
    // No R, L or C to build the companion model from.
    reject(kHighPass, "Invalid high-pass filter mode.");
  }
  const double xc = DELT / (2.0 * c * 1.0e-6);
  const double xl = 2.0 * l / DELT;
  const double rp = r * xl / (r + xl);
  const double g = 1.0 / (xc + rp);
  const int n = TAKE_RTCF(9);
  RTCF(n) = g;
  RTCF(n + 1) = xc;
  RTCF(n + 2) = 1.0 / xc;
  RTCF(n + 3) = 1.0 / r - 1.0 / xl;
  RTCF(n + 4) = g * xc;
  RTCF(n + 5) = g * rp;
  RTCF(n + 6) = r;
  RTCF(n + 7) = l;
  RTCF(n + 8) = c * 1.0e-6;
}

void HIGHPASSFILT_RUN(int ss, int br) {
  const int n = TAKE_RTCF(9);
  const int s = TAKE_STORF(1);
  if (TIMEZERO) {
    CHKBRANCH(kHighPass, br, ss);
    DEFRDBR(br, ss) = true;
    MODEL_BRANCH_G(ss, br, RTCF(n));
    const int h = HARM_APPEND(kHighPass);
    HARM_KIND(h) = 5;
    HARM_SS(h) = ss;
    HARM_BR(h) = IET(br, ss);
    HARM_I2(h) = IEF(br, ss);
    HARM_R1(h) = RTCF(n + 6);
    HARM_R2(h) = RTCF(n + 7);
    HARM_R3(h) = RTCF(n + 8);
    HARM_R4(h) = br;
    BRANCH_R(br, ss) = 1.0 / RTCF(n);
  }
  const double v = BRANCH_VOLTAGE(ss, br);
  const double i = CBR(br, ss);
  const double xc = RTCF(n + 1);
  const double vc = (i - STORF(s)) * xc;
  const double hist = -vc * RTCF(n + 2) - i;
  STORF(s) = hist;
  const double ilh = i - (v - vc) * RTCF(n + 3);
  CCBR(br, ss) = hist * RTCF(n + 4) + ilh * RTCF(n + 5);
}

void TUNED_FILTER(double qf, double f0, double ft, double q, double v, double& r, double& l, double& c) {
  check_tuned(qf, f0, ft, q, v, "TUNED_FILTER", "Unrealistic design data in Tuned Filter");
  tuned_lc(f0, ft, q, v, l, c);
  r = kTwoPi * ft * l / qf;
  c *= 1.0e6;
}

void BPASS_FILTER(double qf, double f0, double ft, double q, double v, double& r, double& l, double& c) {
  check_tuned(qf, f0, ft, q, v, "BPASS_FILTER", "Unrealistic design data in Band Pass Filter");
  tuned_lc(f0, ft, q, v, l, c);
  r = qf * kTwoPi * ft * l;
  c *= 1.0e6;
}

void CTYPE_FILTER(double qf, double f0, double h, double q, double v, double& r, double& l, double& c2, double& c1) {
  if (!(qf >= 1.0e-5 && std::fabs(q) >= 1.0e-4 && v >= 0.01 && f0 >= 0.01 && h >= 1.01))
    reject("CTYPE_FILTER", "Unrealistic design data in C-Type Filter");
  const double x = v * v / std::fabs(q);
  const double w = kTwoPi * f0;
  c1 = 1.0e6 / (w * x);
  l = x / (w * (h * h - 1.0));
  c2 = (h * h - 1.0) * c1;
  r = qf * x / h;
}
