// Continuous transfer functions of order up to 10 at the simulation step:
// TFDN10 realises NUM(s) / DEN(s) in observability canonical form (the
// output less its direct feed-through as the first state), discretised
// with the trapezoidal rule, and steps it; two per-step blocks feed it new
// coefficients only when theirs change:
//
//   block          slots, in the order taken
//   TFDN10         STORF N^2 + 2N + 2: state matrix (N x N, by columns),
//                  input vector, state, direct feed-through, last input
//   DESIGN_FILTER  STOR 25: F, RIPPLE, Q of the last design, DEN(0..10),
//                  NUM(0..10); then its TFDN10
//   COEF_TFUNC     STOR 56: NUMC(0..10), DENC(0..10), W as last given, the
//                  numerator and denominator in powers of s, 11 unused;
//                  then its TFDN10
//
// MODE 0 feeds the present input into the state update, 1 the mean of the
// present and the last input (then the block is the bilinear transform of
// the function), any other value nothing; the output always adds the
// direct feed-through times the present input. The state starts from X0
// at time zero of a run from data; a later redesign keeps it.
//
// Orders above 10 print the overflow lines and stop, under the routine's
// name, on any call; so does a negative order in TFDN10.
#pragma once

// One step of NUM(s) / DEN(s) (ascending powers, N + 1 coefficients each).
// RECALC = 1 rebuilds the matrices first, and then NUM and DEN are
// reversed and divided by the leading denominator coefficient in place.
// A leading denominator coefficient that is nothing beside the largest
// (to double precision, weighed as in powers of DELT/2 times s) stops the
// run.
void TFDN10(int N, double* NUM, double* DEN, const double* X0, int MODE, int RECALC, double U, double& Y);

// AINV := the inverse of the leading N x N block of A (both by columns,
// leading dimension LD). A singular matrix stops the run.
void TFDN10_INVERT(const double* A, int N, int LD, double* AINV);

// A filter of CHLPFN's design (order N, F Hz, Q, RIPPLE dB, KIND, BAND),
// designed again on the first step of a run and whenever F, RIPPLE or Q
// change by more than 1e-6.
void DESIGN_FILTER(int N, double F, double Q, double RIPPLE, int KIND, int BAND, int MODE, double U, double& Y);

// NUMC(s/W) / DENC(s/W) (ascending powers of s/W, W in rad/s), rebuilt on
// the first step of a run and whenever a coefficient or W changes by more
// than 1e-6. W = 0 stops the run.
void COEF_TFUNC(int N, const double (&NUMC)[11], const double (&DENC)[11], const double (&X0)[10], int MODE, double W,
                double U, double& Y);
