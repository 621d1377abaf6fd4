// The shared clamp of the model library and the small blocks built on it:
// a limited integrator, a PI controller, a one-step phase advance of a
// three-phase set, a sample-and-hold and a comparator. Blocks with state
// keep it in STOR after NEXC, as the blocks on the run-time store do:
//
//   block           slots
//   LIMITER         0
//   INTEGRATOR_LIM  3   DELT*X/(2T) of the last call, output, DELT/2
//   PI_CTRL         3   those of its integrator
//   PHASE_SHIFT3    2   1 - theta^2, theta/sqrt(3) (theta = 2 pi F DELT)
//   SAMPLER         2   time since the last sample, held value
//   COMPARATOR      0
#pragma once

// X clamped to [LO, HI], the upper limit tested first: with LO above HI
// an X above HI gives HI. A value that is not a number passes unchanged.
double LIMITER(double LO, double HI, double X);

// The trapezoidal integral of X / T (T in s; below 1e-20 in magnitude
// taken as 1.0), starting at Y0 on the time-zero step and limited to
// [LO, HI] after every step; with LO above HI the lower limit wins.
double INTEGRATOR_LIM(double Y0, double LO, double HI, double T, double X);

// KP*X plus the limited integral (1/TI) * integral of X (starting at Y0),
// limited to [LO, HI] (LIMITER).
double PI_CTRL(double KP, double TI, double LO, double HI, double Y0, double X);

// Advances the three-phase set A, B, C by the angle F (Hz) covers in one
// step (F read on the time-zero step only) into A1, B1, C1.
void PHASE_SHIFT3(double A, double B, double C, double& A1, double& B1, double& C1, double F);

// X sampled every PERIOD seconds and held.
double SAMPLER(double PERIOD, double X);

// KIND 1: B > A, 2: B >= A, 3: B < A, 4: B <= A, any other KIND false.
// OUT is 1 when the condition holds, else 0; the condition is returned.
bool COMPARATOR(int KIND, double A, double B, int& OUT);
