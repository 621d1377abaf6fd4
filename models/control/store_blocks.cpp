#include "models/control/store_blocks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/stability_warning.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/block_checks.h"

namespace {

// Buffer cells of a delay: T / DELT rounded, halves away from zero, no
// more than N and at least one, so that the block never reads a slot that
// is not its own.
int delay_cells(double T, int N) {
  const double m = std::min(static_cast<double>(N), std::round(T / DELT));
  return m >= 1.0 ? static_cast<int>(m) : 1;
}

// The cell a delay keeps as a slot number; one that lies outside the
// block's cells (a store overwritten from outside) restarts at the first.
int cell(double stored, int first, int last) {
  const int p = NINT(stored);
  return (p >= first && p <= last) ? p : first;
}

// The second-order filter's explicit two-step update, its coefficients as
// the update uses them.
constexpr double kC1 = 1.333333, kRateOld = 0.3333333, kOutOld = 0.333333, kGain = 0.6666667;

// The damping ratio of Z: Z itself up to 1 in magnitude, above that a
// quality factor.
double filter_zeta(double Z) { return std::fabs(Z) <= 1.0 ? Z : 0.5 / std::fabs(Z); }

// The update is bounded (every root of its characteristic polynomial
// inside the unit circle) at a = W DELT with the damping term d it fixed at
// time zero (a + zeta of that step). Rate r and output o step as
//   r' = C1 r - Cr r_ + g a (G X - 2 d r - o),  o' = C1 o - Co o_ + g a r,
// whose characteristic polynomial is
//   (z^2 - (C1 - 2 g a d) z + Cr) (z^2 - C1 z + Co) + (g a z)^2.
// Taken to z = (1 + s)/(1 - s), its roots inside the circle are those of
// b4 s^4 + ... + b0 in the left half-plane (the Hurwitz conditions below).
// The coefficients are written in the update's margins at z = 1, 1 - C1 +
// Cr = 3e-7 and 1 - C1 + Co = 0 in its decimals: a small W DELT puts two
// roots that near 1, and a test on the polynomial's own coefficients (or
// its roots) loses them in the rounding below W DELT of about 1e-4.
bool filter_bounded(double a, double d) {
  constexpr double m = 2.0 - kC1, dr = 1.0 - kC1 + kRateOld;
  const double u = kGain * a * d, v = kGain * a;
  const double b0 = v * v;
  const double b1 = 2.0 * m * (2.0 * u + dr);
  const double b2 = 4.0 * m * m + 4.0 * kC1 * u + 2.0 * dr * (3.0 * kC1 - 4.0) - 2.0 * v * v;
  const double b3 = 4.0 * m * (2.0 * kC1 - u) - 2.0 * dr * (3.0 * kC1 - 2.0);
  const double b4 = 4.0 * kC1 * kC1 - 4.0 * kC1 * u + 2.0 * kC1 * dr + v * v;
  if (!(b0 > 0.0 && b1 > 0.0 && b2 > 0.0 && b3 > 0.0 && b4 > 0.0)) return false;
  const double h = b3 * b2 - b4 * b1;
  return h > 0.0 && b1 * h - b0 * b3 * b3 > 0.0;
}

// The largest W DELT below a (to 1e-4 of it) at which bounded(x) holds, 0
// when none is found.
template <class Bounded>
double filter_limit(double a, Bounded bounded) {
  double lo = a;
  for (int k = 0; k < 60 && !bounded(lo); ++k) lo *= 0.5;
  double hi = a;
  if (!bounded(lo)) lo = 0.0;
  while (lo > 0.0 && hi - lo > 1.0e-4 * lo) {
    const double mid = 0.5 * (lo + hi);
    (bounded(mid) ? lo : hi) = mid;
  }
  return lo;
}

// A W DELT beyond the update's limit for the damping, said once in a run
// with that limit, the largest W DELT still bounded below the given one. At
// time zero the damping term follows W DELT; later it stays as fixed then,
// and the warning says when W first carried the filter beyond it.
[[gnu::cold]] [[gnu::noinline]] void filter_out_of_range(const double* state, double a, double d, double Z) {
  if (!FIRST_IN_RUN(state)) return;
  const double zeta = filter_zeta(Z);
  std::string why = "the explicit update's limit at the damping ";
  double lo;
  if (TIMEZERO) {
    lo = filter_limit(a, [zeta](double x) { return filter_bounded(x, x + zeta); });
    ffmt::put_printf(why, "%.6g", zeta);
  } else {
    lo = filter_limit(a, [d](double x) { return filter_bounded(x, d); });
    ffmt::put_printf(why, "term %.6g fixed at time zero; W reached it", d);
    ffmt::put_printf(why, " at %.6g s", TIME);
  }
  STABILITY_WARNING("FILTER2ND", "W DELT", a, "<", lo, why);
}

}  // namespace

double REAL_POLE(double G, double T, double X) {
  const int s = TAKE_STOR(2);
  const double y = REAL_POLE_AT(s, G, T, X);
  if (std::isnan(y))
    BLOCK_NOT_A_NUMBER("REAL_POLE", &STOR(s + 1), {{"input X", X}, {"gain G", G}, {"time constant T", T}});
  return y;
}

double FILTER2ND(int KIND, double G, double Z, double W, double X) {
  const int s = TAKE_STOR(5);
  double& rate_old = STOR(s);
  double& rate = STOR(s + 1);
  double& out = STOR(s + 2);
  double& out_old = STOR(s + 3);
  double& damping = STOR(s + 4);
  const double w = std::fabs(W);
  if (TIMEZERO) {
    // At rest with its output at G*X: both rate states 0, both output
    // states G*X, so that a constant input stays where it is.
    rate_old = 0.0;
    rate = 0.0;
    out = G * X;
    out_old = G * X;
    damping = DELT * w + filter_zeta(Z);
  }
  // W may come from a signal: its bound is looked at on every step. The
  // edge of the bounded W DELT lies at or beyond 0.9 and 1.9 times the
  // damping term and its inverse (at its closest 1.0009 d near d = 0.03,
  // 2/d less 4e-7 for large d): a filter within those, as most are, needs
  // no more.
  const double a = DELT * w;
  if (a > 0.0 && !(a <= 0.9 * damping && a * damping <= 1.9) && !filter_bounded(a, damping))
    filter_out_of_range(&rate_old, a, damping, Z);
  const double f = G * X - 2.0 * damping * rate - out;
  double y;
  switch (KIND) {
    case 2:
      y = rate;
      break;
    case 3:
      y = f;
      break;
    case 4:
      y = rate + out;
      break;
    case 5:
      y = f + out;
      break;
    case 6:
      y = f + rate;
      break;
    case 7:
      y = out - rate;
      break;
    case 8:
      y = out - f;
      break;
    case 9:
      y = rate - f;
      break;
    default:
      y = out;
      break;
  }
  const double r = rate, o = out;
  rate = kC1 * r - kRateOld * rate_old + kGain * DELT * w * f;
  out = kC1 * o - kOutOld * out_old + kGain * DELT * w * r;
  rate_old = r;
  out_old = o;
  // Told by the key of its bound: a filter warned of growing without
  // bound is not told again when its state overflows.
  if (std::isnan(y) || std::isnan(rate + out))
    BLOCK_NOT_A_NUMBER("FILTER2ND", &rate_old, {{"input X", X}, {"gain G", G}, {"damping Z", Z}, {"frequency W", W}});
  return y;
}

double SAMPLE_DELAY(double T, int N, double X) {
  const int m = delay_cells(T, N);
  const int s = TAKE_STOR(m + 2);
  if (!(T > 0.0)) return X;
  const int first = s + 2, last = s + m + 1;
  const double d = T / m;
  double& next_sample = STOR(s);
  double& present = STOR(s + 1);
  if (TIMEZERO) {
    next_sample = d;
    present = first;
    for (int k = first; k <= last; ++k) STOR(k) = X;
  }
  const int p = cell(present, first, last);
  const double y = STOR(p);
  if (TIME >= next_sample) {
    next_sample += d;
    STOR(p) = X;
    present = p + 1 > last ? first : p + 1;
  }
  return y;
}

double INTERP_DELAY(double T, int N, double X) {
  const int m = delay_cells(T, N);
  const int s = TAKE_STOR(m + 3);
  if (!(T > 0.0)) return X;
  const int first = s + 2, last = s + 2 + m;
  const double d = T / m;
  double& time_left = STOR(s);
  double& present = STOR(s + 1);
  if (TIMEZERO) {
    time_left = d;
    present = first;
    for (int k = first; k <= last; ++k) STOR(k) = X;
  }
  const double h = time_left;
  const int p = cell(present, first, last);
  const int q = p + 1 > last ? first : p + 1;
  const double a = STOR(p), b = STOR(q);
  double left = h;
  if (h <= 0.0) {
    STOR(p) = X;
    present = q;
    left = d + h;
  }
  time_left = left - DELT;
  return (h * a + (d - h) * b) / d;
}

double DERIVATIVE(double G, double X) {
  const int s = TAKE_STOR(1);
  const double u = G * X;
  if (TIMEZERO) STOR(s) = u;
  const double y = (u - STOR(s)) / DELT;
  STOR(s) = u;
  return y;
}

double WASHOUT(double T, double X) {
  const int s = TAKE_STOR(2);
  double& lag = STOR(s);
  double& last = STOR(s + 1);
  if (TIMEZERO) {
    lag = X;
    last = 0.0;
  }
  double l;
  if (!(std::fabs(T) <= kLagExpSteps * DELT)) {
    const double c = DELT / (2.0 * T);
    l = (c * (X + last) + lag) / (1.0 + c);
  } else {
    const double a = std::fabs(T) >= kLagTiny ? 1.0 - std::exp(-DELT / T) : 1.0;
    l = lag + a * (X - lag);
  }
  lag = l;
  last = X - l;
  if (std::isnan(last)) BLOCK_NOT_A_NUMBER("WASHOUT", &last, {{"input X", X}, {"time constant T", T}});
  return X - l;
}

double LEAD_LAG(double T1, double T2, double G, double X) {
  const int s = TAKE_STOR(2);
  double& rate = STOR(s);
  double& state = STOR(s + 1);
  const double u = G * X;
  if (TIMEZERO) {
    rate = 0.0;
    state = std::fabs(T2) >= kLagTiny ? u * (1.0 - T1 / T2) : u;
  }
  double y;
  if (std::fabs(T2) <= kLagExpSteps * DELT) {
    if (std::fabs(T2) < kLagTiny) {
      y = u + T1 * (u - state) / DELT;
      state = u;
      rate = u;
    } else {
      const double e = std::exp(-DELT / T2);
      const double w = u * (1.0 - T1 / T2);
      state += (1.0 - e) * (w - state);
      y = u * T1 / T2 + state;
      rate = (w - state) / T2;
    }
  } else {
    const double v = u * T1 / T2;
    const double r = (u - v - state) / T2;
    y = v + state;
    state += 0.5 * DELT * (r + rate);
    rate = r;
  }
  if (std::isnan(y))
    BLOCK_NOT_A_NUMBER("LEAD_LAG", &state,
                       {{"input X", X}, {"gain G", G}, {"lead time constant T1", T1}, {"lag time constant T2", T2}});
  return y;
}

double RATE_LIMIT(double UP, double DOWN, double X) {
  const int s = TAKE_STOR(3);
  double& rise = STOR(s);
  double& fall = STOR(s + 1);
  double& last = STOR(s + 2);
  if (TIMEZERO) {
    rise = DELT * UP;
    fall = DOWN * DELT;
    last = X;
  }
  const double d = X - last;
  double y = X;
  if (d >= 0.0) {
    if (d > rise) y = last + rise;
  } else if (std::fabs(d) > fall) {
    y = last - fall;
  }
  last = y;
  return y;
}

double PULSE_TIMER(double DELAY, double WIDTH, double THRESHOLD, double X, double LOW, double HIGH) {
  const int s = TAKE_STOR(3);
  double& start = STOR(s);
  double& end = STOR(s + 1);
  double& armed = STOR(s + 2);
  // The second pass follows an arming and always decides: armed is set.
  for (int pass = 0; pass < 2; ++pass) {
    if (start > TIME) return LOW;
    if (end > TIME) {
      end = start + WIDTH;
      return HIGH;
    }
    if (X < THRESHOLD) {
      armed = 0.0;
      return LOW;
    }
    if (armed > 0.5) {
      end = start + WIDTH;
      return HIGH;
    }
    start = TIME + DELAY;
    end = start + WIDTH;
    armed = 1.0;
  }
  return HIGH;
}
