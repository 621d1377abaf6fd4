// Meters of the magnitude and phase of AC quantities: instantaneous
// three-phase RMS, a peak holder, phase angles from zero crossings, from
// two three-phase sets and against a rotating reference, and single-phase
// real and reactive power. Per-step routines without a set-up half; each
// takes its slots at the running pointers and advances them by the same
// counts on every call, time zero included.
//
//   meter       slots, in the order taken
//   PEAK_HOLD   STOR 4: |X| of the last call, held peak, end of the
//               hold-off (s), state (1 not rising, 0 rising)
//   ANGLE_ZC    STOR 10: last |X|, last |R|, the running peak of |X|;
//               for the reference its rising state (0 or 1, 2 more while
//               it is lost) and the time of its last crossing (-1: none
//               yet, or lost); two marks of the input's
//               state (a crossing waiting for its signal: the reference
//               crossing before it and its time; else the time a run of
//               samples of 0 began; lost: the peak since its last change
//               of sign and its time); the time of its last crossing;
//               its state's code (its kind times its sign); the angle
//   RMS_FILTER  STOR 3: the filtered RMS, two reserved
//   PQVI1PH     STOR 13: two RMS_FILTER, XOR_PHASE (3), two REAL_POLE;
//               then STORF 2: P and Q
//   ANGLE3_DQ   STORF 1: the reference angle; then two REALPOLE_S
//               (STORF 5 and STORI 2 each): STORF 11, STORI 4 in all
//   ANGLE1_DQ   STORF 3: 1 / (w DELT), the reference angle, the last
//               input; then two REALPOLE_S: STORF 13, STORI 4 in all
#pragma once

// sqrt((A^2 + B^2 + C^2) / 3).
double RMS3PH(double A, double B, double C);

// The magnitude of the last peak of X: the first sample after a rise that
// is not above its predecessor, no new peak taken for three steps after
// it. Q0 is the peak held at the start.
double PEAK_HOLD(double X, double Q0);

// Angle (rad) of X against the reference AMP sin(PHI0 (degrees) + W t):
// W times the time from an input zero crossing back to the latest reference
// crossing before it, read at each input crossing. Each crossing is taken at
// the sample after the one nearest zero: for the reference, looked for
// below 0.2 |AMP|; for X, where X has changed sign since its last crossing,
// so that an input of any size is read and a trough short of zero is not.
// An input crossing counts once X has held the sign it crossed to for an
// eighth of a period of the reference and risen to a tenth of its running
// peak (which halves over a period unless renewed): ringing or noise about
// a crossing gives one, noise without a signal gives none (it does not hold
// a sign), and each reading comes that eighth of a period after its
// crossing. A sample of exactly 0 has no sign: X at 0 for an eighth of a
// period and more has no signal, and the sign it comes back with is no
// crossing. An input without a crossing that counts, or one still waiting
// out its eighth of a period, for a period of the reference
// is lost: told each time (a warning of the component), the angle holding
// its last reading until the signal is back (its sign held as a
// crossing's) and crosses zero again; a return not followed by a crossing
// within a period (a drift through zero) is none, and is not told again. A
// reference that has not crossed zero for five eighths of a period (AMP 0)
// is lost too: told, and no input crossing is read until it crosses again.
double ANGLE_ZC(double X, double PHI0, double W, double AMP);

// Angle (rad) of the set A1, B1, C1 against A2, B2, C2; M1 and M2 their
// RMS values. 0 when either RMS is 0.0001 or less.
double ANGLE3PH(double A1, double B1, double C1, double A2, double B2, double C2, double& M1, double& M2);

// The phase of the set VA, VB, VC (B and C lagging A) against a reference
// turning at F (Hz) from angle 0 at time zero, or from -pi/2 when REF is 1:
// the set projected on the reference's axes, both components smoothed by a
// first-order lag of time constant T (s). In degrees when DEG is 1, else in
// radians; 0 while both smoothed components are within 1e-10 of 0.
void ANGLE3_DQ(int DEG, int REF, double VA, double VB, double VC, double T, double F, double& ANGLE);

// The same for one signal X: its mid-step value and its rate over the step
// (scaled by 1/w) are projected on a reference taken at mid-step. F must be
// above 0 (checked at time zero under "ANGLE1_DQ").
void ANGLE1_DQ(int DEG, int REF, double X, double T, double F, double& ANGLE);

// RMS of X through an implicit first-order filter of time constant T (s).
double RMS_FILTER(double X, double T);

// Real and reactive power into branch |BR| of subsystem SS (the current
// negated when BR is negative) at the voltage of NODE (0: ground), smoothed
// with time constant T (s): P and Q are left in the two STORF slots at the
// pointer, which advances by 2. The branch and node are checked on the
// first step under "PQVI1PH".
void PQVI1PH(int SS, int NODE, int BR, double T);
