// Single-input control blocks that keep their state in the real store STOR:
// each call takes a fixed run of slots after NEXC and advances NEXC by that
// count, so the block finds its slots again on the next step. On the
// time-zero step (TIMEZERO) a block first gives its slots their initial
// values and then steps as usual. Nothing is checked; FILTER2ND alone warns,
// once in a run, when W puts its update beyond its stable range.
//
//   block          slots
//   REAL_POLE      2   G*X - Y of the last call, last output Y
//   FILTER2ND      5   rate state one call back, rate state, output state,
//                      output state one call back, damping term
//   SAMPLE_DELAY   M+2 next sampling time, slot of the present cell, M cells
//   INTERP_DELAY   M+3 time left to the next sample, slot of the present
//                      cell, M + 1 cells
//   DERIVATIVE     1   G*X of the last call
//   WASHOUT        2   lag state, last output
//   LEAD_LAG       2   rate of the lag part, state of the lag part
//   RATE_LIMIT     3   largest rise per step, largest fall per step, last output
//   PULSE_TIMER    3   pulse start, pulse end, armed flag
//
// M of the delays = the smaller of N and T / DELT rounded to the nearest
// integer (halves away from zero), and at least 1.
#pragma once

#include <cmath>

#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"

// Time constants of a lag at most this many steps long are stepped by the
// exact exponential; longer ones by the trapezoidal rule. One below
// kLagTiny in magnitude is no lag at all.
inline constexpr double kLagExpSteps = 5.0;
inline constexpr double kLagTiny = 1.0e-20;

// First-order lag G / (1 + sT) of X (T in s). |T| <= 5 DELT: exact
// exponential form (T below 1e-20 in magnitude: no lag); otherwise the
// trapezoidal rule. The first call returns G*X.
double REAL_POLE(double G, double T, double X);

// Second-order low-pass G W^2 / (s^2 + 2 z W s + W^2) integrated by an
// explicit two-step formula; KIND selects the output: 1 (and any value not
// listed) the output state, 2 the rate state, 3 the acceleration F, 4 rate
// + output, 5 F + output, 6 F + rate, 7 output - rate, 8 output - F,
// 9 rate - F. Z above 1 in magnitude is a quality factor (z = 0.5/|Z|).
// W in rad/s. The damping is fixed on the time-zero step. The explicit
// update is bounded only up to a W DELT that depends on the damping
// (1.16 at z = 0.707): beyond it the filter warns, once in the run, at
// time zero or at the first step a W that comes from a signal gets there.
double FILTER2ND(int KIND, double G, double Z, double W, double X);

// X delayed by T seconds through a buffer of M cells sampled every T/M:
// the sampled value, or the value interpolated between two samples. A
// delay that is not positive passes X through (the slots still advance).
double SAMPLE_DELAY(double T, int N, double X);
double INTERP_DELAY(double T, int N, double X);

// d(G*X)/dt by the backward difference; 0 on the first call.
double DERIVATIVE(double G, double X);

// X minus its first-order lag of time constant T (s): sT / (1 + sT).
double WASHOUT(double T, double X);

// G*X through (1 + s T1) / (1 + s T2), T1 and T2 in s.
double LEAD_LAG(double T1, double T2, double G, double X);

// X whose rise per second is limited to UP and fall to DOWN (a positive
// number); the limits are fixed on the time-zero step.
double RATE_LIMIT(double UP, double DOWN, double X);

// LOW, or HIGH from DELAY after X reaches THRESHOLD, for at least WIDTH and
// as long as X stays at or above THRESHOLD (times in s). Its slots start
// from what the store holds (zero in a run from data).
double PULSE_TIMER(double DELAY, double WIDTH, double THRESHOLD, double X, double LOW, double HIGH);

// The lag of REAL_POLE on two slots already taken, STOR(s) and STOR(s+1),
// for the blocks and meters that take their lag's slots with their own.
// Here, so that the meters that run it several times a step compile it in.
inline double REAL_POLE_AT(int s, double G, double T, double X) {
  double& s1 = STOR(s);
  double& s2 = STOR(s + 1);
  const double u = G * X;
  if (TIMEZERO) {
    s1 = 0.0;
    s2 = u;
  }
  double y;
  if (std::fabs(T) <= kLagExpSteps * DELT) {
    const double a = std::fabs(T) >= kLagTiny ? 1.0 - std::exp(-DELT / T) : 1.0;
    y = s2 + a * (u - s2);
  } else {
    const double c = DELT / (2.0 * T);
    y = (s2 + c * (s1 + u)) / (1.0 + c);
  }
  s1 = u - y;
  s2 = y;
  return y;
}
