// Induction machine with n = m + 2 circuits per axis (m = 0 a single cage,
// 1 a double cage, up to 3), in two forms on the shared equations: the
// node form reads its data from the case data file and injects Norton
// currents at its terminal nodes; the branch form takes its data as
// arguments and drives network branches. Speeds and torques in per unit,
// motoring torque positive; the stator current flows from the terminal
// into the machine.
//
// Speed modes: 0 the speed follows from the electrical torque, the load
// torque tm and the damping; 1 the speed is imposed and the torque that
// holds it is the mechanical torque output; any other value the speed is
// imposed and tm is passed through.
#pragma once

// Node form, every step. At the time-zero step it reads six data lines
// from the current unit: R(1..5); X(1..12); S (MVA), V (kV), wb (rad/s);
// J, D, N; the magnetising and the leakage saturation curves (ten x, y
// pairs each, a negative x ending a curve). Terminals: stator nodes na, nb,
// nc, neutral nn (0: none, the damping branches go to ground), rotor nodes
// ra, rb, rc (0: absent) of subsystem ss. Keeps 140 STOR and 14 STORF
// slots per machine.
void INDUCMC(int ss, int na, int nb, int nc, int nn, int ra, int rb, int rc, double speed, int mode, double tm, int m);

// Branch form, time zero: the constants (67 RTCF slots and n in one RTCI
// slot). rd the damping branches' resistance (pu of Zbase), td their time
// constant in steps; lx, ly the leakage curve, mx, my the magnetising
// curve.
void INDUCMC_SETUP(int m, double s, double v, double wb, double j, double d, double n, double rd, double td,
                   const double (&r)[5], const double (&x)[12], const double (&lx)[10], const double (&ly)[10],
                   const double (&mx)[10], const double (&my)[10]);

// Branch form, every step: stator branches sa, sb, sc and their damping
// branches da, db, dc; rotor branches ra, rb, rc and their damping
// branches rda, rdb, rdc (0: absent) of subsystem ss. Keeps 77 STOR slots
// per machine.
void INDUCMC_RUN(int ss, int sa, int sb, int sc, int da, int db, int dc, int ra, int rb, int rc, int rda, int rdb,
                 int rdc, double speed, int mode, double tm);
