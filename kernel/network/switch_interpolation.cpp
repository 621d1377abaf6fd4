#include "kernel/network/switch_interpolation.h"

#include <cmath>
#include <cstdlib>

#include "kernel/base/run_state.h"
#include "kernel/network/interpolated_solution.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/switch_services.h"

namespace {

constexpr double kTol = 1e-10;  // threshold tolerance (a piecewise-linear branch has its own)
constexpr double kMinFrac = 1e-4;

double sign_of(double x) { return x < 0.0 ? -1.0 : 1.0; }

bool near(double x, double y, double tol) { return std::abs(x - y) <= tol; }

// Segment j of a table of increasing breakpoints T(0) .. T(n) held in a
// store from base on: T(j) <= a < T(j + 1); n - 1 when there is none.
int segment_of(const Array<double, 1>& T, int base, int n, double a) {
  for (int j = 0; j < n; ++j)
    if (T(base + j) <= a && a < T(base + j + 1)) return j;
  return n - 1;
}

// The branch current of the pass; that of a closed ideal branch comes from
// the current balance at its ends, since the node voltages cannot give it.
double pass_current(int i, int b, double E, bool stepstart, bool resolution, bool ideal_aware) {
  if (ideal_aware && IDEALBR(b, i)) {
    double cur = 0.0;
    IDLCUR(i, 1.0, b, cur, false, resolution);
    return cur;
  }
  return BRANCH_CURRENT(i, b, E, stepstart, resolution);
}

// A quantity rising above thr: an event at once when it was already above
// at the latest accepted point.
double rise_above(double o, double n, double thr) {
  const double lvl = thr + kTol;
  if (n > lvl) return o > lvl ? 0.0 : INTERP_FRAC(o, n, thr);
  return kNoEvent;
}

double fall_below(double o, double n, double thr) {
  const double lvl = thr - kTol;
  if (n < lvl) return o < lvl ? 0.0 : INTERP_FRAC(o, n, thr);
  return kNoEvent;
}

// A quantity crossing thr in either direction.
double crossing(double o, double n, double thr) {
  if ((o <= thr && thr < n) || (thr <= o && n < thr)) return INTERP_FRAC(o, n, thr);
  return kNoEvent;
}

// Surge arrester: the branch voltage leaves the present segment of its
// piecewise-linear characteristic. The direction of the change goes to EON.
double arrester_fraction(int i, int b, double vO, double vN) {
  const auto [nseg, k0, s] = ARRESTER_RECORD(i, b);
  const int vb = k0 + 2 * nseg + 1;  // breakpoints V(0) .. V(nseg)
  auto V = [vb](int j) { return STOR(vb + j); };
  const double sO = sign_of(vO), sN = sign_of(vN);
  double up, lo;
  if (s == 0) {
    up = V(1);
    lo = -V(1);
  } else {
    up = V(std::abs(s) + 1);
    lo = V(std::abs(s));
    if (s < 0) {
      up = -up;
      lo = -lo;
    }
  }
  int kO = static_cast<int>(sO) * segment_of(STOR, vb, nseg, std::abs(vO));
  if (kO != s && (near(vO, up, kTol) || near(vO, lo, kTol))) kO = s;
  const int kN = static_cast<int>(sN) * segment_of(STOR, vb, nseg, std::abs(vN));
  double f = kNoEvent;
  int d = 0;
  if (!(near(vN, up, kTol) || near(vN, lo, kTol) || kN == kO)) {
    double boundary;
    if (kO == 0) {
      d = kN > 0 ? 1 : -1;
      boundary = d * V(1);
    } else {
      const double hi = sO * V(std::abs(kO) + 1), low = sO * V(std::abs(kO));
      d = kN > kO ? 1 : -1;
      boundary = (d > 0) == (sO > 0) ? hi : low;
    }
    f = INTERP_FRAC(vO, vN, boundary);
  }
  EON(b, i) = d;
  return f;
}

// Current-controlled piecewise-linear branch: the current, together with
// that of its parallel branch, leaves the present segment. Its tolerance is
// 1 % of the first breakpoint and concerns this branch only. The direction
// of the change goes to the record.
double pwl_fraction(int i, int b, double E, bool stepstart, bool resolution, double iO, double iN) {
  const int r = -THISBR(b, i);
  const int t0 = RTCI(r), N = RTCI(r + 1), s = RTCI(r + 2), b2 = RTCI(r + 4);
  if (b2 >= 1) {
    iO += CBR(b2, i);
    iN += BRANCH_CURRENT(i, b2, E, stepstart, resolution);
  }
  auto R = [t0](int j) { return RTCF(t0 + j); };
  const double sO = sign_of(iO), sN = sign_of(iN);
  const int sa = std::abs(s);
  double lo = R(sa);
  double up = sa == N - 1 ? 1.0e6 * R(sa) : R(sa + 1);
  if (s < 0) {
    lo = -lo;
    up = -up;
  }
  const int kN = static_cast<int>(sN) * segment_of(RTCF, t0, N, std::abs(iN));
  const double tol = 0.01 * R(1);
  double f = kNoEvent;
  int d = 0;
  if (!(near(iN, up, tol) || near(iN, lo, tol) || kN == s)) {
    double boundary;
    if (s == 0) {
      d = kN > 0 ? 1 : -1;
      boundary = d * R(1);
    } else {
      const double hi = sO * R(sa + 1), low = sO * R(sa);
      d = kN > s ? 1 : -1;
      boundary = (d > 0) == (sO > 0) ? hi : low;
    }
    f = INTERP_FRAC(iO, iN, boundary);
    // Moving outward from the outermost segment is no change.
    if (s * d == N - 1) {
      f = kNoEvent;
      d = 0;
    }
    // A reversal right after the last change would only chatter.
    const double since = (ISTEP + E) - RTCF(t0 + 3 * N + 1);
    if (f < 0.001 && since < 0.001 && d + RTCI(r + 3) == 0) {
      f = kNoEvent;
      d = 0;
    }
  }
  RTCI(r + 3) = d;
  return f;
}

}  // namespace

double INTERP_FRAC(double a, double b, double c) {
  const double f = std::abs(a - b) > 1e-10 ? (a - c) / (a - b) : 1.0;
  if (f <= 0.0) return 0.0;
  if (f >= 1.0) return 1.0;
  return f;
}

void INTERP_ADJ(double& f, double s, double a0, double a1, double b0, double b1, double thr) {
  const double d = (a0 + (a1 - a0) * f) - (b0 + (b1 - b0) * f);
  if ((a0 - b0 <= a1 - b1 && d < thr) || (a0 - b0 > a1 - b1 && d > thr)) f += 2.0 * s * (d - thr);
  if (f < kMinFrac) f = kMinFrac;
}

void INTERPOL(int i, double E, double& F, double& X, bool stepstart, bool resolution) {
  double m = kNoEvent;
  const int ns = NSWITCH(i);
  if (ns < 1) {
    F = m;
    X = kNoEvent;
    return;
  }
  // Taken once: the calls below write shared integers, after which every
  // lookup of a shared array would be worked out afresh.
  const auto swlist = column(SWLIST, i);
  const auto swevent = column(SWEVENT, i);
  const auto swpend = column(SWPEND);
  for (int k = 1; k <= ns; ++k) {
    const int b = swlist[k];
    if (!swpend[b]) continue;
    NSTORB = THISBR(b, i);
    const int code = IORV(b, i);
    // A switch operated at the instant the re-solution stands at (its event
    // fraction still in place) is not operated back there: it stands at the
    // level it switched on, which the network switched around it passes
    // only by the rounding of its solution (a diode turned off at its
    // current's zero, in series with an inductor, stands at its forward
    // voltage: rounding of some 1e-10 kV turned it on again at once, and off
    // again after a ten-thousandth of a step). A reversal that is there is
    // found by the pass that goes on from the instant. A surge arrester or
    // a piecewise-linear branch moves on to its next segment.
    const bool operated_here =
        resolution && swevent[b] <= 1.0 && std::abs(code) != swkind::ARRESTER && std::abs(code) != swkind::PIECEWISE;
    swevent[b] = kNoEvent;
    if (operated_here) continue;
    double f = kNoEvent;
    const double thr = SWTHR(b, i);
    // Voltages are cheap; a pass current is only formed for the kinds that
    // test one.
    const double vN = NODEV_DIFF(IEF(b, i), IET(b, i));
    const double vO = BRANCH_VOLTAGE(i, b);
    switch (std::abs(code)) {
      case swkind::CURRENT_CROSSES:
        f = crossing(CBR(b, i), pass_current(i, b, E, stepstart, resolution, true), thr);
        break;
      case swkind::CURRENT_RISES: {
        const double iN = pass_current(i, b, E, stepstart, resolution, true);
        f = code == swkind::CURRENT_RISES ? rise_above(CBR(b, i), iN, thr) : fall_below(CBR(b, i), iN, thr);
        break;
      }
      case swkind::VOLTAGE_CROSSES:
        f = crossing(vO, vN, thr);
        break;
      case swkind::VOLTAGE_RISES:
        f = code == swkind::VOLTAGE_RISES ? rise_above(vO, vN, thr) : fall_below(vO, vN, thr);
        break;
      case swkind::VOLTAGE_EXCEEDS:
        if (code == swkind::VOLTAGE_EXCEEDS) f = rise_above(std::abs(vO), std::abs(vN), std::abs(thr));
        break;
      case swkind::TIMED:
        // The interval starts at E and thr <= TIME, so the event lies at
        // most 1 - E into it; rounding must not carry an event at the step
        // end beyond the fraction that ends the step, where it would be
        // dropped and, at or before the next step's start, never found again.
        if (!resolution && TSOLVE < thr && thr <= TIME) f = std::fmin((thr - TSOLVE) / DELT, 1.0 - E);
        break;
      case swkind::ARRESTER:
        f = arrester_fraction(i, b, vO, vN);
        break;
      case swkind::PIECEWISE:
        f = pwl_fraction(i, b, E, stepstart, resolution, CBR(b, i),
                         pass_current(i, b, E, stepstart, resolution, false));
        break;
      default:
        break;
    }
    // An event exactly at the latest accepted point is placed just after it.
    if (f < kMinFrac) f = kMinFrac;
    if (f < m) m = f;
    swevent[b] = f;
  }
  // Events within 1e-4 after the earliest are executed with it.
  X = m;
  const double within = m + 1e-4;
  for (int k = 1; k <= ns; ++k) {
    const int b = swlist[k];
    if (swpend[b] && swevent[b] < within && swevent[b] > X) X = swevent[b];
  }
  F = m;
  if (X > 1.0) X = kNoEvent;
}
