// The on-line frequency scanner: the harmonic content of one signal while
// the run goes on. The input is sampled M = 2N + 2 times per period of the
// base frequency F0 at exact instants (interpolated inside the step) into
// a ring, and at every sampling instant the whole ring, taken in slot
// order, is transformed: slot s holds the sample of the instant s Ts modulo
// a base period (Ts = 1 / (M F0)), so the phases of a steady input refer
// to time zero and do not rotate from sample to sample. An optional
// sixth-order Butterworth low-pass conditions the input, and each
// harmonic's magnitude and phase are then corrected by that filter's
// response at the harmonic as it runs at the step.
//
//   routine        slots
//   ON_LINE_FFT    STOR 4N + 55: the filter's 49 (skipped when it is off),
//                  next sampling time, slot counter, last (filtered) input,
//                  the ring of M samples, N magnitudes, N phases, the mean;
//                  STORF 1: the cut-off the filter was built for
//   FFT_AA_FILTER  STOR 49: state matrix (6 x 6, by columns), input vector,
//                  state, last input
//   FFT_FREQ_TRACK STOR 2: the estimate, the angle at the last trigger
//
// Phase forms (PHFORM) of a phase p in x = A cos(2 pi k F0 t + p): 1
// degrees; 2 radians of a sine reference; 3 degrees of a sine reference;
// any other radians.
#pragma once

// One scanner call per step. MAGFORM 0 gives RMS magnitudes, any other
// value peak magnitudes; N (harmonics) must be 7, 15, 31, 63, 127 or 255;
// AAF = 1 turns the filter and its correction on; SPARE is not read; F0 in
// Hz, read at every call (a base frequency of 0 or less takes no sample
// and holds the outputs). SAMPLE is 0 on a call without a sample, else the
// slot counter after it (1 once per base period). MAG, PH (N each) and DC
// hold the last results between samples. A step longer than Ts stops the
// run.
void ON_LINE_FFT(int MAGFORM, int PHFORM, int N, int AAF, int SPARE, double F0, double X, int& SAMPLE, double* MAG,
                 double* PH, double& DC);

// Peak magnitudes, phases (radians, cosine reference) of harmonics 1 to N
// and the mean of the M = 2N + 2 samples of BUF (M a power of two from 16
// to 512); a harmonic whose bin is below 1e-20 gets phase 0.
void FFT_SPECTRUM(const double* BUF, int N, double* MAG, double* PH, double& DC);

// 1 / (C0 + C1 (s/wc) + ... + C6 (s/wc)^6), wc = 2 pi FC, by the
// trapezoidal rule; RECALC (or time zero) rebuilds the matrices. A
// singular matrix stops the run.
double FFT_AA_FILTER(double X, double FC, double C0, double C1, double C2, double C3, double C4, double C5, double C6,
                     bool RECALC);

// Corrects the N peak magnitudes and phases of harmonics 1 .. N of F0 (Hz)
// by the inverse gain and the lag of the sixth-order Butterworth low-pass
// of cut-off FC (Hz) as the scanner runs it, by the trapezoidal rule at
// the step: the continuous response at tan(pi f DELT) / (pi DELT) in place
// of f. (The scanner's cut-off is 0.84375 (N + 1) F0.)
void FFT_AA_CORRECT(int N, double F0, double FC, double* MAG, double* PH);

// A phase (radians, cosine reference, -pi to pi) in phase form PHFORM.
double PHASE_FORM(int PHFORM, double p);

// Positive-, negative- and zero-sequence magnitude and angle of every
// harmonic from the magnitudes and angles (radians) of phases a, b, c, in
// place: MA, MB, MC become the three magnitudes, PA, PB, PC their angles in
// phase form PHFORM (0 when a sum is below 1e-20).
void FFT_SEQUENCES(int N, int PHFORM, double* MA, double* MB, double* MC, double* PA, double* PB, double* PC);

// A frequency estimate from the advance of ANGLE (phase form PHFORM)
// between triggers (TRIG = 1) one estimated period apart; FINIT at time
// zero, held until two periods of the estimate have passed.
void FFT_FREQ_TRACK(int TRIG, int PHFORM, double ANGLE, double FINIT, double& F);
