// Permanent-magnet synchronous machine: a magnet in the direct axis and
// one damper winding in each axis, solved in the rotor's d-q-0 frame by
// the trapezoidal rule with the speed as an input and the electromagnetic
// torque as the output. Per unit on Vb = V / sqrt 3 (kV), Ib = S / (sqrt 3
// V) (kA) and wb = 2 pi f; instantaneous values peak at sqrt 2 at rating,
// current into the machine positive.
#pragma once

// Time zero: checks the data and writes 37 run-time constants.
//   v (kV), s (MVA), f (Hz); xd, xq, xkd, xkq, xl (pu); ra, rkd, rkq (pu);
//   psi magnet flux (pu, RMS base); rph phase-branch resistance (ohm);
//   rrc R-C branch resistance (pu of Vb / Ib), trc its time constant in
//   steps.
void PM_MACHINE_SETUP(double& v, double& s, double& f, double& xd, double& xq, double& xkd, double& xkq, double& xl,
                      double& ra, double& rkd, double& rkq, double& psi, double& rph, double& rrc, double& trc);

// Every step: reads the phase-branch voltages (ba, bb, bc of subsystem ss)
// of the last solution, advances the machine and sets the branches'
// history currents; rc1..rc3 are its R-C branches, set up at time zero.
// speed in pu; te receives the torque in pu.
void PM_MACHINE_RUN(int& ss, int& ba, int& bb, int& bc, int& rc1, int& rc2, int& rc3, double& speed, double& te);

// Shared by both forms. The phase voltages v (pu) are advanced by a step
// in place, the rotor angle in st[0] by wb w DELT; phi receives the
// transform angle, u the averaged input vector (five entries), and
// st[1..3] the step's inputs in place of the previous ones.
void PM_STEP_INPUT(double* v, double w, double psim, double wb, double* st, double& phi, double* u);

// x (id, iq, i0, ikd, ikq) := (I - M1)^-1 ((I + M1) x + M2 u), the
// trapezoidal step, for 5 x 5 matrices stored column by column. A singular
// I - M1 stops the run.
void PM_TRAPEZOIDAL_STEP(const double* m1, const double* m2, const double* u, double* x);

// Torque, pu, of the currents x with the magnet flux psim.
double PM_TORQUE(const double* x, double psim, double xd, double xq, double xmd, double xmq);
