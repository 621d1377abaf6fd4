// Series R-L-C values of a network branch set at time zero, and the small
// three-phase loads that set their phase branches from a power rating.
// Resistances in ohms, inductances in henries, capacitances in microfarads.
#pragma once

// Branch b of subsystem ss gets the parts whose flag is non-zero: its
// companion conductance for DELT and the five combination coefficients of
// the series R-L-C companion model in the branch arrays, its R, L and C,
// and (a switch excepted) the change of its conductance in the subsystem's
// conductance matrix. A resistance not above the subsystem's short-circuit
// resistance is dropped with a console notice; a branch left without any
// part then becomes ideal. A capacitance of 0 leaves the branch open.
void SET_BRANCH_RLC(int b, int ss, int rflag, int lflag, int cflag, double R, double L, double C);

// The phase branches ba, bb, bc of subsystem ss as a resistive load of P MW,
// an inductive or a capacitive load of Q MVAr at V kV (f Hz); a non-zero
// triple makes each branch three times the load (one third for LOAD3_C's
// capacitance). Unusable data leave the three branches without any part,
// with a message.
void LOAD3_R(int ss, int ba, int bb, int bc, int triple, double P, double V);
void LOAD3_L(int ss, int ba, int bb, int bc, int triple, double Q, double V, double f);
void LOAD3_C(int ss, int ba, int bb, int bc, int triple, double Q, double V, double f);
