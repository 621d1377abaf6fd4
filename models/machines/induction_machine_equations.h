// Induction machine equations shared by its node form and its branch form:
// n coupled circuits per axis (circuit 1 the stator, 2..n rotor circuits,
// n = m + 2 with m in 0..3), per unit on Vbase = V / sqrt 3 (kV), Ibase =
// S / (3 Vbase) (kA), Zbase = V^2 / S (ohm); flux linkages in per unit of
// inductance (X / wb) times current. The winding inductance matrix, its
// inverse kept in the machine's block, the saturation factors, the
// predictor-corrector step of the flux linkages and the per-step machine
// sequence. Matrices are 5 x 5 arrays whose leading n x n block is used,
// element (i, j) at [i - 1][j - 1].
#pragma once

using InducMat = double[5][5];

// The block the machine's call works on: STOR(INDUCMC_BLOCK + k) is slot k
// of its storage block (NEXC as the call found it), RTCF(INDUCMC_RTC + k)
// offset k of the branch form's constants. Set by the forms on every call.
extern int INDUCMC_BLOCK;
extern int INDUCMC_RTC;

// Position in X(1..12) of the mutual leakage of rotor circuits p < q
// (circuit numbers 2..5).
int INDUCMC_MUTUAL(int p, int q);

// L (n x n, symmetric) from the reactances X(1..12) (pu) at wb (rad/s);
// elements outside n x n untouched.
void INDUCMC_LMAT(const double (&X)[12], double wb, InducMat& L, int n);

// B = A^-1 by Gauss-Jordan elimination, rows exchanged only for a positive
// candidate pivot; no usable pivot stops the run.
void INDUCMC_INV(const InducMat& A, InducMat& B, int n);

// Flag <= 0 loads M(i, j) = S(offset + (i - 1) n + j) of the block, flag
// > 0 stores M there.
void INDUCMC_MATSTO(InducMat& M, int offset, int flag, int n);

// One Heun step of psid, psiq (n each) and psi0, in place; vnext the d, q,
// 0 stator voltages at the end of the step, alpha and beta the rotor
// voltage, Xz the zero-sequence (stator leakage) reactance.
void INDUCMC_INTEG(const double (&R)[5], double Xz, const InducMat& G, double (&psid)[5], double (&psiq)[5],
                   double& psi0, const double (&ed)[5], const double (&eq)[5], double e0, double wnew,
                   const double (&vnext)[3], double wb, double alpha, double beta, int n);

// Saturation factor K at the current measure x: chord slope of the curve
// over its unsaturated slope. Node form: selector 1 the magnetising curve
// in S(86..105), else the leakage curve in S(110..129). Branch form: the
// curve at RTCF(INDUCMC_RTC + offset) (23 magnetising, 43 leakage). At the
// time-zero step a curve not starting at (0, 0) or not rising stops the
// run, with the form's report.
void INDUCMC_SATCHK(double x, double& K, int selector);
void INDUCMC_SATCHK2(double x, double& K, int offset);

// Whether the saturation factors moved enough since their last update
// to rebuild the inverse: Km by more than 1e-6, Kl by 1e-6 or more.
bool INDUCMC_FACTORS_MOVED(double km, double kmOld, double kl, double klOld);

// Which form runs the sequence: where its curves lie and how it reports.
enum class InducForm { NODE, BRANCH };

// Slots of the block outside the 35 state slots and the inverse: the
// state starts after slot `state` (psid(1) at state + 1), the inverse at
// state + 35; vend..vend + 2 the d, q, 0 voltages the last step ended on.
struct InducSlots {
  int state, te, acc, km, vdq0, kl, alpha, beta, tmout, wcopy, vend;
};

// The step's inputs: stator and rotor phase voltages (pu), speed mode,
// speed argument (pu), mechanical torque argument (pu) and the stator
// companion conductance the network holds for the machine (pu).
struct InducInputs {
  double v[3], vr[3];
  int mode;
  double speed, tm, gs;
  // The network takes the zero sequence's own response at the terminals
  // (MODEL_PORT_COMPENSATION), and its flux the change of the step's end.
  bool zero_taken = false;
};

// The step's results: stator phase currents (pu), first rotor circuit's
// phase currents (pu), zero-sequence current (pu) and the start-up ramp.
struct InducOutputs {
  double i[3], ir[3], i0, ramp;
  double y0;  // zero-sequence conductance (pu) of a change taken at the step's end
};

// The per-step machine sequence on the block: speed, angle, voltages,
// flux linkages, saturation, currents and torque. R(1..5), X(1..12) the
// unsaturated constants, J the inertia constant, D the damping.
void INDUCMC_SEQUENCE(InducForm form, const InducSlots& sl, const double* R, const double* X, double wb, double J,
                      double D, int n, const InducInputs& in, InducOutputs& out);

// The subtransient reactance (pu) of a machine of n circuits whose
// reactances X are given as the inductance matrix takes them: the
// stator's reactance with every rotor circuit short-circuited.
double INDUCMC_XSUB(const double (&X)[12], int n);
