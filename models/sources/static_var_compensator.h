// The static var compensator: a three-winding transformer per phase (line,
// delta and star windings), two six-pulse thyristor-controlled reactors
// (TCR 1 on the delta winding, TCR 2 delta-connected across the star
// winding's terminals), two delta groups of thyristor-switched capacitor
// stages beside them, a phase-locked loop that times the firing, and the
// saturation current of the core. The device is integrated inside each
// network step in sub-steps and meets the network through three terminal
// Norton sources.
//
// Argument form: SVC at time zero checks the ratings, registers three
// damping R-C branches and the three terminal branches (ground to terminal
// node), and writes 4 RTCI and 131 RTCF constants; SVC_RUN reads them back
// every step and writes the terminal branches' history currents (CCBR).
// Data-file form: SVC_FILE, one routine called every step, reads the
// transformer's inductance matrix and the capacitances from the page data
// file at time zero and keeps everything in STOR; it injects through the
// Norton terms of three terminal nodes. Both forms share one set of work
// variables, loaded from the instance's block at the start of a call and
// saved back, so one instance at a time is in them.
//
// kV (phase peak in the network), kA, MVA and MVAr, ohms, henries, seconds,
// hertz; capacitances in microfarads where given and in farads once stored.
//
// STOR block of SVC_RUN (slot j of the block, from 1, after the 2 slots of
// the terminal voltages' phase advance; 6 slots of the core saturation, 2
// per phase, follow it):
//   1-6 TCR 1 firing pulses (forward 1-3, reverse 1-3)   7 recompute flag
//   8-13 TCR 1 thyristor resistances (forward, reverse)  14-16 line currents
//   17-19 delta winding currents  20-22 snubber voltages  23-25 reactor
//   currents  26-27 vC1, vC2  28 -vC1-vC2  29-30 PLL angle and integrator
//   31-36, 38-43, 44-46, 47-49, 50-52, 53-54 the same for TCR 2 and the star
//   winding (iw 4..6) and capacitor group 2 (vC4, vC5)
//   56-115 residual stage voltages (branch j, stage s: 55 + 10(j-1) + s)
//   116-121 branch voltages  122-127 previous (v - residual) differences
//   128-133 capacitor branch currents  134-139 capacitances  140-145 stages
//   in service  146 NSTAGE  147 NSWIP  148-165 Q2, P3, P2, Q
//   198-209 a, b  216-227 c, d (snubber coefficients)  228-233 P
// SVC_FILE's block (375 slots, then the saturation's 6 and the damping
// element's 6) keeps 1-55 and 198-233 as above and its constants besides.
#pragma once

// Time-zero half of the argument form, arguments in their given order.
// Ratings that would give an element that is infinite, negative or not a
// number are refused ("Unrealistic SVC parameter " and the argument's
// name), so is a transformer without leakage. NCAP above 10 and NC0 above
// NCAP are corrected in place with a warning; the device is built for the
// corrected NCAP. With QMIN 0 (no capacitance outside the stages) a branch
// never loses its last stage: NC0 0 is refused, a request to remove the
// last stage is cleared. A core-flux decay time TDEC of half a step or
// less, where the flux's explicit update runs away, is warned about (the
// data-file form as well).
void SVC(int ISS, int BRA, int BRB, int BRC, int BDA, int BDB, int BDC, double SMVA, double V1, double V2, double IM1,
         double IM2, double IM3, double FREQ, double X1Y, double X1D, double XYD, double QL, double QC, double QMIN,
         double RSN, double CSN, double RON, double ROFF, double RDIS, int& NCAP, int& NC0, double KP, double KI,
         int NSUB, int NREF, double XSAT, double PSIK, double GLOSS, double TDEC, double KMUL);

// Per-step half of the argument form. ALPHA: firing angle order (rad);
// NREQ: stage request (+ add one, - remove one), returned as -1, 0 or +1;
// ENAB >= 1 enables the device; NSWIP: switching in progress (+1, -1, 0);
// NSTAGE: stages in service per capacitor branch; EXTFIR non-zero: the
// pulse slots of the block are used as they stand. 241 STOR slots.
void SVC_RUN(int ISS, int BRA, int BRB, int BRC, double ALPHA, int& NREQ, int ENAB, int& NSWIP, int& NSTAGE,
             int EXTFIR);

// Data-file form, every step: terminal nodes NODA, NODB, NODC of subsystem
// ISS; at time zero its eleven data lines are read from the file unit on
// top of the unit stack and checked as the argument form checks its
// ratings (console lines, stop "SVC_FILE"). 389 STOR slots.
void SVC_FILE(int ISS, int NODA, int NODB, int NODC, double ALPHA, int& NREQ, int ENAB, int& NSWIP, int& NSTAGE,
              int EXTFIR, double KP, double KI, int NSUB, int NREF, double SMVA, double V1, double FREQ, double XSAT,
              double PSIK, double GLOSS, double TDEC, double KMUL);

// One thyristor of resistance R (RON conducting, ROFF blocked, compared to
// 1e-6): a conducting one turns off when its current goes negative
// (out = -1), a blocked one turns on with a pulse above 0.5 and a positive
// current (out = +1); otherwise out = 0, and R holding neither value leaves
// out as it was.
void SVC_VALVE(double current, double pulse, double& R, double RON, double ROFF, int& out);

// The voltages of a delta group of three capacitors C (F) holding the
// charges q once their loop closes: they sum to zero, each charge moved by
// one common loop charge.
void SVC_GROUP_VOLTAGES(const double (&q)[3], const double (&C)[3], double (&v)[3]);

// The core saturation current of one phase at the phase voltage v, in
// units of IB; psi receives the flux (per unit). 2 STOR slots.
double SVC_SATUR(double v, double XSAT, double PSIK, double V1, double IB, double FREQ, double TDEC, double& psi);

// The simplified admittance description: SVCALLOC (time zero) turns the
// stage count, the transformer leakage reactance XT (ohms), a voltage
// squared VSQ and the reactive powers into three admittances in RTCF;
// SVC_SUSCEPT reads them back every step and gives the TCR susceptance
// BTCR for a susceptance order BORD with NON stages in service;
// SVC_SUSCEPT_ARGS is the same formula from arguments.
void SVCALLOC(int NSTG, double XT, double VSQ, double QLA, double QCA);
void SVC_SUSCEPT(double BORD, double NON, double& BTCR, double& YLS);
double SVC_SUSCEPT_ARGS(double BORD, double NON, double YCA, double YTA, double YLA);
