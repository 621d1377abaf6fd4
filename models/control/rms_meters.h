// RMS and per-unit voltage meters on the solved network, called from the
// case's output routine on every step, time zero included. Three families:
//
// - period meters: the input correlated with a sine of the nominal
//   frequency that restarts at every zero crossing of the (lightly
//   filtered) input, the sums kept with a forgetting factor of 0.995 per
//   step; their ratio is the amplitude, smoothed by a first-order lag;
// - window meters: the square of the signal sampled N times per period at
//   exact instants (interpolated between steps) and averaged over the last
//   period;
// - VPEAK3_PU: the per-unit peak of a three-phase voltage, the largest of
//   the phase values and the line-to-line values over sqrt(3), cleaned by
//   notch filters and a low-pass.
//
//   routine        STOR  STORF  STORI
//   RMS_PERIOD      10                 last input, last crossing time, sign of
//                                      the reference, sums X*s and s^2 over
//                                      about a period and since the crossing,
//                                      estimate, smoothed output, filtered input
//   VRMS_NODES      10                 those of its RMS_PERIOD
//   CRMS_NODES      10
//   CRMS11          11                 RMS_PERIOD's, then the branch current
//   SAMPLE_CLOCK           2      2    interval, next sampling time; index of
//                                      the last sample, samples per period NS
//   SAMPLE_INTERP          2           input of the last call, held sample
//   RUNNING_MEAN           NS+1        the mean, then the NS sample cells
//   RMS_WINDOW             NS+5   2    the three above, in that order
//   VRMS3_WINDOW           NS+5   2
//   VPEAK3_PU       35                 three input notches (reserved when
//                                      skipped), then four FILTER2ND blocks
//
// Node 0 is ground and reads 0 V. On the first step the meters that name
// nodes or a branch check them under their own names.
#pragma once

// RMS of X (non-negative): TOUT the output lag's time constant (s), F the
// nominal frequency (Hz), TIN the time constant of the input filter used
// for the zero-crossing test (s). 0 during the first twelfth of a period.
double RMS_PERIOD(double X, double TOUT, double F, double TIN);
// RMS of the voltage from node N1 to node N2 of subsystem SS.
double VRMS_NODES(int SS, int N1, int N2, double TOUT, double F, double TIN);
// RMS of the current between nodes N1 and N2 (the kernel's CDC).
double CRMS_NODES(int SS, int N1, int N2, double TOUT, double F, double TIN);
// RMS of the current of branch BR of subsystem SS.
double CRMS11(int SS, int BR, double TOUT, double F, double TIN);

// Sampling N times per period of F (Hz), or at every step when a period
// has fewer than N steps (NS = the steps per period, at least 1). IDX is
// the index of this step's sample (1 to NS) and FRAC how far back from TIME
// its instant lies, in steps; IDX 0 when the step takes no sample. Stops
// on the first step for F <= 0 or N < 1.
void SAMPLE_CLOCK(int N, double F, double& FRAC, int& NS, int& IDX);
// Y: the sample at the instant SAMPLE_CLOCK gave, interpolated between the
// last call's X and this one's, and held between samples.
void SAMPLE_INTERP(int IDX, double FRAC, double X, double& Y);
// M: the mean of the last NS samples, every cell INIT on the first step;
// sample X goes into cell IDX (none when IDX is 0).
void RUNNING_MEAN(int IDX, int NS, double X, double INIT, double& M);

// SCALE times the RMS of X over the last period of F (Hz), from N samples
// per period; INIT is the RMS assumed before the first period.
void RMS_WINDOW(int N, double F, double X, double SCALE, double INIT, double& OUT);
// The same for the mean square of the three line-to-line voltages of nodes
// NA, NB, NC of subsystem SS.
void VRMS3_WINDOW(int N, int SS, int NA, int NB, int NC, double F, double SCALE, double INIT, double& OUT);

// Per-unit peak of the voltages of nodes N1, N2, N3 of subsystem SS, VB
// the base line-to-line voltage (kV RMS), W the nominal angular frequency
// (rad/s). MODE below 1.75 passes each phase through a notch at
// 628.318 rad/s first. Stops on the first step when VB is 0.
void VPEAK3_PU(int N1, int N2, int N3, int SS, double MODE, double VB, double W, double& OUT);
