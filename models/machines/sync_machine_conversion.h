// Synchronous machine parameter conversion: from standard data (the
// synchronous, transient and subtransient reactances X, X', X'' of an axis
// with its open-circuit time constants T0', T0'' in seconds) to the
// equivalent circuit of that axis: the magnetizing reactance Xm = X - Xl
// and two rotor windings, each a resistance and a leakage reactance (pu).
//
// A conversion reports a status: 0 success; 1 to 7 the test of the exact
// conversion that failed; 8 the one-damper formula of the q axis was used.
#pragma once

// Direct axis. When the exact conversion succeeds and the target pair
// (ta, tb) is below 99 in magnitude, a mutual leakage reactance Xkf of
// field and damper is fitted to it (search flag 1 when one was found);
// when the exact conversion fails, the approximate one is used.
// t1, t2: the short-circuit time constants (s).
void SM_CONVERT_PARAMS(double xl, double wb, double xd, double xd2, double td02, double xd1, double td01, double ta,
                       double tb, double& xmd, double& rfd, double& xfd, double& rkd, double& xkd, double& xkf,
                       double& t1, double& t2, int& status, int& search);

// Quadrature axis; m = number of q dampers - 1. With two dampers as the d
// axis (without mutual leakage); with one, the damper alone (status 8).
void SM_CONVERT_PARAMS2(double xl, double wb, double m, double xq, double xq2, double tq02, double xq1, double tq01,
                        double& xmq, double& rkq1, double& xkq1, double& rkq2, double& xkq2, double& t1, double& t2,
                        int& status);

// The exact conversion of one axis: winding 1 (the slow one) and winding 2
// such that the circuit has the open-circuit time constants t01, t02 and
// the reactances x, x1 (transient), x2 (subtransient); t1 > t2 are its
// short-circuit time constants. On failure all six results are 0.0.
void SM_CIRCUIT_EXACT(double xl, double wb, double x, double x1, double x2, double t01, double t02, double& r1,
                      double& l1, double& r2, double& l2, double& t1, double& t2, int& status);

// The classical approximation: each winding from its own time constant
// with the other one ignored. tp, tpp: T' = X' T0' / X, T'' = T0'' X'' / X'.
void SM_CIRCUIT_APPROX(double xl, double wb, double x, double x1, double x2, double t01, double t02, double& r1,
                       double& l1, double& r2, double& l2, double& tp, double& tpp);

// Fits the mutual leakage reactance xkf of field and d damper so that the
// field current the circuit draws at base frequency for a unit terminal
// voltage comes closest to the target a + jb, keeping what the stator sees
// of the circuit. found 1: the field and damper values are replaced by the
// best candidate's; 0: they come back unchanged and xkf = 0.
void SM_MUTUAL_LEAKAGE_SEARCH(double a, double b, double xl, double xd, double& rfd, double& xfd, double& rkd,
                              double& xkd, double& xkf, int& found);
