// Three-phase meters on the solved network of one subsystem: the spread of
// three node voltages, and real and reactive power through three branches,
// each smoothed by the first-order lag of REAL_POLE (its slots first).
// Node 0 is ground and reads as 0 V. Units follow the network: kV and kA
// give MW and MVAr.
//
//   meter                  STOR slots per call
//   VMAXMIN3               2   the lag
//   P3PH3, Q3PH3           3   the lag, then the signed power before smoothing
//   P3PH2, Q3PH2           2   the lag
//   PQ3PH_METER            12  four P3PH3/Q3PH3 calls, or two and 6 unused
//                              slots (and 1 STORI slot: the end flag)
#pragma once

// 0.7407 * (max - min) of the voltages of nodes N1, N2, N3 of subsystem SS
// (the six-pulse rectified voltage read as a line-to-line RMS value),
// smoothed with time constant T (s). On the time-zero step the nodes other
// than ground are checked (CHKNODE) under "VMAXMIN3".
double VMAXMIN3(int SS, int N1, int N2, int N3, double T);

// Real and reactive power through branches |B1|, |B2|, |B3| of subsystem
// SS, measured at their IEF ends, or their IET ends when REV is non-zero;
// a negative B1 swaps the ends and negates the power. On the time-zero step
// the subsystem and branches are checked (CHKBRANCH) under the meter's name.
double P3PH3(int SS, int B1, int B2, int B3, double T, int REV);
double Q3PH3(int SS, int B1, int B2, int B3, double T, int REV);

// The older meters by node pairs: the current from each of N1, N2, N3 as
// the kernel's CDC(Nk, Mk) gives it, or minus CDC(Nk, Nk) (the node's
// branch to ground) when any of M1, M2, M3 is 0. A metered node 0 stops the
// run on the time-zero step with catalogue message 420 (Q3PH2) or 421
// (P3PH2); the metered nodes are checked (CHKNODE) there too.
double P3PH2(int SS, int N1, int N2, int N3, int M1, int M2, int M3, double T);
double Q3PH2(int SS, int N1, int N2, int N3, int M1, int M2, int M3, double T);

// Real power P and reactive power Q through one group of three branches
// (B1, B2, B3) or two (B4, B5, B6 too; absent when any of them is 0), each
// smoothed with time constant T. Both groups are measured at the branches'
// from-nodes, or at their to-nodes when the from-nodes of B1, B2, B3 are
// all ground (decided on the time-zero step and kept). VALID is set to 1.
void PQ3PH_METER(int SS, int B1, int B2, int B3, int B4, int B5, int B6, int& VALID, double T, double& P, double& Q);
