// Continuous control blocks discretised exactly for an input held over the
// step (exponential coefficients), each with two controls:
//   EXEC: the block computes only on steps where EXEC is set; on the others
//     it holds its output and counts the steps skipped, and its next
//     computing step spans all of them (h = (skipped + 1) DELT);
//   RESET: the output is forced to Y0.
// The coefficients are made again when the time constant moves by 1e-10 s
// or more, or when h changes.
//
// The STOR form (names ending _M) tests EXEC and RESET for the value 1,
// starts from zero state (output 0, last input 0) and takes 8 STOR slots
// (PI_M 9): last input, output, time constant, two coefficients, steps
// skipped, the step multiple the coefficients were made for, one not used;
// PI_M's ninth its proportional term.
//
// The typed-store form (names ending _S) tests them for non-zero, starts in
// steady state on the time-zero step, keeps a state scaled by 1/G and, with
// LIMIT non-zero, keeps the output within [LO, HI]. STORF: last input,
// state, time constant, coefficient(s), output (5; LEADLAG_S 6); STORI 2:
// steps skipped, the step multiple of the coefficients.
#pragma once

// G / (1 + sT); T below 1e-20 in magnitude: no lag.
double REALPOLE_M(double G, double T, double X, double Y0, int RESET, int EXEC);
// G s / (1 + sT); T below one step in magnitude is taken as one step.
double DERIVLAG_M(double G, double T, double X, double Y0, int RESET, int EXEC);
// G (1 + s T1) / (1 + s T2); T2 below one step in magnitude as one step.
double LEADLAG_M(double T1, double T2, double G, double X, double Y0, int RESET, int EXEC);
// The trapezoidal integral of X / T (T below 1e-20 in magnitude: no
// integration) limited to [LO, HI], the lower limit winning; RESET loads Y0.
double INTEG_M(double Y0, double LO, double HI, double T, double X, int RESET, int EXEC);
// KP X plus the integral of X / T, limited to [LO, HI]; RESET (and the
// time-zero step, as the integrator's reset value) sets the integral to
// Y0 minus the proportional part.
double PI_M(double KP, double T, double LO, double HI, double Y0, double X, int RESET, int EXEC);

// G / (1 + sT), G sT / (1 + sT) and G (1 + s T1) / (1 + s T2); T or T2
// below 1e-20 in magnitude: no lag (LEADLAG_S then adds T1 times the
// change of X over the computing interval).
double REALPOLE_S(int RESET, int EXEC, int LIMIT, double G, double T, double X, double Y0, double LO, double HI);
double WASHOUT_S(int RESET, int EXEC, int LIMIT, double G, double T, double X, double Y0, double LO, double HI);
double LEADLAG_S(int RESET, int EXEC, int LIMIT, double T1, double T2, double G, double X, double Y0, double LO,
                 double HI);
