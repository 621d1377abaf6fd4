// Passive filter branches. The high-pass filter makes one network branch a
// capacitor in series with a resistor and an inductor in parallel: one
// trapezoidal companion branch whose history current the model supplies.
// The tuned, band-pass and C-type routines only turn a filter's design
// data (quality factor, frequencies, MVAr, kV) into R (ohms), L (henries)
// and C (microfarads) for the caller's branches. Failed checks report the component and stop.
#pragma once

// Time zero. Mode 0: a1..a3 are R, L, C (uF). Mode 1: a1 quality factor,
// a2 base frequency (Hz), a3 cutoff frequency (Hz), a4 MVAr at the base
// frequency, a5 phase voltage (kV). Writes 9 RTCF.
void HIGHPASSFILT(int mode, double a1, double a2, double a3, double a4, double a5);
// Every step from time zero on: the filter on branch br of subsystem ss.
// 9 RTCF (read back), 1 STORF.
void HIGHPASSFILT_RUN(int ss, int br);

// The same high-pass arm as a one-routine model called every step from
// time zero, its state in storage: between node n1 and node n2 (0: ground)
// of subsystem ss through the conductance matrix (to ground: the Norton
// conductance) and Norton injections. a1 > 0, rating form: a1 f0 (Hz),
// a2 tuning frequency (Hz), a3 quality factor, a4 MVAr, a5 kV; a1 <= 0,
// element form: -a1 R (ohm), a2 L (H), a3 C (uF). i receives the current
// flowing from the arm into node 1 at the last solved instant. 15 STOR.
void HIGHPASS_NODAL(int ss, int n1, int n2, double a1, double a2, double a3, double a4, double a5, double& i);
// The arm R (ohm) || L (H) in series with C (uF) on branch br of subsystem
// ss (negative: the branch -br taken from its to-node to its from-node),
// the branch keeping the companion conductance and the history current
// injected at its nodes. 10 STORF.
void HIGHPASS_BRANCH(int ss, int br, double r, double l, double c);

// Series R-L-C tuned to ft drawing |q| MVAr at f0 and v kV, R = wt L / qf.
void TUNED_FILTER(double qf, double f0, double ft, double q, double v, double& r, double& l, double& c);
// The same resonance with R in parallel with L: R = qf wt L.
void BPASS_FILTER(double qf, double f0, double ft, double q, double v, double& r, double& l, double& c);
// C-type: main capacitor c1 drawing |q| at f0, L with c2 resonant at f0,
// R = qf X / h across them, tuned to the harmonic order h.
void CTYPE_FILTER(double qf, double f0, double h, double q, double v, double& r, double& l, double& c2, double& c1);
