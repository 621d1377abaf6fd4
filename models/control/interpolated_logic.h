// Per-step logic and timing blocks on interpolated signals. A signal is a
// pair of reals: [0] the value at TIME, [1] the time in seconds since the
// value changed (inside the last step; 0 when it did not change or its
// producer does not interpolate). The logic value of a real is the real
// rounded to the nearest integer, halves away from zero; non-zero is true,
// and a value that is not a number is false. Logic outputs are 0.0 and 1.0.
//
// Every block takes its slots at the present NSTORF and NSTORI (NRTCI for
// the stored-settings flip-flop) and advances them by the same counts on
// every call, time zero included; a block that runs the crossing detector
// takes its own slots first and the detector's after them. The blocks
// print nothing and never stop the run. On the time-zero step (TIMEZERO)
// the detectors store without reporting and the blocks load their initial
// states.
//
//   block            STORF  STORI  RTCI
//   CROSS_DETECT       1      0      0    the input of the last call
//   LOGIC_GATE         0     10      0    output, then the inputs' logic values
//   COMPARE_SELECT     1      0      0    the detector
//   ON_DELAY           1      1      0    due instant; state (0 idle, 1 timing, 2 on)
//   ONE_SHOT           4      0      0    last output, pulse end, reserved, detector
//   HYST_COMPARE       2      1      0    two detectors; output level
//   EDGE_DELAY         2      1      0    remaining delay, time of the edge; state
//   FLIP_FLOP          0      4      0    Q, last clock, last IN1, last IN2
//   FLIP_FLOP_SETUP    0      0      4    EDGE, TYPE, INTERP, Q0
//   FLIP_FLOP_RUN      0      4      4
//   SHIFT_REGISTER     0     4N      0    four per stage
#pragma once

// Direction (+1 up, -1 down, 0 none) and time since the linearly
// interpolated zero of X between the last call and this one. A last value
// of exactly 0 starts no crossing; a change of at most 1e-30 puts the
// crossing half a step back.
void CROSS_DETECT(double X, double (&OUT)[2]);

// AND (KIND 0), OR (1) or XOR (2) of the first N (0 to 9) inputs: X[0][i]
// the value and X[1][i] the time of input i + 1. The output changes at the
// instant of the input that decides it. Any other KIND holds the output.
void LOGIC_GATE(int KIND, int N, const double (&X)[2][9], double (&OUT)[2]);

// Level mode (MODE other than 1): Y1 while A > B, else Y3. Pulse mode
// (MODE 1): Y2, and Y1 or Y3 in the step in which A crosses B upwards or
// downwards. With INTERP = 1 a crossing's time goes to OUT[1].
void COMPARE_SELECT(int INTERP, int MODE, double A, double B, double Y1, double Y2, double Y3, double (&OUT)[2]);

// Passes the input TD seconds after it became true, and its fall at once.
void ON_DELAY(int INTERP, double TD, const double (&IN)[2], double (&OUT)[2]);

// A pulse of W seconds on each upward crossing of 0.5 by the input.
void ONE_SHOT(int INTERP, double W, const double (&IN)[2], double (&OUT)[2]);

// 1 - LOW once IN reaches UPPER, LOW once it falls to LOWER, held in
// between; with LOWER >= UPPER a plain comparator on LOWER.
void HYST_COMPARE(int LOW, int INTERP, double IN, double UPPER, double LOWER, double (&OUT)[2]);

// The input's rising edges delayed by TON and its falling edges by TOFF
// (s), each with its exact instant; Q0 the initial output (0 or 1).
void EDGE_DELAY(int Q0, double TON, double TOFF, const double (&IN)[2], double (&OUT)[2]);

// A clocked flip-flop: TYPE 0 JK, 1 SR, 2 D with reset, 3 T with reset;
// EDGE 0 falling clock, 1 rising clock, 2 clock level; Q0 the initial
// state. A trigger applies the data inputs as they stood at the end of the
// last step; with INTERP = 1 those that changed before the clock inside
// the step count with their new values.
void FLIP_FLOP(int Q0, int EDGE, int TYPE, int INTERP, const double (&IN1)[2], const double (&IN2)[2],
               const double (&CLK)[2], double (&OUT)[2]);
// The same with its settings stored once at time zero.
void FLIP_FLOP_SETUP(int EDGE, int TYPE, int INTERP, int Q0);
void FLIP_FLOP_RUN(const double (&IN1)[2], const double (&IN2)[2], const double (&CLK)[2], double (&OUT)[2]);

// N D flip-flops in a chain on one clock: stage 1 takes IN, every stage
// the output of the one before; stage s starts with bit s - 1 of BITS.
// OUT ends holding the last stage's output.
void SHIFT_REGISTER(int N, int EDGE, int INTERP, int BITS, const double (&CLK)[2], const double (&IN)[2],
                    double (&OUT)[2]);
