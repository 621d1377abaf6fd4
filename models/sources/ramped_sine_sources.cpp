#include "models/sources/ramped_sine_sources.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double k120 = 2.094395102393195;  // rad
constexpr double kSqrt3 = 1.732050807568877;
constexpr double k30 = 0.523598776;           // rad
constexpr double kThreeCycles = 18.84955592;  // rad
constexpr double kRampRate = 0.053051648;     // 1 / (three cycles)

void three_phases(int ss, int bra, int brb, int brc, double phi, double vr, double sa, double sb, double sc) {
  EBR(bra, ss) = std::sin(phi) * vr * sa;
  EBR(brb, ss) = std::sin(phi - k120) * vr * sb;
  EBR(brc, ss) = std::sin(phi + k120) * vr * sc;
}

// The amplitude v after a linear rise over tr seconds; the rate 1/tr is
// kept from time zero, and a ramp no longer than a step leaves only the
// time-zero value at 0.
double ramped(double v, double tr) {
  double& rate = STOR(TAKE_STOR(1));
  if (TIMEZERO) rate = tr > DELT ? 1.0 / tr : 0.0;
  return TIME < tr ? rate * v * TIME : v;
}

}  // namespace

void ESYS1(int ss, int bra, int brb, int brc, double v, double w, double phi) {
  const double sa = bra < 0 ? -1.0 : 1.0, sb = brb < 0 ? -1.0 : 1.0, sc = brc < 0 ? -1.0 : 1.0;
  const int s = std::abs(ss), a = std::abs(bra), b = std::abs(brb), c = std::abs(brc);
  double& th = STOR(TAKE_STOR(1));
  if (TIMEZERO) {
    constexpr std::string_view name = "ESYS1";
    CHKBRANCH(name, a, s);
    CHKBRANCH(name, b, s);
    CHKBRANCH(name, c, s);
    th = -w * DELT;
  }
  double vr = v;
  if (w < 0.0) {
    // The start-up form runs at |w| and rises over its first three cycles.
    th -= w * DELT;
    if (TIME < kThreeCycles / std::abs(w)) vr = kRampRate * std::abs(w) * v * TIME;
  } else {
    th += w * DELT;
  }
  if (th > kTwoPi) th -= kTwoPi;
  double ph = phi + th;
  if (ss < 1) {
    vr *= kSqrt3;
    ph += k30;
  }
  three_phases(s, a, b, c, ph, vr, sa, sb, sc);
}

void EBR3P2(int ss, int bra, int brb, int brc, double v, double w, double phi, double tr) {
  if (TIMEZERO) {
    constexpr std::string_view name = "EBR3P2";
    CHKBRANCH(name, bra, ss);
    CHKBRANCH(name, brb, ss);
    CHKBRANCH(name, brc, ss);
  }
  const double vr = ramped(v, tr);
  three_phases(ss, bra, brb, brc, phi + RUNNING_ANGLE(w), vr, 1.0, 1.0, 1.0);
}

void EBR1P2(int ss, int br, double v, double w, double phi, double tr, int dc) {
  if (TIMEZERO) CHKBRANCH("EBR1P2", br, ss);
  const double vr = ramped(v, tr);
  const double th = RUNNING_ANGLE(w);
  EBR(br, ss) = dc == 0 ? std::sin(phi + th) * vr : vr;
}

double RUNNING_ANGLE(double w) {
  const int s = TAKE_STORF(2);
  double& t0 = STORF(s);
  double& th = STORF(s + 1);
  if (TIMEZERO) {
    // Also the time: a later run of a multiple run finds the last one's.
    t0 = TIME;
    th = 0.0;
    return th;
  }
  double x = w * (TIME - t0) + th;
  t0 = TIME;
  if (x > kTwoPi) x -= kTwoPi;
  if (x < 0.0) x += kTwoPi;
  th = x;
  return x;
}

double INTERP2(double x, double x0, double y0, double x1, double y1) {
  if (x <= x0) return y0;
  if (x >= x1) return y1;
  if (std::abs(x1 - x0) > 1.0e-20) return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
  return y1;
}
