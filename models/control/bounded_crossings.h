// Interpolated blocks on a signal A confined to a band [L, H], clamped at a
// limit or wrapping from one limit to the other (a ramp): crossings of a
// reference with the instant corrected for a step in which A reached a
// limit, a pulse from each upward crossing, a latch set and reset by two
// crossings, and an integrator with limits and an interpolated reset with
// the PI controller built on it. Signals are pairs as in the interpolated
// logic blocks: [0] the value, [1] the time since it changed (s). State in
// STORF at the running pointer, the same count on every call:
//
//   block              STORF, in the order taken
//   BOUNDED_CROSS      4: B, A and the A before it of the last calls; the
//                      slot of its CROSS_DETECT on A - B
//   CROSS_PULSE        6: level, end of the pulse; one BOUNDED_CROSS
//   CROSS_ONOFF        9: level; the turn-on and the turn-off BOUNDED_CROSS
//   RESET_INTEGRATOR   3: input, output and time constant of the last call
//   LIMITED_PI         3: those of its integrator
//
// On the time-zero step the detectors store without reporting.
#pragma once

// The crossing of B by A (direction +1.0 or -1.0 and time, or zeros), with
// an upward crossing (+1.0) reported in a step in which A reached a limit
// of the band and came back past B, its time taken from the instant A left
// the limit. A wrap by the band's width is a plain crossing.
void BOUNDED_CROSS(double A, double B, double H, double L, double (&OUT)[2]);

// Level 1.0 for W seconds from each upward crossing of B by A (EN not 0),
// with the crossing's time in OUT[1].
void CROSS_PULSE(int EN, double W, double H, double L, double A, double B, double (&OUT)[2]);

// Level 1.0 from an upward crossing of B by A, 0.0 from an upward crossing
// of D by C (D falling below C: the band mirrored, so that D may be the
// ramp); the turn-off wins in a step with both; EN 0 holds it at 0.
void CROSS_ONOFF(int EN, double H, double L, double A, double B, double C, double D, double (&OUT)[2]);

// The trapezoidal integral of X / T (T below 1e-20 in magnitude: 1.0),
// starting at Y0 at time zero and limited to [LO, HI] (LO wins). INTERP 1
// splits each step at the instant X changed. While REN is 1 and RST is
// true the output is reset to YR (RKIND other than 1), or integrates on
// from YR from the instant of the reset (RKIND 1).
double RESET_INTEGRATOR(int INTERP, int RKIND, int REN, double Y0, double T, double YR, double LO, double HI,
                        const double (&RST)[2], const double (&X)[2]);

// KP X plus the integral of X / T from Y0, both the integral and the sum
// limited to [LO, HI].
double LIMITED_PI(int INTERP, double KP, double T, double LO, double HI, double Y0, const double (&X)[2]);
