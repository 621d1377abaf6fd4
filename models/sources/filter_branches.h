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

// Series R-L-C tuned to ft drawing |q| MVAr at f0 and v kV, R = wt L / qf.
void TUNED_FILTER(double qf, double f0, double ft, double q, double v, double& r, double& l, double& c);
// The same resonance with R in parallel with L: R = qf wt L.
void BPASS_FILTER(double qf, double f0, double ft, double q, double v, double& r, double& l, double& c);
// C-type: main capacitor c1 drawing |q| at f0, L with c2 resonant at f0,
// R = qf X / h across them, tuned to the harmonic order h.
void CTYPE_FILTER(double qf, double f0, double h, double q, double v, double& r, double& l, double& c2, double& c1);
