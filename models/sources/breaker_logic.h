// Timed breaker and fault commands and the contact sequencing of breaker
// poles. They only compute integer signals (1 or 0) for switch routines such
// as BREAKER; times in seconds, currents in kA.
#pragma once

// 1 from t1 up to t2, else 0 (t2 < t1: 0 from t2 up to t1). mode 1 repeats
// it with the larger of the two times as the period. One STOR slot: the
// start of the present period. Equal times stop the run.
void TBREAK(double t1, double t2, int mode, int& out);

// The complement of TBREAK for a fault: 0 while the fault lasts, 1
// otherwise. Equal times give 0 in the time-zero step and stop the run
// after it.
void TFAULT(double t1, double t2, int mode, int& out);

// Two contacts of one pole from the open command p (non-zero: open).
// While it stands, out1 is 0 and out2 is 1 until the pole's opening count
// moves: at the first change of sign of the current i, or (q non-zero) once
// dt has passed since the command came. After the command falls, out1 and
// out2 become 1 once d1 and d2 have passed. Two STORI and two STORF slots.
void BRK_LOGIC1T(int p, int q, double d1, double d2, double dt, double i, int& out1, int& out2);
// Always at the current's change of sign.
void BRK_LOGIC1(int p, double d1, double d2, double i, int& out1, int& out2);

// Three poles: out1..out3 as out1 above with delays d1..d3, out4..out6 as
// out2 above with delays d4..d6, each following its own phase current (or
// all three the time dt). Four STORI and four STORF slots.
void BRK_LOGIC3T(int p, int q, double d1, double d2, double d3, double d4, double d5, double d6, double dt, double ia,
                 double ib, double ic, int& out1, int& out2, int& out3, int& out4, int& out5, int& out6);
void BRK_LOGIC3(int p, double d1, double d2, double d3, double d4, double d5, double d6, double ia, double ib,
                double ic, int& out1, int& out2, int& out3, int& out4, int& out5, int& out6);
