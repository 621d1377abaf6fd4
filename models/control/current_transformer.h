// The current transformer as a signal model: each step it takes the primary
// current and returns the current in its secondary circuit (two series R-L
// elements), with an iron core saturating along a polynomial magnetizing
// characteristic (MAG_CURVE), core losses growing with the rate of change
// of flux density, and an initial flux density. It is not a network branch.
//
// Run-time constants of CT_SETUP (RTCF from NRTCF; RTCI k1, k2):
//   R0  1 / (A N2), flux density per unit flux linkage
//   R1  7650 A lc R0 / (2 pi f)        R2  A N2 2 pi f
//   R3  1 / (62 f), the sampling interval of the one-period flux window
//   R4  B0 A N2, the initial flux linkage
//   R5  H0 / MAG_CURVE(B0)             R6  N2 / N1
//   R7  Bref   R8-R11 c1-c4   R12-R15 Ra, La, Rb, Lb   R16-R18 a0, a1, a2
// State, 77 STORF slots from j: j..j+3 reserved (CT_FILE: R0-R3); j+4 the
// magnetizing current, j+5 the secondary current, j+6 the mean secondary
// voltage of the last step, j+7 the flux linkage, j+8 the flux density the
// characteristic multiplies, j+9 the next window sample instant, j+10 the
// newest window sample minus the one that left, j+11 the window's mean,
// j+12..j+73 the window (62 flux densities, oldest first), j+74 the ideal
// secondary current, j+75 the characteristic's output, j+76 the flux
// density, all of the last step.
#pragma once

// Time zero: N1, N2 turns; Ra, La, Rb, Lb (ohms, henries) the secondary
// circuit; a0, a1, a2, k1, k2 the characteristic; c1..c4 the core-loss
// coefficients (linear, square-root, cubic, 15th power); Bref (T); f (Hz);
// A (m2), lc (m) the core; B0 the initial flux density, H0 the initial
// output of the characteristic. Writes 19 RTCF and 2 RTCI. Turns,
// frequency, area, length and a characteristic that is zero at B0 are
// checked: a value that would make the constants infinite stops the run.
void CT_SETUP(int N1, int N2, double Ra, double La, double Rb, double Lb, double a0, double a1, double a2, int k1,
              int k2, double c1, double c2, double c3, double c4, double Bref, double f, double A, double lc, double B0,
              double H0);

// Every step: I1 the primary current (kA) gives I2, the secondary current
// (A; 1000 N1/N2 times I1 for an ideal transformer). 77 STORF, 19 RTCF,
// 2 RTCI. The step's secondary current is solved to convergence from a
// first guess weighted by how saturated the core runs: the trapezoidal
// rule on the circuit, at any depth of saturation.
void CT_RUN(double I1, double& I2);

// The older one-routine form: N is both N2 and N2/N1. At time zero it
// reads one data line of the current data file: f, s (the iron fraction of
// the cross-section), A, lc, B0, H0. 77 STORF.
void CT_FILE(double I1, double Ra, double La, double N, double Rb, double Lb, double a0, double a1, double a2, int k1,
             int k2, double c1, double c2, double c3, double c4, double Bref, double& I2);
