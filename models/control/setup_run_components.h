// Control components split into a set-up half, called once at time zero
// (checks, constants into the run-time-constant arrays), and a run half
// called every step (the constants read back in the same order, state in
// the typed stores). A failed set-up check is reported as a non-standard
// message of the component (COMPID) and stops the run under the set-up
// half's name.
//
//   component          RTCF   RTCI  RTCL  STORF          STORI
//   COUNTER                   3                          1: count
//   RAMP               5
//   SURGE              9            3
//   SAWTOOTH           2                  1: output      1: direction
//   TRANSPORT_DELAY    1      1     1     M + 1, or M + 2 when
//                                         interpolating or M = 0: timer,
//                                         then the cells   1: present cell
//   TXFER_FUNC         7
//   RATE_LIMIT_S                          1: last output
#pragma once

// An integer counter between LOWER and UPPER (LOWER below UPPER): STEP > 0
// counts up, < 0 down; past a limit it wraps to the other (WRAP non-zero)
// or stays at it. RESET non-zero loads START held to the limits; the time-
// zero step starts at START.
void COUNTER(int LOWER, int UPPER, int WRAP);
void COUNTER_RUN(int STEP, int RESET, int START, int& OUT);

// Y1 up to X1, Y2 from X2 on (X1 below X2), a straight line between.
void RAMP(double X1, double X2, double Y1, double Y2);
void RAMP_RUN(double X, double& OUT);

// 0 up to X1, rising to Y at X2, Y up to X3, falling to 0 at X4 and 0
// beyond (X1 <= X2 <= X3 <= X4, X1 < X4); a rise or fall of no width is a
// jump. Every failed order is reported before the run stops once.
void SURGE(double X1, double X2, double X3, double X4, double Y);
void SURGE_RUN(double X, double& OUT);

// A triangle wave between MIN and MAX (MIN below MAX) of frequency F (Hz),
// starting at the midpoint, rising.
void SAWTOOTH(double MAX, double MIN);
void SAWTOOTH_RUN(double F, double& OUT);

// X delayed by T seconds through at most N cells sampled every T/M seconds;
// INTERP non-zero interpolates between the cells. M is T / DELT truncated
// (interpolating) or rounded, at most N; a delay of less than half a step
// passes X through. The cells start empty, so the output is 0 for the first
// T seconds. A negative N or T stops the run.
void TRANSPORT_DELAY(int INTERP, int N, double T);
void TRANSPORT_DELAY_RUN(double X, double& OUT);

// YL at XL and YH at XH (XL <= XH) joined by a straight line, continued
// with slope SL below XL and SH above XH.
void TXFER_FUNC(double XL, double YL, double XH, double YH, double SL, double SH);
void TXFER_FUNC_RUN(double X, double& OUT);

// X whose rise per second is limited to |UP| and fall to |DOWN|; it starts
// at X on the time-zero step.
void RATE_LIMIT_S(double UP, double DOWN, double X, double& OUT);
