// Permanent-magnet synchronous machine: a magnet in the direct axis and
// one damper winding in each axis, solved in the rotor's d-q-0 frame by
// the trapezoidal rule with the speed as an input and the electromagnetic
// torque as the output. Per unit on Vb = V / sqrt 3 (kV), Ib = S / (sqrt 3
// V) (kA) and wb = 2 pi f; instantaneous values peak at sqrt 2 at rating,
// current into the machine positive.
#pragma once

// Time zero: checks the data and writes 37 run-time constants.
//   v (kV), s (MVA), f (Hz); xd, xq, xkd, xkq, xl (pu); ra, rkd, rkq (pu);
//   psi magnet flux (pu, RMS base); rph phase-branch resistance (ohm),
//   taken where the phase branches do not each run from a terminal to
//   ground (there they hold the machine's own mean conductance);
//   rrc R-C branch resistance (pu of Vb / Ib), trc its time constant in
//   steps.
void PM_MACHINE_SETUP(double& v, double& s, double& f, double& xd, double& xq, double& xkd, double& xkq, double& xl,
                      double& ra, double& rkd, double& rkq, double& psi, double& rph, double& rrc, double& trc);

// Every step: reads the phase-branch voltages (ba, bb, bc of subsystem ss)
// of the last solution, advances the machine and sets the branches'
// history currents; rc1..rc3 are its R-C branches, set up at time zero.
// speed in pu; te receives the torque in pu. Where each phase branch runs
// from its own terminal to ground, the network takes the machine's own
// response to the step's voltages at its terminals (its current then
// follows the solution at once, and the interface below has no lag to
// make up); elsewhere the machine is met through its interface.
void PM_MACHINE_RUN(int& ss, int& ba, int& bb, int& bc, int& rc1, int& rc2, int& rc3, double& speed, double& te);

// Shared by both forms. The rotor angle in st[0] turns by wb w DELT to the
// step's instant (not at the time-zero step, the first instant); phi
// receives the transform angle, u the averaged input vector (five entries)
// from the phase voltages v (pu) of the last solution, which stand for the
// step's own, and st[1..3] the step's inputs in place of the previous ones.
void PM_STEP_INPUT(const double* v, double w, double psim, double wb, double* st, double& phi, double* u);

// The step's correction, before PM_STEP_INPUT: st[1..3] held the inputs
// the last step took for its end, from the voltages of the solution before
// it; they become those of the phase voltages v (pu) the network gave for
// that instant, and the currents x take the change through the trapezoidal
// step's input matrix (m1, m2 at speed w), so that the machine follows the
// solved voltages, one step behind. Where the network takes the
// machine's own response at its terminals it has then seen the same
// current already. Elsewhere it sees the machine's current plus the
// interface conductance acting on the voltage's change over the step;
// held at no more than the machine's own companion
// conductance requires, that difference is of the order of the step
// squared, and at a constant speed the run converges at second order
// between switchings (a speed that changes within a step is taken as
// constant over it, first order in its rate of change; a smaller
// interface resistance than needed adds a shunt capacitance of DELT over
// it, first order). Across a switching it is first order: the machine gets
// the voltages of the step's ends only and takes them as moving linearly
// over the step, so a jump J of its terminal voltage at the fraction f of
// the step costs its flux about (1 / 2 - f) J DELT.
// Where the step's end was solved again with every state held, the step
// is corrected with the voltages v it ended with and the next one starts
// from the voltages of that solution, start (v itself otherwise).
void PM_CORRECT(const double* v, const double* start, double w, double psim, const double* m1, const double* m2,
                double* st, double* x);

// x (id, iq, i0, ikd, ikq) := (I - M1)^-1 ((I + M1) x + M2 u), the
// trapezoidal step, for 5 x 5 matrices stored column by column. A singular
// I - M1 stops the run.
void PM_TRAPEZOIDAL_STEP(const double* m1, const double* m2, const double* u, double* x);

// The machine's reactances and resistances, pu.
struct PmParameters {
  double xd, xq, xmd, xmq, xkd, xkq, xl, ra, rkd, rkq;
};

// The 26 constants of the trapezoidal step, in their storage order: the
// rate matrix times h without its speed factors (17), then the inverse
// reactance matrix times hh (9); rd = 1 / D, rq = 1 / Q the inverses of the
// axis determinants, h = wb DELT / 2, hh = wb DELT.
void PM_RATE_ENTRIES(const PmParameters& m, double rd, double rq, double h, double hh, double* c);
// M1 and M2 (5 x 5, column by column) from those constants at speed w.
void PM_MATRICES(const double* c, double w, double* m1, double* m2);

// Torque, pu, of the currents x with the magnet flux psim.
double PM_TORQUE(const double* x, double psim, double xd, double xq, double xmd, double xmq);

// The one-routine form, every step: at the time-zero step it reads its six
// data lines from the current unit (V kV, Ib kA, wb rad/s; Xd, Xq, Xmd,
// Xmq, Xkd, Xkq, Xl; Ra, Rkd, Rkq; psim; Rn ohm; Rrc, Trc) and keeps them
// with its state in 30 STORF slots. Phases are the nodes node[0..2] of
// subsystem ss (0: not connected) coupled through Norton conductances
// 1 / Rn; rc1..rc3 its R-C branches. speed in pu; te the torque in pu.
void PM_MACHINE(int& ss, int (&node)[3], int& rc1, int& rc2, int& rc3, double& speed, double& te);
